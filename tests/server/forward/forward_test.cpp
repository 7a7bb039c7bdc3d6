// The forward plugin in the real server process, against stub upstreams and dnsmasq on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "dns_stub/dns_query.h"
#include "dns_stub/dns_stub.h"
#include "server/support/server_process.h"
#include "support/await.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velkor::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t k_type_a = 1;

// A server on its own loopback address forwarding to `targets` with `options` in the block.
class Forwarding_Server {
  public:
    Forwarding_Server(const std::string& targets, const std::string& options = "",
                      const std::vector<std::string>& environment = {})
        : endpoint_(server_testing::Fresh_Endpoint()) {
        std::string corefile = ".:" + std::to_string(endpoint_.port) + " {\n    bind " +
                               endpoint_.address + "\n    forward . " + targets;
        // An empty `options` leaves out the inner braces entirely rather than writing an empty
        // block.
        if (!options.empty()) {
            corefile += " {\n" + options + "\n    }";
        }
        corefile += "\n}\n";
        process_ = server_testing::Start_With_Config(dir_.path(), corefile, environment);
        // The result is kept, not asserted, so each test can attach `why_not()` to its own
        // failure.
        serving_ = process_->Wait_Stdout(server_testing::Listener_Line(endpoint_));
    }

    bool serving() const { return serving_; }
    // Both output streams together, so a failed start shows its parse error or crash output in the
    // assertion message.
    std::string why_not() const { return process_->Stdout() + process_->Stderr(); }
    Dns_Answer Ask(Dns_Question question) const {
        return velkor::testing::Ask(endpoint_.address, endpoint_.port, question);
    }
    // Plain A-type query by name; `tcp` selects the client's transport, which the server is
    // expected to mirror upstream.
    Dns_Answer Ask(const std::string& name, bool tcp = false) const {
        Dns_Question question;
        question.name = name;
        question.tcp = tcp;
        return Ask(question);
    }

  private:
    // Declared before `process_`, so it is built first and destroyed last: the server process is
    // stopped before its config directory goes away.
    Temp_Dir dir_;
    server_testing::Endpoint endpoint_;
    std::unique_ptr<server_testing::Server_Process> process_;
    bool serving_ = false;
};

// A stub upstream that knows a few names.
std::unique_ptr<Dns_Stub> Make_Stub(Dns_Stub_Options options = {}) {
    // Two A records for www, and seven 200-character TXT strings for big (one of 'x', then 'a' to
    // 'f'). That is over 1400 bytes of text, which the truncation test relies on to overflow the
    // client's UDP size.
    auto stub = std::make_unique<Dns_Stub>(std::move(options));
    stub->add_record("www.example.test. 300 IN A 192.0.2.10");
    stub->add_record("www.example.test. 300 IN A 192.0.2.11");
    stub->add_record("big.example.test. 300 IN TXT \"" + std::string(200, 'x') + "\"");
    for (int i = 0; i < 6; ++i) {
        stub->add_record("big.example.test. 300 IN TXT \"" + std::string(200, 'a' + i) + "\"");
    }
    return stub;
}

// A loopback UDP and TCP port where nobody listens: queries there fail at once.
std::string Closed_Endpoint() {
    // The endpoint is only chosen, never bound, so connections and datagrams to it find no
    // listener.
    server_testing::Endpoint endpoint = server_testing::Fresh_Endpoint();
    return endpoint.address + ":" + std::to_string(endpoint.port);
}

