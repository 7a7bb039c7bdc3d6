// From an Apply to the running DNS server's new answer: the server program serves the run
// directory's Hosts_File on 127.11.3.1; each of 100 applies gives the rule's domain a new
// address, and a loop of UDP queries times when the server first answers with it. Beside it:
// one query's round trip for a name that does not change, and the 1000 ms timed re-read that
// the server's configuration also names.
//
//   apply_to_answer_bench
//   apply_to_answer_bench --serving HOSTS_FILE ADDRESS RULE DOMAIN
//
// The second form starts no server: it applies into the Hosts_File of a DNS service that runs
// already (the one without the window, say), for RULE's DOMAIN, and asks its server on
// ADDRESS port 53; the unchanged name asked is DOMAIN itself once answered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_view.h"
#include "dns/server_config.h"
#include "hosts/active_rules.h"
#include "hosts/hosts_file.h"
#include "support/free_port.h"
#include "text/text_rules.h"

// Measures how long after an Apply click the DNS server first answers a rule's domain with the new
// address. By default it writes a server configuration and a Hosts_File holding one steady name
// into a new temporary directory, spawns the server program there, and waits until it answers that
// name. With --serving it targets a server and file that already run. Measure then fills a
// Bench_View with the domain and 100 candidate addresses. For each address it selects it, calls
// On_Apply_Clicked, and queries the domain through Dns_Asker until the new address comes back or 3
// s pass. It prints percentiles of click-to-answer, of the apply alone and of one query for an
// unchanged name, beside the 1000 ms re-read.
extern char** environ;

namespace {

using namespace velkor;
using Clock = std::chrono::steady_clock;

// The server's DNS listener binds here on a free port. In --serving mode the address and port 53
// come from the command line instead.
constexpr const char* k_address = "127.11.3.1";
constexpr const char* k_upstream = "127.11.3.2:53";  // nothing listens: only hosts names asked
constexpr int k_applies = 100;
// Used only in the printed comparison. No wait in the code depends on it.
constexpr double k_timed_reread_ms = 1000;

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// One A query over UDP; the first answer's address, or nothing within `wait`.
class Dns_Asker {
  public:
    // Used for the spawned server, which listens on k_address.
    explicit Dns_Asker(std::uint16_t port) : Dns_Asker(k_address, port) {}
    // Connecting the UDP socket fixes its peer. send then needs no address, and the kernel drops
    // datagrams arriving from any other source.
    Dns_Asker(const char* address, std::uint16_t port) {
        socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, address, &server.sin_addr);
        connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server);
    }
    ~Dns_Asker() { close(socket_); }

    // Builds a standard DNS query by hand: a 12-byte header carrying the id, flags 0x0100
    // (recursion desired) and a question count of 1, followed by the name as labels and an A/IN
    // question.
    std::optional<std::string> Ask(const std::string& name, std::chrono::milliseconds wait) {
        // The id changes on each query, wrapping from 65535 to 0. A late reply to an earlier,
        // timed-out query carries an old id and is skipped below.
        const std::uint16_t id = ++id_;
        std::vector<std::uint8_t> query = {static_cast<std::uint8_t>(id >> 8),
                                           static_cast<std::uint8_t>(id),
                                           0x01,
                                           0x00,
                                           0,
                                           1,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0};
        // Each dot-separated part becomes a length byte plus its bytes: "game.example" gives 4
        // "game" 7 "example". After the last part start passes name.size() and the loop ends.
        std::size_t start = 0;
        while (start <= name.size()) {
            std::size_t dot = name.find('.', start);
            if (dot == std::string::npos) {
                dot = name.size();
            }
            query.push_back(static_cast<std::uint8_t>(dot - start));
            query.insert(query.end(), name.begin() + start, name.begin() + dot);
            start = dot + 1;
        }
        // The trailing zero ends the name, followed by QTYPE 1 (A) and QCLASS 1 (IN).
        query.insert(query.end(), {0, 0, 1, 0, 1});
        send(socket_, query.data(), query.size(), 0);

        // One deadline covers every datagram read. Each poll waits only for the time still left,
        // and a timeout or a failed poll gives nullopt.
        const auto deadline = Clock::now() + wait;
        std::uint8_t reply[512];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready = {socket_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) {
                return std::nullopt;
            }
            // A datagram longer than 512 bytes is truncated by recv. Only its first records are
            // examined.
            const ssize_t size = recv(socket_, reply, sizeof reply, 0);
            // Anything shorter than a header, or with another id, is ignored and the wait goes on.
            if (size >= 12 && reply[0] == (id >> 8) && reply[1] == (id & 0xFF)) {
                return First_Address(reply, static_cast<std::size_t>(size));
            }
        }
    }

  private:
    // Returns the dotted text of the first A record with 4 data bytes, or an empty string when the
    // reply has none. Ask returns nullopt only on timeout, so both of those outcomes fail the
    // comparison with an address.
    static std::optional<std::string> First_Address(const std::uint8_t* reply, std::size_t size) {
        // The answer count sits in header bytes 6 and 7.
        const int answers = reply[6] << 8 | reply[7];
        std::size_t at = 12;
        // A compression pointer (top two bits set) ends a name in 2 bytes and a zero byte ends it
        // in 1. Otherwise a label length byte is skipped together with its bytes.
        auto skip_name = [&] {
            while (at < size) {
                if ((reply[at] & 0xC0) == 0xC0) {
                    at += 2;
                    return;
                }
                if (reply[at] == 0) {
                    ++at;
                    return;
                }
                at += reply[at] + 1u;
            }
        };
        skip_name();
        // These 4 bytes are the question's QTYPE and QCLASS.
        at += 4;
        for (int i = 0; i < answers && at < size; ++i) {
            skip_name();
            // Every record has a 10-byte fixed part after its name: type 2, class 2, TTL 4, data
            // length 2.
            if (at + 10 > size) {
                break;
            }
            const int type = reply[at] << 8 | reply[at + 1];
            const std::size_t length = reply[at + 8] << 8 | reply[at + 9];
            at += 10;
            if (type == 1 && length == 4 && at + 4 <= size) {
                char text[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, reply + at, text, sizeof text);
                return std::string(text);
            }
            // Other records, such as a CNAME before the A record, are skipped by their data
            // length.
            at += length;
        }
        return std::string();
    }

    int socket_ = -1;
    std::uint16_t id_ = 0;
};

