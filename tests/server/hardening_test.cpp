// The server program against hostile clients, odd files and stuck upstreams: a TCP client that
// never reads its replies, files that are not regular files, and a low descriptor limit with
// idle connections and an upstream that never answers.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dns_stub/dns_stub.h"
#include "server/support/dns_client.h"
#include "server/support/server_process.h"
#include "support/temp_dir.h"

namespace velkor::server_testing {
namespace {

using namespace std::chrono_literals;

// Resident memory of process `pid` in KiB.
long Resident_Kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A TCP connection to address:port; -1 on failure. `receive_buffer` > 0 shrinks the buffer.
int Connect_Tcp(const Endpoint& endpoint, int receive_buffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The wire form of "A name" with a length prefix, for TCP.
std::vector<std::uint8_t> Framed_Query(const std::string& name, std::uint16_t id) {
    const std::vector<std::uint8_t> wire = Query_Wire({.name = name, .edns = false}, id);
    std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(wire.size() >> 8),
                                        static_cast<std::uint8_t>(wire.size())};
    framed.insert(framed.end(), wire.begin(), wire.end());
    return framed;
}

// Whether the server closed `fd` (waits up to `timeout` for it).
bool Closed_By_Server(int fd, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                return true;
            }
        }
    }
    return false;
}

std::string Query_Rcode(const Endpoint& endpoint, const std::string& name, bool tcp = false) {
    Query query;
    query.name = name;
    query.tcp = tcp;
    Response response = Ask(endpoint.address, endpoint.port, query);
    if (!response.ok()) {
        return response.error;
    }
    std::string text = response.Rcode();
    for (const std::string& record : response.Answer()) {
        text += " | " + record;
    }
    return text;
}

TEST(Hardening, TcpClientThatNeverReadsCannotGrowMemory) {
    testing::Temp_Dir dir;
    std::string hosts;
    for (int i = 0; i < 1000; ++i) {
        hosts += "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
                 " big.example\n";
    }
    dir.write("hosts", hosts);
    Endpoint endpoint = Fresh_Endpoint();
    // Under AddressSanitizer freed blocks wait in a quarantine (256 MB by default) before they
    // are reused: keep it small so that resident memory shows what the server really holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto server = Start_With_Config(
        dir.path(),
        ".:" + std::to_string(endpoint.port) + " {\n    bind " + endpoint.address +
            "\n    hosts hosts\n}\n",
        {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":quarantine_size_mb=4"});
    ASSERT_TRUE(server->Wait_Stdout(Listener_Line(endpoint))) << server->Stderr();
    long before = Resident_Kib(server->pid());

    // Queries for a 16 KB answer, sent until the server stops taking them; never a read.
    int fd = Connect_Tcp(endpoint, 4096);
    ASSERT_GE(fd, 0);
    int small = 16384;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<std::uint8_t> query = Framed_Query("big.example", 7);
    std::size_t sent = 0;
    constexpr std::size_t k_offered = 2 * 1024 * 1024;  // about 70,000 queries
    while (sent < k_offered) {
        ssize_t n = send(fd, query.data(), query.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < query.size()) {
                // The rest of a query the buffer cut: finish it when there is room.
                std::vector<std::uint8_t> rest(query.begin() + n, query.end());
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, 1000) <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(
                    std::max<ssize_t>(0, send(fd, rest.data(), rest.size(), MSG_NOSIGNAL)));
            }
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) {
            break;  // no room for a second: the server reads no more
        }
    }
    EXPECT_LT(sent, k_offered) << "the server kept reading queries nobody takes replies for";
    long after = Resident_Kib(server->pid());
    EXPECT_LT(after - before, 64 * 1024)
        << "resident memory grew from " << before << " KiB to " << after << " KiB";

    // Other clients are still served.
    EXPECT_EQ(Query_Rcode(endpoint, "big.example", true).substr(0, 7), "NOERROR");
    close(fd);
}