TEST(Forward, RelaysQueriesOverTheClientsTransportUnderAFreshId) {
    auto stub = Make_Stub();
    ASSERT_EQ(stub->error(), "");
    Forwarding_Server server(stub->endpoint());
    ASSERT_TRUE(server.serving()) << server.why_not();

    // The same server is checked once per client transport; counts are reset each pass so the
    // transport checks see only this pass's query.
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        stub->reset_counts();
        Dns_Question question;
        // Mixed case and a fixed ID let the test tell whether the client gets its own spelling and
        // ID back.
        question.name = "WWW.Example.test.";
        question.tcp = tcp;
        question.id = 0x1234;
        question.edns_size = 1400;
        question.do_bit = true;
        Dns_Answer answer = server.Ask(question);
        ASSERT_TRUE(answer.ok()) << answer.error;
        EXPECT_EQ(answer.rcode_name, "NOERROR");
        EXPECT_EQ(answer.id, 0x1234);
        EXPECT_EQ(answer.question, "WWW.Example.test.");
        EXPECT_EQ(answer.records, (std::vector<std::string>{"192.0.2.10", "192.0.2.11"}));
        EXPECT_TRUE(answer.flags.find("qr") != std::string::npos);

        std::optional<Stub_Query> upstream = stub->last_query();
        ASSERT_TRUE(upstream);
        EXPECT_EQ(upstream->transport, tcp ? Stub_Transport::Tcp : Stub_Transport::Udp);
        // No query may leak over the other transport, which would happen if the server switched
        // transports.
        EXPECT_EQ(stub->query_count(tcp ? Stub_Transport::Udp : Stub_Transport::Tcp), 0u);
        // The question and its OPT record go on unchanged; only the ID is new.
        EXPECT_EQ(upstream->name, "www.example.test.");
        EXPECT_TRUE(upstream->rd);
        EXPECT_TRUE(upstream->has_opt);
        EXPECT_EQ(upstream->udp_size, 1400);
        EXPECT_TRUE(upstream->do_bit);
        EXPECT_NE(upstream->id, 0x1234);
    }

    // IDs upstream are random, not a counter or the client's.
    std::set<std::uint16_t> ids;
    // Eight fresh queries; at least seven distinct IDs allows a single chance collision among
    // 65536 values without failing.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(server.Ask("www.example.test.").ok());
        ids.insert(stub->last_query()->id);
    }
    EXPECT_GE(ids.size(), 7u);
}

TEST(Forward, PassesUpstreamRcodes) {
    auto stub = Make_Stub();
    Forwarding_Server server(stub->endpoint());
    ASSERT_TRUE(server.serving()) << server.why_not();

    struct Case {
        Stub_Mode mode;
        std::string rcode;
    };
    // Each stub mode is switched on the running stub, so one server sees all three rcodes in turn.
    for (const Case& c : std::vector<Case>{{Stub_Mode::Nxdomain, "NXDOMAIN"},
                                           {Stub_Mode::Refused, "REFUSED"},
                                           {Stub_Mode::Servfail, "SERVFAIL"}}) {
        stub->set_mode(c.mode);
        Dns_Answer answer = server.Ask("www.example.test.");
        ASSERT_TRUE(answer.ok()) << c.rcode << ": " << answer.error;
        EXPECT_EQ(answer.rcode_name, c.rcode);
        EXPECT_EQ(answer.question, "www.example.test.") << c.rcode;
    }
}