// Nearest rank: the smallest value that at least `fraction` of the values do not exceed.
double Percentile(std::vector<double> values, double fraction) {
    // Nearest rank on 100 values: fraction 0.99 gives rank ceil(99) = 99, index 98, the second
    // largest; fraction 0.5 gives index 49. The clamp turns rank 0 into the smallest value.
    // Measure calls this only after to_answer holds a value, and apply_alone and round_trip gain
    // one entry with each answered apply.
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// hosts_file is where On_Apply_Clicked writes. rule and domain select the lines it rewrites.
struct Served_Rule {
    std::filesystem::path hosts_file;
    std::string rule;
    std::string domain;
    std::string steady;  // a name whose answer does not change
};

// 100 applies through the window's Apply, each timed until the server answers with it.
int Measure(Dns_Asker& asker, const Served_Rule& served, const std::string& address) {
    bench::Bench_View view;
    bench::Silent_Boxes boxes;
    bench::No_Wait wait;
    view.Fill(Control::Listbox_2, {served.domain});
    for (int i = 0; i < k_applies; ++i) {
        view.Add_Row(Control::Listbox_1, "203.0.113." + std::to_string(i + 1));
    }
    const Active_Rules_Context context{view,        boxes, wait,  served.hosts_file,
                                       served.rule, "",    false, {}};

    std::vector<double> to_answer, apply_alone, round_trip;
    int missed = 0;
    for (int i = 0; i < k_applies; ++i) {
        // The expected answer is read back from the selected row's first cell, exactly as the
        // apply sees it.
        view.Select_Candidate(i);
        const std::string expected = view.Cell(Control::Listbox_1, i, 0);
        const auto click = Clock::now();
        On_Apply_Clicked(context);
        const auto written = Clock::now();
        bool answered = false;
        // Each Ask waits up to 50 ms. A reply still carrying the old address returns at once, so
        // the domain is asked again until 3 s after the click.
        while (Clock::now() - click < std::chrono::seconds(3)) {
            if (asker.Ask(served.domain, std::chrono::milliseconds(50)) == expected) {
                answered = true;
                break;
            }
        }
        const auto seen = Clock::now();
        if (!answered) {
            ++missed;
            // A missed apply adds no samples. It only raises the count and makes the exit status
            // 1.
            continue;
        }
        // Click-to-answer includes the apply itself, whose share is recorded separately in
        // apply_alone.
        to_answer.push_back(Ms(seen - click));
        apply_alone.push_back(Ms(written - click));
        const auto asked = Clock::now();
        // The unchanged-name round trip is measured right after each answer. An unanswered query
        // still counts, with up to its 50 ms wait.
        asker.Ask(served.steady, std::chrono::milliseconds(50));
        round_trip.push_back(Ms(Clock::now() - asked));
    }
    if (to_answer.empty()) {
        std::printf("apply to answer: no apply was ever answered\n");
        return 1;
    }
    std::printf(
        "apply to answer over %d applies, server on %s (real time):\n"
        "  click to new answer        p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms"
        "   (goal: p99 within 100 ms)\n"
        "  the apply itself           p50 %7.2f ms   p99 %7.2f ms\n"
        "  one query, unchanged name  p50 %7.2f ms   p99 %7.2f ms\n"
        "  timed re-read alone            %7.0f ms\n"
        "  ratio p99 / timed re-read      %7.3f\n"
        "  applies never answered within 3 s: %d\n",
        k_applies, address.c_str(), Percentile(to_answer, 0.5), Percentile(to_answer, 0.99),
        *std::max_element(to_answer.begin(), to_answer.end()), Percentile(apply_alone, 0.5),
        Percentile(apply_alone, 0.99), Percentile(round_trip, 0.5), Percentile(round_trip, 0.99),
        k_timed_reread_ms, Percentile(to_answer, 0.99) / k_timed_reread_ms, missed);
    return missed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // In --serving form the domain doubles as the steady name: once it answers, its answer no
    // longer changes.
    if (argc == 6 && std::string(argv[1]) == "--serving") {
        Dns_Asker asker(argv[3], 53);
        return Measure(asker, {argv[2], argv[4], argv[5], argv[5]}, argv[3]);
    }
    // Any other argument count prints the usage and exits with 2.
    if (argc != 1) {
        std::fprintf(stderr,
                     "usage: apply_to_answer_bench [--serving HOSTS_FILE ADDRESS RULE "
                     "DOMAIN]\n");
        return 2;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velkor-apply-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which needs the writable buffer std::string::data
    // gives.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path run_directory = pattern;
    const std::filesystem::path hosts_file = run_directory / "Velkor_Consoles_DNS.hosts";
    // A free port on k_address for the server's DNS listener, so nothing else bound there is
    // touched.
    const std::uint16_t port = testing::Free_Dns_Port(k_address);
    // The configuration the tool writes, on free ports.
    if (!Write_Server_Config(run_directory,
                             Replace_All(Server_Config_Text(k_address, k_upstream,
                                                            testing::Free_Dns_Port("127.0.0.1")),
                                         ".:53 {", ".:" + std::to_string(port) + " {"))) {
        std::perror("server configuration");
        return 1;
    }
    // The Hosts_File starts with only the steady name. The startup loop below waits for it, and
    // the first apply adds game.example.
    Write_Hosts_File(hosts_file, {"192.0.2.1 \tsteady.example \t#Steady"});

    // File actions run in order. The chdir comes first, so server.out and server.err open inside
    // the run directory and the relative configuration name resolves there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, run_directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "server.out",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "server.err",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn takes non-const char pointers, so the arguments live in writable arrays.
    char program[] = VELKOR_SERVER_PROGRAM;
    char conf_flag[] = "-conf";
    char conf_name[] = "Velkor_Consoles_DNS.config";
    char* server_argv[] = {program, conf_flag, conf_name, nullptr};
    pid_t server = -1;
    // posix_spawn returns an error number rather than setting errno, so 0 means the child started.
    const int spawned = posix_spawn(&server, program, &actions, nullptr, server_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        return 1;
    }

    Dns_Asker asker(port);
    int status = 0;
    const auto started = Clock::now();
    // The steady name is polled every 50 ms at most. The loop gives up after 10 s, or as soon as
    // waitpid with WNOHANG reports that the server has exited.
    while (asker.Ask("steady.example", std::chrono::milliseconds(50)) != "192.0.2.1") {
        if (Clock::now() - started > std::chrono::seconds(10) ||
            waitpid(server, &status, WNOHANG) == server) {
            std::fprintf(stderr, "the server did not answer (see %s/server.err)\n",
                         run_directory.c_str());
            return 1;
        }
    }

    // The rule name and domain here are the ones the applies write into the Hosts_File.
    const int result =
        Measure(asker, {hosts_file, "Game", "game.example", "steady.example"}, k_address);
    // The server is reaped before its directory is removed.
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    std::filesystem::remove_all(run_directory);
    return result;
}