TEST(Hardening, FilesThatAreNotRegularFilesAreRefused) {
    testing::Temp_Dir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // Sparse files larger than the caps.
    std::filesystem::resize_file(dir.write("big.conf", "x"), 2 * 1024 * 1024);
    std::filesystem::resize_file(dir.write("big.hosts", "x"), 17 * 1024 * 1024);
    const std::string file = "Velkor_Consoles_DNS.config";
    struct Case {
        std::vector<std::string> args;
        std::string hosts;  // with -conf FILE: the hosts path the configuration names
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"-conf", "/dev/zero"}, "", "open /dev/zero: not a regular file"},
        {{"-conf", "fifo"}, "", "open fifo: not a regular file"},
        {{"-conf", "big.conf"}, "", "open big.conf: larger than 1048576 bytes"},
        {{},
         "/dev/zero",
         "plugin/hosts: " + file +
             ":3 - Error during parsing: hosts file '/dev/zero' is not a regular file"},
        {{},
         "fifo",
         "plugin/hosts: " + file +
             ":3 - Error during parsing: hosts file 'fifo' is not a regular "
             "file"},
        {{},
         "folder",
         "plugin/hosts: " + file +
             ":3 - Error during parsing: hosts file 'folder' is not a regular file"},
        {{},
         "big.hosts",
         "plugin/hosts: " + file +
             ":3 - Error during parsing: hosts file 'big.hosts' is larger than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Server_Process> server;
        if (!c.args.empty()) {
            server = std::make_unique<Server_Process>(dir.path(), c.args);
        } else {
            server = Start_With_Config(
                dir.path(), ".:1053 {\n    bind 127.0.0.1\n    hosts " + c.hosts + "\n}\n");
        }
        EXPECT_EQ(server->Wait_Exit(), 1) << c.error;
        EXPECT_EQ(server->Stderr(), c.error + "\n");
    }
}

TEST(Hardening, LowDescriptorLimitIdleClientsAndASilentUpstreamLeaveHealthyNamesServed) {
    testing::Dns_Stub healthy;
    healthy.add_record("game.example. 300 IN A 192.0.2.10");
    testing::Dns_Stub silent;
    silent.set_mode(testing::Stub_Mode::Silent);
    testing::Temp_Dir dir;
    Endpoint endpoint = Fresh_Endpoint();
    std::string port = std::to_string(endpoint.port);
    std::string corefile = "silent.example:" + port + " {\n    bind " + endpoint.address +
                           "\n    forward . " + silent.endpoint() + "\n}\n.:" + port +
                           " {\n    bind " + endpoint.address + "\n    forward . " +
                           healthy.endpoint() + "\n}\n";
    {
        std::ofstream out(dir / "Velkor_Consoles_DNS.config");
        out << corefile;
    }
    // 256 descriptors, soft and hard: the program cannot raise them.
    Server_Process server(dir.path(),
                          {"-c", "ulimit -n 256 && exec \"$0\" -conf Velkor_Consoles_DNS.config",
                           VELKOR_SERVER_PROGRAM},
                          "/bin/sh");
    ASSERT_TRUE(server.Wait_Stdout(Listener_Line(endpoint))) << server.Stderr();

    // More idle TCP clients than a quarter of the descriptors: the oldest make room.
    std::vector<int> idle;
    for (int i = 0; i < 150; ++i) {
        int fd = Connect_Tcp(endpoint);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    EXPECT_EQ(Query_Rcode(endpoint, "game.example", true),
              "NOERROR | game.example. 300 IN A 192.0.2.10");
    EXPECT_TRUE(Closed_By_Server(idle.front(), 3s));

    // A burst of names the silent upstream never answers, each asked once.
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr);
    for (int i = 0; i < 400; ++i) {
        std::vector<std::uint8_t> query = Framed_Query("n" + std::to_string(i) + ".silent.example",
                                                       static_cast<std::uint16_t>(i));
        sendto(udp, query.data() + 2, query.size() - 2, 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
    }
    // Healthy names still get their answer, over UDP and TCP.
    EXPECT_EQ(Query_Rcode(endpoint, "game.example"), "NOERROR | game.example. 300 IN A 192.0.2.10");
    EXPECT_EQ(Query_Rcode(endpoint, "game.example", true),
              "NOERROR | game.example. 300 IN A 192.0.2.10");
    close(udp);
    for (int fd : idle) {
        close(fd);
    }
}

}  // namespace
}  // namespace velkor::server_testing