TEST(Forward, PassesTruncationToUdpClientsAndAnswersTcpRetriesInFull) {
    auto stub = Make_Stub();
    stub->set_truncate_udp(true);
    Forwarding_Server server(stub->endpoint());
    ASSERT_TRUE(server.serving()) << server.why_not();

    // The stub sets TC on every UDP reply, and the client's UDP query must get that TC through
    // with no records.
    Dns_Answer over_udp = server.Ask("www.example.test.");
    ASSERT_TRUE(over_udp.ok()) << over_udp.error;
    EXPECT_TRUE(over_udp.tc);
    EXPECT_TRUE(over_udp.records.empty());

    // The client's TCP retry must reach the stub over TCP exactly once and come back whole.
    Dns_Answer over_tcp = server.Ask("www.example.test.", true);
    ASSERT_TRUE(over_tcp.ok()) << over_tcp.error;
    EXPECT_FALSE(over_tcp.tc);
    EXPECT_EQ(over_tcp.records.size(), 2u);
    EXPECT_EQ(stub->query_count(Stub_Transport::Tcp), 1u);

    // A reply too large for the client's UDP size comes back truncated, and whole over TCP.
    stub->set_truncate_udp(false);
    Dns_Question big;
    big.name = "big.example.test.";
    big.type = 16;  // TXT
    // No `edns_size` is set here, and the test relies on the seven TXT strings not fitting the
    // client's UDP size, so TC is set.
    Dns_Answer small = server.Ask(big);
    ASSERT_TRUE(small.ok()) << small.error;
    EXPECT_TRUE(small.tc);
    big.tcp = true;
    Dns_Answer whole = server.Ask(big);
    ASSERT_TRUE(whole.ok()) << whole.error;
    EXPECT_FALSE(whole.tc);
    // Over TCP all seven TXT records arrive.
    EXPECT_EQ(whole.records.size(), 7u);
}

TEST(Forward, PreferUdpAsksAgainOverTcpWhenTheAnswerIsTruncated) {
    auto stub = Make_Stub();
    stub->set_truncate_udp(true);
    // The client asks over TCP, but prefer_udp sends UDP first; the truncated UDP reply then
    // causes one TCP query, hence one query counted on each transport.
    Forwarding_Server server(stub->endpoint(), "        prefer_udp");
    ASSERT_TRUE(server.serving()) << server.why_not();
    Dns_Answer answer = server.Ask("www.example.test.", true);
    ASSERT_TRUE(answer.ok()) << answer.error;
    EXPECT_FALSE(answer.tc);
    EXPECT_EQ(answer.records.size(), 2u);
    EXPECT_EQ(stub->query_count(Stub_Transport::Udp), 1u);
    EXPECT_EQ(stub->query_count(Stub_Transport::Tcp), 1u);
}

TEST(Forward, OrdersUpstreamsByPolicy) {
    struct Case {
        std::string policy;
        std::size_t first;  // queries the first upstream gets out of 6
    };
    // Six queries to two upstreams: sequential sends all six to the first, round_robin alternates
    // and gives each three.
    for (const Case& c : std::vector<Case>{{"sequential", 6}, {"round_robin", 3}}) {
        SCOPED_TRACE(c.policy);
        auto one = Make_Stub();
        auto two = Make_Stub();
        Forwarding_Server server(one->endpoint() + " " + two->endpoint(),
                                 "        policy " + c.policy);
        ASSERT_TRUE(server.serving()) << server.why_not();
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
        }
        EXPECT_EQ(one->query_count(Stub_Transport::Udp), c.first);
        EXPECT_EQ(two->query_count(Stub_Transport::Udp), 6 - c.first);
    }
}

TEST(Forward, FailsOverMarksTheSilentUpstreamDownAndTakesItBack) {
    auto silent = Make_Stub();
    auto good = Make_Stub();
    // Sequential order makes the silent upstream the first choice, so fail-over is observable; the
    // 100ms health check keeps the test short.
    Forwarding_Server server(silent->endpoint() + " " + good->endpoint(),
                             "        policy sequential\n        health_check 100ms");
    ASSERT_TRUE(server.serving()) << server.why_not();
    // Set after start-up, so the server begins with both upstreams healthy.
    silent->set_mode(Stub_Mode::Silent);

    // The first query waits out the silent upstream's read limit, then the next one answers.
    Dns_Answer first = server.Ask("www.example.test.");
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(first.records.size(), 2u);
    EXPECT_EQ(good->query_count("www.example.test."), 1u);

    // Health checks (". IN NS") go on until the silent upstream counts as down: the fourth
    // check is sent once three have failed, more than max_fails. From then on queries go
    // straight to the good one.
    ASSERT_TRUE(silent->wait_until([&] { return silent->query_count(".") >= 4; }, 10s));
    silent->reset_counts();
    // With the silent upstream marked down, none of these five queries may reach it; its counts
    // were reset just before.
    for (int i = 0; i < 5; ++i) {
        Dns_Answer answer = server.Ask("www.example.test.");
        ASSERT_TRUE(answer.ok()) << answer.error;
        EXPECT_EQ(answer.rcode_name, "NOERROR");
    }
    EXPECT_EQ(silent->query_count("www.example.test."), 0u);

    // Back in service: the next health check succeeds and the first upstream answers again.
    silent->set_mode(Stub_Mode::Answer);
    // The predicate itself sends a query each round, so it succeeds once a health check has
    // brought the upstream back and sequential order picks it first again.
    ASSERT_TRUE(silent->wait_until(
        [&] {
            server.Ask("www.example.test.");
            return silent->query_count("www.example.test.") > 0;
        },
        10s));
}

