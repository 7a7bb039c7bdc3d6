// Reading the bind, cache, hosts, log and ready lines in-process: the options each accepts and
// the error texts of bad lines. (forward has its own in forward/.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <string>
#include <vector>

#include "config/dispenser.h"
#include "config/token.h"
#include "io/line_writer.h"
#include "plugin/bind/setup.h"
#include "plugin/cache/setup.h"
#include "plugin/hosts/setup.h"
#include "plugin/log/format.h"
#include "plugin/log/setup.h"
#include "plugin/ready/setup.h"

namespace velkor::server {
namespace {

using namespace std::chrono_literals;

// Runs `parse` over the directive `text`; the error, or "" on success.
template <typename Config, typename Parse>
std::string Parse_Line(const std::string& text, Config& config, Parse parse) {
    Dispenser tokens(Tokenize(text, "Corefile"));
    // Setup_Error is an optional message. An empty optional means the directive was accepted.
    Setup_Error error = parse(tokens, config);
    // value_or("") lets the tests compare success against the empty string. A parser that returned
    // an empty message would therefore also read as success.
    return error.value_or("");
}

// One rejected directive and the whole error text it must produce, including any "Corefile:N"
// prefix.
struct Error_Case {
    std::string text;
    std::string error;
};

// Config cannot be deduced from the arguments, so callers name it explicitly, as in
// Expect_Errors<bind::Bind_Config>.
template <typename Config, typename Parse>
void Expect_Errors(const std::vector<Error_Case>& cases, Parse parse) {
    for (const Error_Case& c : cases) {
        // Each case gets a freshly default-constructed config, so no case sees fields set by an
        // earlier one.
        Config config;
        // Streaming the directive text names the failing case in the test output.
        EXPECT_EQ(Parse_Line(c.text, config, parse), c.error) << c.text;
    }
}

// Shared start of the argument-count error. Callers append " after 'X'", where X is the last token
// read before the line ended.
const std::string k_arg_count =
    "Corefile:1 - Error during parsing: Wrong argument count or unexpected line ending";

// Addresses are kept in first-seen order with duplicates dropped and are printed in canonical
// form. An interface name expands to its addresses, and an except line removes entries from the
// result.
TEST(ParseBind, AddressesInterfacesAndExcept) {
    struct Case {
        std::string text;
        std::vector<std::string> addresses;
    };
    const std::vector<Case> cases = {
        {"bind 127.0.0.1", {"127.0.0.1"}},
        {"bind 127.0.0.1 ::1 127.0.0.1", {"127.0.0.1", "::1"}},
        {"bind 0:0::1", {"::1"}},
        {"bind lo", {"127.0.0.1", "::1"}},
        {"bind lo {\n except ::1\n}", {"127.0.0.1"}},
        {"bind 127.0.0.1 127.0.0.2 {\n except 127.0.0.2\n}", {"127.0.0.1"}},
    };
    for (const Case& c : cases) {
        bind::Bind_Config config;
        // ASSERT stops the case on a parse error, so the address list of a failed parse is never
        // compared.
        ASSERT_EQ(Parse_Line(c.text, config, bind::Parse_Bind), "") << c.text;
        EXPECT_EQ(config.addresses, c.addresses) << c.text;
    }
    // Address-validation errors come back bare, without the "Corefile:N - Error during parsing"
    // prefix. Missing arguments and unknown properties do carry it.
    Expect_Errors<bind::Bind_Config>(
        {
            {"bind", k_arg_count + " after 'bind'"},
            {"bind nonsense0", "not a valid IP address or interface name: \"nonsense0\""},
            {"bind 127.0.0.1 {\n except\n}",
             "Corefile:2 - Error during parsing: Wrong argument count or unexpected line ending "
             "after 'except'"},
            {"bind 127.0.0.1 {\n except nonsense0\n}",
             "not a valid IP address or interface name: \"nonsense0\""},
            {"bind 127.0.0.1 {\n only ::1\n}",
             "Corefile:2 - Error during parsing: unknown property 'only'"},
        },
        bind::Parse_Bind);
}

// Covers the cache directive's defaults, its positional TTL and zones, the per-kind block
// properties, and the messages for each rejected value.
TEST(ParseCache, TtlZonesKindsAndServfail) {
    cache::Cache_Config plain;
    // A bare "cache" sets no zones, 3600 s for successes, 1800 s for denials and 5 s for SERVFAIL.
    ASSERT_EQ(Parse_Line("cache", plain, cache::Parse_Cache), "");
    EXPECT_TRUE(plain.zones.empty());
    EXPECT_EQ(plain.success_ttl, 3600s);
    EXPECT_EQ(plain.denial_ttl, 1800s);
    EXPECT_EQ(plain.servfail_ttl, 5s);

    cache::Cache_Config one;
    // One positional number sets both the success and the denial TTL. Zone names are lowercased
    // and made absolute: "Example.ORG" becomes "example.org.".
    ASSERT_EQ(Parse_Line("cache 1 Example.ORG", one, cache::Parse_Cache), "");
    EXPECT_EQ(one.success_ttl, 1s);
    EXPECT_EQ(one.denial_ttl, 1s);
    EXPECT_EQ(one.zones, std::vector<std::string>{"example.org."});

    cache::Cache_Config kinds;
    // success takes capacity, TTL and minimum TTL; denial takes capacity and TTL; servfail takes a
    // duration. A servfail of 0 is accepted even though a zero TTL is rejected elsewhere.
    ASSERT_EQ(Parse_Line("cache {\n success 100 60 2\n denial 50 30\n servfail 0\n}", kinds,
                         cache::Parse_Cache),
              "");
    EXPECT_EQ(kinds.success_capacity, 100u);
    EXPECT_EQ(kinds.success_ttl, 60s);
    EXPECT_EQ(kinds.success_min_ttl, 2s);
    EXPECT_EQ(kinds.denial_capacity, 50u);
    EXPECT_EQ(kinds.denial_ttl, 30s);
    EXPECT_EQ(kinds.servfail_ttl, 0s);

    // A 20-digit TTL reports "out of range" rather than being wrapped. Zero and negative TTLs
    // share one message. servfail takes a duration with units, and "6m" is over the 5-minute cap.
    Expect_Errors<cache::Cache_Config>(
        {
            {"cache 0",
             "Corefile:1 - Error during parsing: cache TTL can not be zero or negative: 0"},
            {"cache 99999999999999999999",
             "Corefile:1 - Error during parsing: cache TTL is out of range: "
             "99999999999999999999"},
            {"cache -5",
             "Corefile:1 - Error during parsing: cache TTL can not be zero or negative: -5"},
            {"cache {\n success 0\n}",
             "Corefile:2 - Error during parsing: cache capacity must be a positive number: '0'"},
            {"cache {\n denial 10 0\n}",
             "Corefile:2 - Error during parsing: cache TTL can not be zero or negative: 0"},
            {"cache {\n success 10 5 -1\n}",
             "Corefile:2 - Error during parsing: cache min TTL can not be negative: -1"},
            {"cache {\n success\n}",
             "Corefile:2 - Error during parsing: Wrong argument count or unexpected line ending "
             "after 'success'"},
            {"cache {\n servfail 6m\n}",
             "Corefile:2 - Error during parsing: caching SERVFAIL responses over 5 minutes is "
             "not permitted"},
            {"cache {\n servfail soon\n}",
             "Corefile:2 - Error during parsing: invalid servfail duration: 'soon'"},
            {"cache {\n prefetch 2\n}",
             "Corefile:2 - Error during parsing: unknown property 'prefetch'"},
        },
        cache::Parse_Cache);
}

// Covers the hosts directive's defaults, the tool's own block, every property together, the lower
// bound on reload, and the rejected properties and values.
TEST(ParseHosts, FileZonesOptionsAndInlineEntries) {
    hosts::Hosts_Config plain;
    // A bare "hosts" reads /etc/hosts, reloads every 5 s, has no origins and does not fall
    // through.
    ASSERT_EQ(Parse_Line("hosts", plain, hosts::Parse_Hosts), "");
    EXPECT_EQ(plain.path, "/etc/hosts");
    EXPECT_TRUE(plain.origins.empty());
    EXPECT_EQ(plain.reload, 5s);
    EXPECT_FALSE(plain.fallthrough);

    hosts::Hosts_Config tool;
    // The block the tool itself writes. fallthrough without arguments turns the flag on and leaves
    // fallthrough_zones empty.
    ASSERT_EQ(Parse_Line("hosts Velkor_Consoles_DNS.hosts {\n reload 1000ms\n fallthrough\n}", tool,
                         hosts::Parse_Hosts),
              "");
    EXPECT_EQ(tool.path, "Velkor_Consoles_DNS.hosts");
    EXPECT_EQ(tool.reload, 1000ms);
    EXPECT_TRUE(tool.fallthrough);
    EXPECT_TRUE(tool.fallthrough_zones.empty());

    hosts::Hosts_Config full;
    // A line starting with an address is an inline entry, kept verbatim as text. no_reverse clears
    // `reverse`, and zone arguments are normalised like cache zones.
    ASSERT_EQ(Parse_Line("hosts h Example.com {\n 192.0.2.1 a.example b.example\n ttl 60\n "
                         "no_reverse\n reload 0\n fallthrough Example.net\n}",
                         full, hosts::Parse_Hosts),
              "");
    EXPECT_EQ(full.path, "h");
    EXPECT_EQ(full.origins, std::vector<std::string>{"example.com."});
    EXPECT_EQ(full.inline_lines, std::vector<std::string>{"192.0.2.1 a.example b.example"});
    EXPECT_EQ(full.ttl, 60u);
    EXPECT_FALSE(full.reverse);
    // reload 0 stays zero: only a nonzero interval below the floor is raised, as the next case
    // shows with 1 ns becoming 100 ms.
    EXPECT_EQ(full.reload.count(), 0);
    EXPECT_EQ(full.fallthrough_zones, std::vector<std::string>{"example.net."});

    // A reload every few nanoseconds would keep a core busy: 100 ms at the least.
    hosts::Hosts_Config fast;
    ASSERT_EQ(Parse_Line("hosts h {\n reload 1ns\n}", fast, hosts::Parse_Hosts), "");
    EXPECT_EQ(fast.reload, 100ms);

    // The ttl cases fix the boundaries: 0 and 65536 are refused, while 60 above is accepted. A
    // negative reload gets its own message, separate from an unparsable one.
    Expect_Errors<hosts::Hosts_Config>(
        {
            {"hosts h {\n relaod 1s\n}",
             "Corefile:2 - Error during parsing: unknown property 'relaod'"},
            {"hosts h {\n reload soon\n}",
             "Corefile:2 - Error during parsing: invalid duration for reload 'soon'"},
            {"hosts h {\n reload -1s\n}",
             "Corefile:2 - Error during parsing: invalid negative duration for reload '-1s'"},
            {"hosts h {\n reload\n}",
             "Corefile:2 - Error during parsing: Wrong argument count or unexpected line ending "
             "after 'reload'"},
            {"hosts h {\n ttl 0\n}", "Corefile:2 - Error during parsing: ttl provided is invalid"},
            {"hosts h {\n ttl 65536\n}",
             "Corefile:2 - Error during parsing: ttl provided is invalid"},
        },
        hosts::Parse_Hosts);
}

// Covers the log directive's defaults, the positional names and format, class filtering, the
// {common} alias, and the rejected block properties.
TEST(ParseLog, NamesFormatAndClasses) {
    log::Log_Config plain;
    // A bare "log" matches the root name ".", uses the common format and logs every class.
    ASSERT_EQ(Parse_Line("log", plain, log::Parse_Log), "");
    EXPECT_EQ(plain.names, std::vector<std::string>{"."});
    EXPECT_EQ(plain.format, log::k_common_format);
    EXPECT_EQ(plain.classes, log::class_all);

    log::Log_Config named;
    // A quoted second argument is taken as the format. The class values combine as a bit mask:
    // denial | error.
    ASSERT_EQ(Parse_Line("log Example.com \"{type} {name}\" {\n class denial error\n}", named,
                         log::Parse_Log),
              "");
    EXPECT_EQ(named.names, std::vector<std::string>{"example.com."});
    EXPECT_EQ(named.format, "{type} {name}");
    EXPECT_EQ(named.classes, log::class_denial | log::class_error);

    log::Log_Config common;
    // "{common}" is an alias that resolves to k_common_format itself.
    ASSERT_EQ(Parse_Line("log . {common}", common, log::Parse_Log), "");
    EXPECT_EQ(common.format, log::k_common_format);

    // format is accepted only as a positional argument. Inside the block it is an unknown
    // property.
    Expect_Errors<log::Log_Config>(
        {
            {"log {\n class some\n}", "Corefile:2 - Error during parsing: invalid class 'some'"},
            {"log {\n class\n}",
             "Corefile:2 - Error during parsing: Wrong argument count or unexpected line ending "
             "after 'class'"},
            {"log {\n format x\n}", "Corefile:2 - Error during parsing: unknown property 'format'"},
        },
        log::Parse_Log);
}

// Output that goes to the null device is never read: the writer drops lines and the log
// directive adds no handler, so queries build no lines. A pipe or a file gets both.
TEST(SetupLog, NoHandlerWhenTheOutputIsTheNullDevice) {
    // Setup_Context needs a Server_Status. This one returns a default-constructed state and
    // nothing else.
    struct No_Status : Server_Status {
        Server_State State() const override { return {}; }
    };
    int pipe_fds[2];
    // O_NONBLOCK makes the later read return at once with -1 rather than hang if nothing reached
    // the pipe.
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
    // mkstemp replaces the XXXXXX and opens the file. Unlinking it right away leaves it reachable
    // only through file_fd, so it vanishes when that descriptor closes.
    char file_name[] = "/tmp/velkor-log-setup-XXXXXX";
    int file_fd = ::mkstemp(file_name);
    ASSERT_GE(file_fd, 0);
    ::unlink(file_name);
    struct Case {
        const char* what;
        int fd;
        bool discards;
    };
    // The null device is opened here, inside the table. Its descriptor is closed at the end
    // through cases[0].fd.
    const Case cases[] = {
        {"null device", ::open("/dev/null", O_WRONLY | O_CLOEXEC), true},
        {"pipe", pipe_fds[1], false},
        {"file", file_fd, false},
    };
    for (const Case& c : cases) {
        // Each case builds its own I/O context, clock, services and server block, so a handler
        // added in one case cannot show up in the next.
        asio::io_context io;
        Steady_Clock clock;
        Services services;
        No_Status status;
        Server_Block block;
        {
            // The writer lives only inside this scope, so its output is written and flushed before
            // the reads below look at it.
            Line_Writer out(c.fd);
            // Discards() reports the null device as an output whose lines are dropped, and reports
            // a pipe or a regular file as kept.
            EXPECT_EQ(out.Discards(), c.discards) << c.what;
            Setup_Context context{block, io, out, clock, services, status};
            Dispenser tokens(Tokenize("log", "Corefile"));
            EXPECT_EQ(log::Setup(tokens, context), std::nullopt) << c.what;
            // The "log" handler is registered only when the output keeps lines: 0 handlers for the
            // null device, 1 otherwise.
            EXPECT_EQ(block.handlers.count("log"), c.discards ? 0u : 1u) << c.what;
            out.Write("[INFO] a line");
            out.Flush();
        }
        // What was written reached the output, unless it was dropped.
        char text[64] = {};
        // pread from offset 0 because the write moved the file's offset to its end. The pipe is
        // read through its other end. The null device has nothing to read, so n is 0.
        ssize_t n = c.fd == file_fd       ? ::pread(file_fd, text, sizeof text, 0)
                    : c.fd == pipe_fds[1] ? ::read(pipe_fds[0], text, sizeof text)
                                          : 0;
        if (!c.discards) {
            // The max clamps a -1 read error to an empty string, so a failed read shows up as a
            // mismatch rather than a bad length.
            EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                      "[INFO] a line\n")
                << c.what;
        }
    }
    // Closes both pipe ends, the unlinked file (which removes it) and the null device's
    // descriptor.
    for (int fd : {pipe_fds[0], pipe_fds[1], file_fd, cases[0].fd}) {
        ::close(fd);
    }
}

TEST(ParseReady, AddressAndErrors) {
    struct Case {
        std::string text;
        std::string address;
    };
    // Without an argument the address is ":8181". Bracketed IPv6 literals and host names are kept
    // as written.
    for (const Case& c : std::vector<Case>{{"ready", ":8181"},
                                           {"ready 127.0.0.1:20000", "127.0.0.1:20000"},
                                           {"ready [::1]:8181", "[::1]:8181"},
                                           {"ready localhost:8181", "localhost:8181"}}) {
        ready::Ready_Config config;
        ASSERT_EQ(Parse_Line(c.text, config, ready::Parse_Ready), "") << c.text;
        EXPECT_EQ(config.address, c.address) << c.text;
    }
    // Refused: a bare word with no port, port 99999, and an unbracketed IPv6 address whose port
    // cannot be told apart. Two arguments are also refused, and the count error names the second
    // one, ':2'.
    Expect_Errors<ready::Ready_Config>(
        {
            {"ready nowhere",
             "Corefile:1 - Error during parsing: invalid address for ready: 'nowhere'"},
            {"ready 127.0.0.1:99999",
             "Corefile:1 - Error during parsing: invalid address for ready: '127.0.0.1:99999'"},
            {"ready ::1:8181",
             "Corefile:1 - Error during parsing: invalid address for ready: '::1:8181'"},
            {"ready :1 :2", k_arg_count + " after ':2'"},
            {"ready :8181 {\n x\n}", "Corefile:2 - Error during parsing: unknown property 'x'"},
        },
        ready::Parse_Ready);
}

}  // namespace
}  // namespace velkor::server
