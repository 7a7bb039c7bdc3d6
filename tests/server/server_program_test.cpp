// The server program as the tool runs it: command line, start-up lines, configuration errors
// with their messages and exit status, the tool's exact configuration, readiness page, signals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "contract/server_contract.h"
#include "dns_stub/dns_stub.h"
#include "server/support/dns_client.h"
#include "server/support/server_process.h"
#include "support/temp_dir.h"

namespace velkor::server_testing {
namespace {

using namespace std::chrono_literals;

// The search resumes just past the inserted text, so a replacement that contains `from` is not
// rescanned. For example, "a{b" with "{" replaced by "{\r\n" matches at 1, then searches from 4
// and stops.
std::string Replace_All(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A plain HTTP GET on 127.0.0.1:port; the whole response, empty when nobody answers.
std::string Http_Get(std::uint16_t port, const std::string& path) {
    // SO_RCVTIMEO caps each recv at 3 s. The read loop therefore ends when the server closes the
    // connection or leaves it idle for that long.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string response;
    // When nothing listens, connect fails and the empty response is returned. The readiness test
    // relies on that after shutdown.
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a peer that has already closed into a send error instead of a SIGPIPE
        // that would kill the test.
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return response;
}

// Everything after the first blank line; the body is not decoded in any way. Returns "" when the
// header block never ended.
std::string Body_Of(const std::string& response) {
    std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// The configuration the tool writes: eleven lines joined by CR LF, the forward target's
// one-line option block broken into lines the way the tool does it.
std::string Tool_Configuration(const std::string& bind_ip, std::string dns_server,
                               std::uint16_t ready_port) {
    // Placeholders in braces are filled in below. The "#" comments stay in the text as the tool
    // writes them.
    const char* lines[] = {
        ".:53 {",
        "    bind {bind_ip}",
        "    forward . {dns_server}",
        "    cache 1 #ttl 1sec",
        "    log",
        "    hosts Velkor_Consoles_DNS.hosts {",
        "    reload 1000ms",
        "    fallthrough",
        "    }",
        "    ready 127.0.0.1:{ready_port}  #http://127.0.0.1:port/ready",
        "}",
    };
    std::string text;
    for (const char* line : lines) {
        // Lines are joined by CR LF with no line ending after the last one. The test checks this
        // by expecting the text to end in '}'.
        text += (text.empty() ? "" : "\r\n") + std::string(line);
    }
    // The target's braces are split before it is substituted, so only its own option block is
    // reshaped and the template's braces are untouched. "X {policy sequential}" becomes "X
    // {\r\npolicy sequential\r\n}\r\n".
    dns_server = Replace_All(dns_server, "{", "{\r\n");
    dns_server = Replace_All(dns_server, "}", "\r\n}\r\n");
    text = Replace_All(text, "{bind_ip}", bind_ip);
    text = Replace_All(text, "{dns_server}", dns_server);
    return Replace_All(text, "{ready_port}", std::to_string(ready_port));
}

// Runs the tool's own configuration on port 53. It covers a name from the hosts file, a forwarded
// name, the readiness page, and the output when SIGTERM ends the server.
TEST(ServerProgram, ServesTheToolsExactConfigurationAndStopsOnSigterm) {
    testing::Dns_Stub upstream;
    ASSERT_EQ(upstream.error(), "");
    upstream.add_record("elsewhere.example. 300 IN A 198.51.100.9");
    testing::Temp_Dir dir;
    dir.write("Velkor_Consoles_DNS.hosts", "192.0.2.44 game.example\r\n");
    std::string address = Fresh_Endpoint().address;
    std::uint16_t ready_port = Free_Local_Tcp_Port();
    std::string config =
        Tool_Configuration(address, upstream.endpoint() + " {policy sequential}", ready_port);
    // Confirms the option block was split the way the tool splits it before the server ever sees
    // it.
    ASSERT_NE(config.find("{\r\npolicy sequential\r\n}\r\n"), std::string::npos);
    ASSERT_EQ(config.back(), '}');

    auto server = Start_With_Config(dir.path(), config);
    // When the start-up line never appears and stderr reports permission denied, this machine does
    // not let the test bind port 53, so the test is skipped rather than failed.
    if (!server->Wait_Stdout(".:53 on " + address) &&
        server->Stderr().find("permission denied") != std::string::npos) {
        GTEST_SKIP() << "port 53 needs privilege here: " << server->Stderr();
    }
    ASSERT_TRUE(server->Wait_Stdout(".:53 on " + address)) << server->Stderr();
    // The readiness page is checked only after the start-up line, once the server is listening.
    EXPECT_EQ(Body_Of(Http_Get(ready_port, "/ready")), "OK");

    Query query;
    query.name = "game.example";
    Response hosted = Ask(address, 53, query);
    ASSERT_TRUE(hosted.ok()) << hosted.error;
    // With "cache 1" in the block, both answers come back with TTL 1. The upstream record carries
    // 300, and hosts answers without cache carry 3600 in a later test.
    EXPECT_EQ(hosted.Answer(), std::vector<std::string>{"game.example. 1 IN A 192.0.2.44"});
    query.name = "elsewhere.example";
    Response forwarded = Ask(address, 53, query);
    ASSERT_TRUE(forwarded.ok()) << forwarded.error;
    EXPECT_EQ(forwarded.Answer(),
              std::vector<std::string>{"elsewhere.example. 1 IN A 198.51.100.9"});

    // SIGTERM ends the server with exit status 0.
    EXPECT_EQ(server->Signal_And_Wait(SIGTERM), 0);
    std::string out = server->Stdout();
    // The listening line is followed directly by a line starting with the program name and a dash.
    EXPECT_NE(out.find(".:53 on " + address + "\nVelkor_Consoles_DNS-"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("[INFO] SIGTERM: Shutting down servers then terminating\n")) << out;
    EXPECT_EQ(server->Stderr(), "");
}

// Every case must exit with status 1 and print exactly one stderr line. The reader's syntax errors
// carry file and line; plugin errors are prefixed "plugin/<name>: ", and bind's address error and
// the duplicate-plugin error carry no location.
TEST(ServerProgram, ReportsConfigurationErrorsOnStderrWithStatus1) {
    struct Case {
        const char* what;
        std::string corefile;
        std::string error;  // the whole stderr, one line
    };
    // The name the error messages use for the configuration file.
    const std::string file = "Velkor_Consoles_DNS.config";
    const Case cases[] = {
        {"unknown directive", ".:1053 {\n    bind 127.0.0.1\n    bogus 1\n}\n",
         file + ":3 - Error during parsing: Unknown directive 'bogus'"},
        {"closing brace on a directive's line", ".:1053 {\n    log }\n}\n",
         file + ":2 - Error during parsing: Unexpected '}' because no matching opening brace"},
        {"directive brace on the next line", ".:1053 {\n    hosts h\n    {\n    }\n}\n",
         file + ":3 - Error during parsing: Unknown directive '{'"},
        {"block never closed", ".:1053 {\n    log\n",
         file + ":2 - Error during parsing: Unexpected EOF"},
        {"bad bind address", ".:1053 {\n    bind 127.0.0.1 nonsense0\n}\n",
         "plugin/bind: not a valid IP address or interface name: \"nonsense0\""},
        {"hosts property misspelt", ".:1053 {\n    hosts h {\n        relaod 1s\n    }\n}\n",
         "plugin/hosts: " + file + ":3 - Error during parsing: unknown property 'relaod'"},
        {"hosts reload not a duration", ".:1053 {\n    hosts h {\n        reload soon\n    }\n}\n",
         "plugin/hosts: " + file + ":3 - Error during parsing: invalid duration for reload 'soon'"},
        {"cache TTL zero", ".:1053 {\n    cache 0\n}\n",
         "plugin/cache: " + file +
             ":2 - Error during parsing: cache TTL can not be zero or "
             "negative: 0"},
        {"cache property unknown", ".:1053 {\n    cache 1 {\n        prefetch 2\n    }\n}\n",
         "plugin/cache: " + file + ":3 - Error during parsing: unknown property 'prefetch'"},
        {"log class unknown", ".:1053 {\n    log {\n        class some\n    }\n}\n",
         "plugin/log: " + file + ":3 - Error during parsing: invalid class 'some'"},
        {"forward property unknown",
         ".:1053 {\n    forward . 127.0.0.1 {\n        bogus\n    }\n}\n",
         "plugin/forward: " + file + ":3 - Error during parsing: unknown property 'bogus'"},
        {"plugin twice", ".:1053 {\n    cache 1\n    cache 2\n}\n",
         "plugin/cache: this plugin can only be used once per Server Block"},
        {"ready address", ".:1053 {\n    ready nowhere\n}\n",
         "plugin/ready: " + file +
             ":2 - Error during parsing: invalid address for ready: "
             "'nowhere'"},
        {"bad server key", "tls://.:853 {\n    log\n}\n",
         file + ":1 - Error during parsing: invalid server block key 'tls://.:853'"},
        {"two ports in a key", ".:1053:54 {\n    log\n}\n",
         file + ":1 - Error during parsing: invalid server block key '.:1053:54'"},
        {"port 0", ".:0 {\n    log\n}\n",
         file + ":1 - Error during parsing: invalid server block key '.:0'"},
        {"NUL byte after a token", std::string(".:1053 {\n    bind 127.0.0.1") + '\0' + "x\n}\n",
         file + ":2 - Error during parsing: NUL byte in the configuration"},
        {"cache TTL out of range", ".:1053 {\n    cache 99999999999999999999\n}\n",
         "plugin/cache: " + file +
             ":2 - Error during parsing: cache TTL is out of range: 99999999999999999999"},
    };
    // A fresh directory per case keeps the files of one case out of the next.
    for (const Case& c : cases) {
        testing::Temp_Dir dir;
        auto server = Start_With_Config(dir.path(), c.corefile);
        EXPECT_EQ(server->Wait_Exit(), 1) << c.what;
        EXPECT_EQ(server->Stderr(), c.error + "\n") << c.what;
    }
}

TEST(ServerProgram, CommandLine) {
    testing::Temp_Dir dir;
    {
        // A configuration file that does not exist exits with 1 and names the file in the message.
        Server_Process missing(dir.path(), {"-conf", "absent.conf"});
        EXPECT_EQ(missing.Wait_Exit(), 1);
        EXPECT_EQ(missing.Stderr(), "open absent.conf: no such file or directory\n");
    }
    {
        Server_Process version(dir.path(), {"-version"});
        EXPECT_EQ(version.Wait_Exit(), 0);
        EXPECT_TRUE(version.Stdout().starts_with("Velkor_Consoles_DNS-")) << version.Stdout();
    }
    {
        // An undefined flag exits with 2, which keeps it apart from the status 1 of configuration
        // errors.
        Server_Process unknown(dir.path(), {"-frobnicate"});
        EXPECT_EQ(unknown.Wait_Exit(), 2);
        EXPECT_TRUE(unknown.Stderr().starts_with("flag provided but not defined: -frobnicate\n"));
    }
    {
        // --conf=FILE and -quiet: serves, prints no start-up lines; SIGINT ends it cleanly.
        Endpoint endpoint = Fresh_Endpoint();
        // An empty hosts block still reads file h, which gives q.example an answer to poll for.
        dir.write("quiet.conf", ".:" + std::to_string(endpoint.port) + " {\n    bind " +
                                    endpoint.address + "\n    hosts h {\n    }\n}\n");
        dir.write("h", "192.0.2.1 q.example\n");
        Server_Process quiet(dir.path(), {"--conf=quiet.conf", "-quiet"});
        Query query;
        query.name = "q.example";
        // The 100 ms timeout lets the loop below retry often until the server is up, within the 10
        // s deadline.
        query.timeout = 100ms;
        Response response = Ask(endpoint.address, endpoint.port, query);
        // Nothing is printed to wait for: ask until it answers.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!response.ok() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            response = Ask(endpoint.address, endpoint.port, query);
        }
        ASSERT_TRUE(response.ok()) << quiet.Stderr();
        EXPECT_EQ(quiet.Signal_And_Wait(SIGINT), 0);
        // -quiet suppresses the start-up lines only. The shutdown line still appears on stdout.
        EXPECT_EQ(quiet.Stdout(), "[INFO] SIGINT: Shutting down servers then terminating\n");
    }
}

// The second server, with the same address and port, must fail to bind with status 1 and the exact
// listen error, while the first keeps running.
TEST(ServerProgram, ASecondServerOnTheSameAddressFailsToBind) {
    testing::Temp_Dir first_dir;
    testing::Temp_Dir second_dir;
    Endpoint endpoint = Fresh_Endpoint();
    std::string config = ".:" + std::to_string(endpoint.port) + " {\n    bind " + endpoint.address +
                         "\n    log\n}\n";
    auto first = Start_With_Config(first_dir.path(), config);
    ASSERT_TRUE(first->Wait_Stdout(" on " + endpoint.address)) << first->Stderr();
    auto second = Start_With_Config(second_dir.path(), config);
    EXPECT_EQ(second->Wait_Exit(), 1);
    EXPECT_EQ(second->Stderr(), "Listen: listen tcp " + endpoint.address + ":" +
                                    std::to_string(endpoint.port) +
                                    ": bind: address already in use\n");
    EXPECT_TRUE(first->Running());
}

// Checks the readiness page's status line and body, that a query string still matches /ready, that
// other paths get 404, and that nothing answers once the server has stopped.
TEST(ServerProgram, ReadinessPageAnswersOkOnReadyOnly) {
    testing::Temp_Dir dir;
    Endpoint endpoint = Fresh_Endpoint();
    std::uint16_t ready_port = Free_Local_Tcp_Port();
    auto server = Start_With_Config(
        dir.path(), ".:" + std::to_string(endpoint.port) + " {\n    bind " + endpoint.address +
                        "\n    ready 127.0.0.1:" + std::to_string(ready_port) + "\n}\n");
    ASSERT_TRUE(server->Wait_Stdout(" on " + endpoint.address)) << server->Stderr();
    std::string ready = Http_Get(ready_port, "/ready");
    EXPECT_TRUE(ready.starts_with("HTTP/1.1 200 OK\r\n")) << ready;
    EXPECT_EQ(Body_Of(ready), "OK");
    EXPECT_TRUE(Http_Get(ready_port, "/ready?probe=1").starts_with("HTTP/1.1 200 OK"));
    EXPECT_TRUE(Http_Get(ready_port, "/health").starts_with("HTTP/1.1 404 "));
    EXPECT_EQ(server->Signal_And_Wait(SIGTERM), 0);
    // After shutdown the connection is refused, so Http_Get returns an empty string.
    EXPECT_EQ(Http_Get(ready_port, "/ready"), "");
}

// A missing hosts file is only a warning, and it is the first stdout line. With fallthrough set,
// the name goes on to the forward upstream.
TEST(ServerProgram, MissingHostsFileWarnsAndServes) {
    testing::Temp_Dir dir;
    testing::Dns_Stub upstream;
    upstream.add_record("a.example. 60 IN A 198.51.100.1");
    Endpoint endpoint = Fresh_Endpoint();
    auto server = Start_With_Config(
        dir.path(), ".:" + std::to_string(endpoint.port) + " {\n    bind " + endpoint.address +
                        "\n    hosts absent.hosts {\n        fallthrough\n    }\n    forward . " +
                        upstream.endpoint() + "\n}\n");
    ASSERT_TRUE(server->Wait_Stdout(" on " + endpoint.address)) << server->Stderr();
    EXPECT_TRUE(
        server->Stdout().starts_with("[WARNING] plugin/hosts: File does not exist: absent.hosts\n"))
        << server->Stdout();
    Query query;
    query.name = "a.example";
    Response response = Ask(endpoint.address, endpoint.port, query);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.Answer(), std::vector<std::string>{"a.example. 60 IN A 198.51.100.1"});
}

// 1024 is kept when the file can't be read, so the test then runs. Where the limit is at or below
// 53, anyone may bind and there is no error to provoke.
TEST(ServerProgram, Port53RefusedForLackOfPrivilegeNamesTheRemedy) {
    std::ifstream start("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int unprivileged_from = 1024;
    start >> unprivileged_from;
    if (unprivileged_from <= 53) {
        GTEST_SKIP() << "anyone may bind port 53 here";
    }
    // A copy of the program has no file capabilities; as root, run it as nobody.
    testing::Temp_Dir dir;
    // Full permissions on the directory, the program copy and the configuration let the nobody
    // user enter, read and execute when the test runs as root.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::path copy = dir / "Velkor_Consoles_DNS.coredns";
    std::filesystem::copy_file(VELKOR_SERVER_PROGRAM, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::all);
    std::string address = Fresh_Endpoint().address;
    dir.write("Velkor_Consoles_DNS.config", ".:53 {\n    bind " + address + "\n}\n");
    std::filesystem::permissions(dir / "Velkor_Consoles_DNS.config", std::filesystem::perms::all);
    std::vector<std::string> args;
    // As root, setpriv runs the copy as uid and gid 65534 with no supplementary groups. Otherwise
    // the copy is started directly as the current user.
    if (geteuid() == 0) {
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", copy.string()};
    }
    args.insert(args.end(), {"-conf", "Velkor_Consoles_DNS.config"});
    Server_Process server(dir.path(), args, geteuid() == 0 ? "/usr/bin/setpriv" : copy.string());
    EXPECT_EQ(server.Wait_Exit(), 1);
    // The remedy of the contract, which the tool recognises and leaves out of its own box.
    EXPECT_EQ(
        server.Stderr().rfind("Listen: listen tcp " + address + ":53: bind: permission denied" +
                                  std::string(k_bind_remedy_opening) +
                                  "sudo setcap 'cap_net_bind_service=+ep' ",
                              0),
        0u)
        << server.Stderr();
    // The way out where the file system cannot hold the capability.
    EXPECT_NE(server.Stderr().find(std::string(k_unprivileged_port_command) + ")"),
              std::string::npos)
        << server.Stderr();
}

// Shows where the server listens with no bind line and with an interface name, over UDP and TCP.
TEST(ServerProgram, ListensWhereBindSays) {
    testing::Temp_Dir dir;
    dir.write("h", "192.0.2.1 l.example\n");
    Endpoint endpoint = Fresh_Endpoint();
    std::string port = std::to_string(endpoint.port);
    Query query;
    query.name = "l.example";

    // Without bind: the wildcard address, IPv4 and IPv6 alike.
    auto wildcard = Start_With_Config(dir.path(), ".:" + port + " {\n    hosts h\n}\n");
    // With no bind line the start-up line is just ".:port", with no " on " part, followed by the
    // version line.
    ASSERT_TRUE(wildcard->Wait_Stdout(".:" + port + "\nVelkor_Consoles_DNS-"))
        << wildcard->Stdout() << wildcard->Stderr();
    EXPECT_TRUE(Ask("127.0.0.1", endpoint.port, query).ok());
    EXPECT_TRUE(Ask("::1", endpoint.port, query).ok());
    EXPECT_TRUE(Ask(endpoint.address, endpoint.port, query).ok());
    EXPECT_EQ(wildcard->Signal_And_Wait(SIGTERM), 0);

    // An interface name means all its addresses.
    auto interface =
        Start_With_Config(dir.path(), ".:" + port + " {\n    bind lo\n    hosts h\n}\n");
    ASSERT_TRUE(interface->Wait_Stdout(".:" + port + " on ::1")) << interface->Stderr();
    EXPECT_NE(interface->Stdout().find(".:" + port + " on 127.0.0.1\n"), std::string::npos);
    EXPECT_TRUE(Ask("::1", endpoint.port, query).ok());
    // TCP is exercised on the IPv4 address of the same listener.
    query.tcp = true;
    EXPECT_TRUE(Ask("127.0.0.1", endpoint.port, query).ok());
}

// Two length-prefixed queries sent in one write over a single connection must each get their own
// reply.
TEST(ServerProgram, TcpConnectionCarriesSeveralQueries) {
    testing::Temp_Dir dir;
    dir.write("h", "192.0.2.1 a.example\n192.0.2.2 b.example\n");
    Endpoint endpoint = Fresh_Endpoint();
    auto server =
        Start_With_Config(dir.path(), ".:" + std::to_string(endpoint.port) + " {\n    bind " +
                                          endpoint.address + "\n    hosts h\n}\n");
    ASSERT_TRUE(server->Wait_Stdout(" on " + endpoint.address)) << server->Stderr();

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(endpoint.port);
    inet_pton(AF_INET, endpoint.address.c_str(), &where.sin_addr);
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    // Two queries in one write, then read two replies.
    std::vector<std::uint8_t> stream;
    // Each message is preceded by its length as two big-endian bytes, as DNS over TCP requires.
    // For example, a 28-byte query is prefixed with 0x00 0x1C.
    for (auto [name, id] : {std::pair{"a.example.", 1}, std::pair{"b.example.", 2}}) {
        ldns_pkt* packet = nullptr;
        ldns_pkt_query_new_frm_str(&packet, name, LDNS_RR_TYPE_A, LDNS_RR_CLASS_IN, LDNS_RD);
        ldns_pkt_set_id(packet, static_cast<std::uint16_t>(id));
        std::vector<std::uint8_t> wire = server::To_Wire(packet);
        ldns_pkt_free(packet);
        stream.push_back(static_cast<std::uint8_t>(wire.size() >> 8));
        stream.push_back(static_cast<std::uint8_t>(wire.size()));
        stream.insert(stream.end(), wire.begin(), wire.end());
    }
    // A single send makes both queries arrive together, so the server must split them by their
    // length prefixes.
    ASSERT_EQ(send(fd, stream.data(), stream.size(), 0), static_cast<ssize_t>(stream.size()));
    std::map<int, std::string> answers;
    for (int i = 0; i < 2; ++i) {
        std::uint8_t length[2];
        // MSG_WAITALL waits for the full prefix and then the full message, bounded by the 3 s
        // receive timeout.
        ASSERT_EQ(recv(fd, length, 2, MSG_WAITALL), 2);
        std::vector<std::uint8_t> reply(static_cast<std::size_t>((length[0] << 8) | length[1]));
        ASSERT_EQ(recv(fd, reply.data(), reply.size(), MSG_WAITALL),
                  static_cast<ssize_t>(reply.size()));
        server::Message message = server::Parse_Message(reply);
        ASSERT_TRUE(message);
        // Replies are keyed by their ID, so the order in which they arrive does not matter.
        answers[ldns_pkt_id(message.get())] =
            Record_Text(ldns_rr_list_rr(ldns_pkt_answer(message.get()), 0));
    }
    close(fd);
    EXPECT_EQ(answers, (std::map<int, std::string>{{1, "a.example. 3600 IN A 192.0.2.1"},
                                                   {2, "b.example. 3600 IN A 192.0.2.2"}}));
}

// Bursts of UDP queries from several clients at once, answered in batches: every query gets
// its own reply, sent to its own client, under its ID, whether the server answers it at once
// (hosts names, cache hits) or later (forwarded names).
TEST(ServerProgram, UdpBurstsFromSeveralClientsAreAnsweredInFull) {
    // Each burst sends 60 names of 2 kinds from 3 clients: 360 queries.
    constexpr int k_names = 60;
    constexpr int k_clients = 3;
    testing::Dns_Stub upstream;
    ASSERT_EQ(upstream.error(), "");
    std::string hosts;
    for (int n = 0; n < k_names; ++n) {
        hosts += "10.0.1." + std::to_string(n) + " h" + std::to_string(n) + ".example\n";
        upstream.add_record("f" + std::to_string(n) + ".example. 300 IN A 10.0.2." +
                            std::to_string(n));
    }
    testing::Temp_Dir dir;
    dir.write("h", hosts);
    Endpoint endpoint = Fresh_Endpoint();
    auto server = Start_With_Config(
        dir.path(), ".:" + std::to_string(endpoint.port) + " {\n    bind " + endpoint.address +
                        "\n    cache 1\n    hosts h {\n        fallthrough\n    }\n" +
                        "    forward . " + upstream.endpoint() + "\n}\n");
    ASSERT_TRUE(server->Wait_Stdout(" on " + endpoint.address)) << server->Stderr();

    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(endpoint.port);
    inet_pton(AF_INET, endpoint.address.c_str(), &where.sin_addr);
    // Twice over: the second burst finds the answers of the first in the cache.
    for (int burst = 0; burst < 2; ++burst) {
        int fds[k_clients];
        std::map<std::uint16_t, std::string> expected[k_clients];
        for (int c = 0; c < k_clients; ++c) {
            fds[c] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            // A 1 MiB receive buffer holds the replies that arrive before the client starts
            // reading, so they are not dropped.
            int room = 1 << 20;
            setsockopt(fds[c], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
            timeval tv{5, 0};
            setsockopt(fds[c], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        }
        // Every client sends every name (hosts and forwarded), interleaved, without waiting.
        for (int n = 0; n < k_names; ++n) {
            for (int c = 0; c < k_clients; ++c) {
                for (char kind : {'h', 'f'}) {
                    Query query;
                    query.name = kind + std::to_string(n) + ".example";
                    // IDs are unique within a client: n * 2 + kind stays below 120, and the client
                    // adds c * 1000. For example, client 2 asking f59 uses 118 + 1 + 2000 = 2119.
                    auto id = static_cast<std::uint16_t>(n * 2 + (kind == 'f') + c * 1000);
                    std::vector<std::uint8_t> wire = Query_Wire(query, id);
                    ASSERT_EQ(sendto(fds[c], wire.data(), wire.size(), 0,
                                     reinterpret_cast<sockaddr*>(&where), sizeof where),
                              static_cast<ssize_t>(wire.size()));
                    expected[c][id] = query.name + ". IN A 10.0." + (kind == 'h' ? "1." : "2.") +
                                      std::to_string(n);
                }
            }
        }
        for (int c = 0; c < k_clients; ++c) {
            std::map<std::uint16_t, std::string> got;
            std::uint8_t buffer[4096];
            // Reading stops when every ID has arrived or recv fails or times out. Missing replies
            // then show up as a mismatch in the map comparison.
            while (got.size() < expected[c].size()) {
                ssize_t size = recv(fds[c], buffer, sizeof buffer, 0);
                if (size <= 0) {
                    break;
                }
                server::Message message =
                    server::Parse_Message({buffer, buffer + static_cast<std::size_t>(size)});
                ASSERT_TRUE(message);
                ASSERT_EQ(ldns_pkt_ancount(message.get()), 1);
                // The TTL left aside: a cache hit may count it down.
                std::string record =
                    Record_Text(ldns_rr_list_rr(ldns_pkt_answer(message.get()), 0));
                std::size_t ttl = record.find(' ');
                record.erase(ttl, record.find(' ', ttl + 1) - ttl);
                // A repeated reply overwrites its entry without raising the count, so duplicates
                // cannot stand in for a missing ID.
                got[ldns_pkt_id(message.get())] = record;
            }
            close(fds[c]);
            EXPECT_EQ(got, expected[c]) << "burst " << burst << ", client " << c;
        }
    }
}

}  // namespace
}  // namespace velkor::server_testing