TEST(Forward, AnswersServfailWhenNoUpstreamWorks) {
    // Two distinct closed endpoints, so every upstream attempt fails fast and the SERVFAIL comes
    // from exhausting the list, not from a timeout.
    Forwarding_Server server(Closed_Endpoint() + " " + Closed_Endpoint());
    ASSERT_TRUE(server.serving()) << server.why_not();
    for (bool tcp : {false, true}) {
        Dns_Answer answer = server.Ask("www.example.test.", tcp);
        ASSERT_TRUE(answer.ok()) << answer.error;
        EXPECT_EQ(answer.rcode_name, "SERVFAIL");
        // The exact flag string shows the SERVFAIL is built by the server: QR and RD only, no RA
        // and no upstream flags.
        EXPECT_EQ(answer.flags, "qr,rd");
        EXPECT_EQ(answer.question, "www.example.test.");
    }
}

TEST(Forward, TriesAnUpstreamEvenWhenAllLookDown) {
    auto stub = Make_Stub();
    // max_fails 1 with a 50ms health check marks the single upstream down within a few checks.
    Forwarding_Server server(stub->endpoint(), "        max_fails 1\n        health_check 50ms");
    ASSERT_TRUE(server.serving()) << server.why_not();
    stub->set_mode(Stub_Mode::Silent);
    Dns_Question quick;
    quick.name = "www.example.test.";
    // A long client timeout so the client does not give up before the server's own attempt against
    // the silent upstream ends in SERVFAIL.
    quick.timeout = 8s;
    EXPECT_EQ(server.Ask(quick).rcode_name, "SERVFAIL");
    // Two failed checks make it down (more than max_fails 1); the third check shows that.
    ASSERT_TRUE(stub->wait_until([&] { return stub->query_count(".") >= 3; }, 10s));
    // The only upstream is down; it is asked anyway, and answers now.
    stub->set_mode(Stub_Mode::Answer);
    Dns_Answer answer = server.Ask("www.example.test.");
    ASSERT_TRUE(answer.ok()) << answer.error;
    EXPECT_EQ(answer.rcode_name, "NOERROR");
}

TEST(Forward, SpeaksTlsAndChecksTheServerName) {
    Dns_Stub_Options options;
    options.tls = true;
    options.tls_names = {"dns.test"};
    auto stub = Make_Stub(options);
    ASSERT_EQ(stub->error(), "");
    Temp_Dir certs;
    std::string ca_file = certs.write("ca.pem", stub->ca_pem()).string();
    // Handed to the server process as its environment; `Server_Process` lets these replace
    // inherited variables of the same name.
    std::vector<std::string> trust = {"SSL_CERT_FILE=" + ca_file};
    std::string port = std::to_string(stub->tls_port());

    struct Case {
        std::string targets;
        std::string options;
        std::string rcode;
    };
    // The four cases cover the name from `tls_servername`, the name from the `%` suffix, a wrong
    // name, and a wrong suffix next to a right option. The last one failing shows that the suffix
    // takes precedence over the option.
    const std::vector<Case> cases = {
        {"tls://127.0.0.1:" + port, "        tls_servername dns.test", "NOERROR"},
        {"tls://127.0.0.1:" + port + "%dns.test", "", "NOERROR"},
        {"tls://127.0.0.1:" + port, "        tls_servername other.test", "SERVFAIL"},
        {"tls://127.0.0.1:" + port + "%other.test", "        tls_servername dns.test", "SERVFAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targets + c.options);
        // Counts are reset because the same stub serves every case and the connection count must
        // be per server.
        stub->reset_counts();
        Forwarding_Server server(c.targets, c.options, trust);
        ASSERT_TRUE(server.serving()) << server.why_not();
        for (bool tcp : {false, true}) {
            Dns_Answer answer = server.Ask("www.example.test.", tcp);
            ASSERT_TRUE(answer.ok()) << answer.error;
            EXPECT_EQ(answer.rcode_name, c.rcode);
        }
        // A name mismatch must fail the handshake itself, so no query is counted at all.
        if (c.rcode == "NOERROR") {
            // Both queries, UDP and TCP from the client, went over one TLS connection.
            EXPECT_EQ(stub->query_count(Stub_Transport::Tls), 2u);
            EXPECT_EQ(stub->connection_count(Stub_Transport::Tls), 1u);
            EXPECT_EQ(stub->query_count(Stub_Transport::Udp), 0u);
        } else {
            EXPECT_EQ(stub->query_count(Stub_Transport::Tls), 0u);
        }
    }

    // Without our test CA among the trusted roots the certificate is refused.
    Forwarding_Server untrusted("tls://127.0.0.1:" + port, "        tls_servername dns.test",
                                {"SSL_CERT_FILE=/dev/null", "SSL_CERT_DIR=/nonexistent"});
    ASSERT_TRUE(untrusted.serving()) << untrusted.why_not();
    EXPECT_EQ(untrusted.Ask("www.example.test.").rcode_name, "SERVFAIL");
}

TEST(Forward, ReusesTcpConnectionsUntilTheyExpire) {
    auto stub = Make_Stub();
    {
        Forwarding_Server server(stub->endpoint(), "        force_tcp");
        ASSERT_TRUE(server.serving()) << server.why_not();
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
        }
        EXPECT_EQ(stub->query_count(Stub_Transport::Tcp), 4u);
        EXPECT_EQ(stub->query_count(Stub_Transport::Udp), 0u);
        EXPECT_EQ(stub->connection_count(Stub_Transport::Tcp), 1u);
    }
    stub->reset_counts();
    // expire 100ms, with two quick queries sharing one connection, then 150ms idle, which is past
    // the expiry, so the third query opens a second connection.
    Forwarding_Server server(stub->endpoint(), "        force_tcp\n        expire 100ms");
    ASSERT_TRUE(server.serving()) << server.why_not();
    ASSERT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
    ASSERT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
    EXPECT_EQ(stub->connection_count(Stub_Transport::Tcp), 1u);
    std::this_thread::sleep_for(150ms);  // the idle time itself is what is tested
    ASSERT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
    EXPECT_EQ(stub->connection_count(Stub_Transport::Tcp), 2u);
}

TEST(Forward, RefusesQueriesOverMaxConcurrent) {
    auto stub = Make_Stub();
    // Each query is held 800ms at the stub, so both slots stay taken while the third query
    // arrives.
    stub->set_delay(800ms);
    Forwarding_Server server(stub->endpoint(), "        max_concurrent 2");
    ASSERT_TRUE(server.serving()) << server.why_not();

    std::vector<std::future<Dns_Answer>> answers;
    for (int i = 0; i < 2; ++i) {
        answers.push_back(std::async(std::launch::async, [&server, i] {
            Dns_Question question;
            question.name = "www.example.test.";
            question.id = static_cast<std::uint16_t>(100 + i);
            return server.Ask(question);
        }));
    }
    // The third query is sent only after both earlier ones have reached the stub, so both slots
    // are known to be in use.
    ASSERT_TRUE(stub->wait_until([&] { return stub->query_count(Stub_Transport::Udp) == 2; }));
    Dns_Answer refused = server.Ask("www.example.test.");
    EXPECT_EQ(refused.rcode_name, "REFUSED");
    // QR and RD only: the REFUSED is made locally, not relayed.
    EXPECT_EQ(refused.flags, "qr,rd");
    // `get()` blocks until each held query is answered, which frees both slots before the delay is
    // cleared.
    for (auto& answer : answers) {
        EXPECT_EQ(answer.get().rcode_name, "NOERROR");
    }
    // Slots free up as replies leave.
    stub->set_delay(0ms);
    EXPECT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
}

TEST(Forward, ReportsBadOptionsAndExits1) {
    Temp_Dir dir;
    server_testing::Endpoint endpoint = server_testing::Fresh_Endpoint();
    auto process = server_testing::Start_With_Config(
        dir.path(), ".:" + std::to_string(endpoint.port) +
                        " {\n    forward . 127.0.0.1 {\n        fast_mode\n    }\n}\n");
    EXPECT_EQ(process->Wait_Exit(), 1);
    EXPECT_EQ(process->Stderr(),
              "plugin/forward: Velkor_Consoles_DNS.config:3 - Error during parsing: unknown "
              "property 'fast_mode'\n");

    // The same directory and port are reused; the config file is rewritten by the new process
    // object.
    auto bad_target = server_testing::Start_With_Config(
        dir.path(),
        ".:" + std::to_string(endpoint.port) + " {\n    forward . 127.0.0.1 dns.example\n}\n");
    EXPECT_EQ(bad_target->Wait_Exit(), 1);
    EXPECT_EQ(bad_target->Stderr(), "plugin/forward: not an IP address or file: \"dns.example\"\n");
}

// dnsmasq as a real upstream: it answers one name itself and refuses what it cannot resolve.
TEST(Forward, WorksWithDnsmasqAsUpstream) {
    if (access("/usr/sbin/dnsmasq", X_OK) != 0) {
        GTEST_SKIP() << "dnsmasq is not installed (scripts/setup installs dnsmasq-base)";
    }
    Temp_Dir dir;
    // dnsmasq is told to run as the current user; if the lookup fails, "root" is passed instead.
    passwd* user = getpwuid(getuid());
    const std::string log_path = (dir / "dnsmasq.log").string();

    // The destructor stops dnsmasq on every exit path, including an ASSERT that returns early.
    // `Exited` reaps without blocking and clears `pid` so later calls do not signal a reaped
    // process.
    struct Ender {
        pid_t pid = -1;
        ~Ender() { Stop(); }
        void Stop() {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        bool Exited() {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            return false;
        }
    } ender;

    // Under a loaded parallel run the chosen port can be taken between the choice and
    // dnsmasq's bind: a dnsmasq that exits is started again on a fresh endpoint.
    server_testing::Endpoint upstream;
    bool up = false;
    // Up to three starts; each start probes up to 100 times at 200ms per probe and gives up early
    // once dnsmasq has exited.
    for (int start = 0; start < 3 && !up; ++start) {
        upstream = server_testing::Fresh_Endpoint();
        std::vector<std::string> args = {"/usr/sbin/dnsmasq",
                                         "--keep-in-foreground",
                                         "--conf-file=/dev/null",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "--pid-file=" + (dir / "dnsmasq.pid").string(),
                                         "--user=" + std::string(user ? user->pw_name : "root"),
                                         "--listen-address=" + upstream.address,
                                         "--bind-interfaces",
                                         "--port=" + std::to_string(upstream.port),
                                         "--address=/real.example.test/192.0.2.77",
                                         "--address=/gone.example.test/"};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            // `data()` gives writable buffers; `args` outlives `argv`, so the pointers stay valid
            // through the spawn.
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dnsmasq's stderr is appended to a log that is shown if it never starts.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        int spawned = posix_spawn(&ender.pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);

        Dns_Question probe;
        probe.name = "real.example.test.";
        probe.timeout = 200ms;
        for (int i = 0; i < 100 && !up && !ender.Exited(); ++i) {
            up = Ask(upstream.address, upstream.port, probe).ok();
        }
        // A dnsmasq that is still running but not answering is stopped before the next start, so
        // `ender` tracks only one process.
        if (!up) {
            ender.Stop();
        }
    }
    ASSERT_TRUE(up) << "dnsmasq did not start: " << Temp_Dir::read(log_path);

    Forwarding_Server server(upstream.address + ":" + std::to_string(upstream.port));
    ASSERT_TRUE(server.serving()) << server.why_not();
    for (bool tcp : {false, true}) {
        // The mixed-case name checks that the client's spelling comes back while dnsmasq matches
        // it without regard to case.
        Dns_Answer answer = server.Ask("Real.Example.Test.", tcp);
        ASSERT_TRUE(answer.ok()) << answer.error;
        EXPECT_EQ(answer.rcode_name, "NOERROR");
        EXPECT_EQ(answer.records, std::vector<std::string>{"192.0.2.77"});
        EXPECT_EQ(answer.question, "Real.Example.Test.");
    }
    EXPECT_EQ(server.Ask("gone.example.test.").rcode_name, "NXDOMAIN");
}

// An upstream written out by hand on 127.0.0.1, for what the stub cannot do: over UDP it first
// sends an answer to another question under the query's ID, then the right answer; over TCP
// it answers each query and notes when the server closes the connection.
class Raw_Upstream {
  public:
    // Binds TCP to an ephemeral port, then tries UDP on that same port; if UDP is taken there, the
    // TCP socket is replaced and a new port is tried, up to 50 times. `port_` stays 0 when all
    // attempts fail.
    Raw_Upstream() {
        udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
            address.sin_port = 0;
            if (bind(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                continue;
            }
            socklen_t size = sizeof address;
            getsockname(tcp_, reinterpret_cast<sockaddr*>(&address), &size);
            if (bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                port_ = ntohs(address.sin_port);
            } else {
                close(tcp_);
                tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            }
        }
        listen(tcp_, 8);
        udp_thread_ = std::thread([this] { Serve_Udp(); });
        tcp_thread_ = std::thread([this] { Serve_Tcp(); });
    }
    // `stopping_` is set first; shutdown then wakes the blocked `recvfrom` and `accept4`, so both
    // threads see the flag or an error and return before the joins.
    ~Raw_Upstream() {
        stopping_ = true;
        shutdown(udp_, SHUT_RDWR);
        shutdown(tcp_, SHUT_RDWR);
        close(udp_);
        close(tcp_);
        udp_thread_.join();
        tcp_thread_.join();
    }
    // Port 0 here means the constructor found no port free for both transports.
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    bool connection_closed() const { return closed_; }

    // The answer to `query`: QR and RA set, one A record 192.0.2.77 (pointing at the question).
    static std::vector<std::uint8_t> Answer(const std::uint8_t* query, std::size_t size) {
        // The reply starts as a copy of the query, so ID, question and flags other than those set
        // below carry over.
        std::vector<std::uint8_t> reply(query, query + size);
        reply[2] |= 0x80;
        reply[3] = 0x80;
        // Byte 7 is the low byte of the answer count, set to one record.
        reply[7] = 1;
        reply[10] = reply[11] = 0;  // no OPT record back
        std::size_t end = 12;
        while (end < reply.size() && reply[end] != 0) {
            end += 1 + reply[end];
        }
        // Keeps the terminator plus QTYPE and QCLASS (29 + 5 = 34 bytes for the example), dropping
        // whatever followed the question, such as an OPT record.
        reply.resize(end + 5);
        const std::uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 1, 44, 0, 4, 192, 0, 2, 77};
        reply.insert(reply.end(), std::begin(record), std::end(record));
        return reply;
    }

  private:
    void Serve_Udp() {
        std::uint8_t buffer[4096];
        while (!stopping_) {
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            ssize_t n = recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                 &from_size);
            // Datagrams shorter than 13 bytes are skipped; anything else is answered twice from
            // `from`.
            if (n < 13) {
                continue;
            }
            std::vector<std::uint8_t> right = Answer(buffer, static_cast<std::size_t>(n));
            std::vector<std::uint8_t> stray = right;
            // Byte 13 is the first character of the first label, so "www" becomes "xww", or an x
            // becomes y, giving a different question under the same ID.
            stray[13] = stray[13] == 'x' ? 'y' : 'x';  // another name, same ID
            // The stray reply is sent first, so the server must reject it by question and keep
            // waiting for the right one.
            for (const auto& reply : {stray, right}) {
                sendto(udp_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       from_size);
            }
        }
    }
    // Serves one connection at a time: a second connection waits in the backlog until the current
    // one ends, which is why an idle kept connection would block other clients.
    void Serve_Tcp() {
        while (!stopping_) {
            int connection = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            for (;;) {
                std::uint8_t length[2];
                // Each query is framed by a two-byte big-endian length; a short read, an error or
                // the peer's close ends the connection.
                if (recv(connection, length, 2, MSG_WAITALL) != 2) {
                    break;
                }
                std::vector<std::uint8_t> query(
                    static_cast<std::size_t>(length[0] << 8 | length[1]));
                if (recv(connection, query.data(), query.size(), MSG_WAITALL) !=
                    static_cast<ssize_t>(query.size())) {
                    break;
                }
                std::vector<std::uint8_t> reply = Answer(query.data(), query.size());
                std::uint8_t framed[2] = {static_cast<std::uint8_t>(reply.size() >> 8),
                                          static_cast<std::uint8_t>(reply.size())};
                send(connection, framed, 2, MSG_NOSIGNAL);
                send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            close(connection);
            // Set for any end of a connection, whether closed by the server or by a read failure.
            closed_ = true;
        }
    }

    int udp_ = -1;
    int tcp_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closed_{false};
    std::thread udp_thread_;
    std::thread tcp_thread_;
};

TEST(Forward, DropsAnAnswerToAnotherQuestionAndWaitsForTheRightOne) {
    // A plain stub cannot send two replies per query, so the hand-written upstream is used here.
    Raw_Upstream upstream;
    Forwarding_Server server(upstream.endpoint());
    ASSERT_TRUE(server.serving()) << server.why_not();
    Dns_Answer answer = server.Ask("www.example.test.");
    ASSERT_TRUE(answer.ok()) << answer.error;
    EXPECT_EQ(answer.rcode_name, "NOERROR");
    EXPECT_EQ(answer.question, "www.example.test.");
    EXPECT_EQ(answer.records, std::vector<std::string>{"192.0.2.77"});
}

TEST(Forward, ClosesAnIdleUpstreamConnectionWhenItExpires) {
    // A kept connection must not hold an upstream that serves one connection at a time.
    Raw_Upstream upstream;
    // The server must drop its kept connection 300ms after use, which lets the one-at-a-time
    // upstream accept the next one.
    Forwarding_Server server(upstream.endpoint(), "        force_tcp\n        expire 300ms");
    ASSERT_TRUE(server.serving()) << server.why_not();
    ASSERT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
    // Waits until the upstream sees the server's side close, which only the expiry can cause
    // between these two queries.
    EXPECT_TRUE(Await([&] { return upstream.connection_closed(); }, 5s));
    ASSERT_EQ(server.Ask("www.example.test.").rcode_name, "NOERROR");
}

}  // namespace
}  // namespace velkor::testing
