// dns-stub: the test upstream as a program, for benchmarks and trying things by hand.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "dns_stub/dns_stub.h"

namespace {

// Printed on stdout for --help, and on stderr after a missing value or unknown argument; its last
// line tells scripts which output lines to wait for before using the stub.
const char* const k_usage =
    "usage: dns-stub [--address IP] [--port N] [--record \"NAME TTL IN TYPE DATA\"]...\n"
    "                [--wildcard IP] [--mode answer|silent|servfail|nxdomain|refused|"
    "wrong-question]\n"
    "                [--delay MS] [--truncate-udp] [--tls] [--tls-port N] [--tls-name NAME]...\n"
    "                [--ca-out FILE]\n"
    "Serves DNS on UDP and TCP (and DNS over TLS with --tls) until SIGINT or SIGTERM.\n"
    "Prints \"dns ADDRESS:PORT\" (and \"tls ADDRESS:PORT\") once it serves.\n";

// Accepts only a whole unsigned decimal in [0, max]: with max 65535, "53" passes while "", "+53",
// " 53", "53x" and "70000" all fail.
bool Read_Number(std::string_view text, unsigned long max, unsigned long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` with the text's end rejects trailing characters that from_chars would
    // otherwise leave unread.
    return error == std::errc() && end == text.data() + text.size() && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
    using velkor::testing::Stub_Mode;
    velkor::testing::Dns_Stub_Options options;
    std::vector<std::string> records;
    std::vector<std::string> tls_names;
    Stub_Mode mode = Stub_Mode::Answer;
    unsigned long delay_ms = 0;
    bool truncate_udp = false;
    std::string ca_out;

    // Flags apply in order, so a repeated --address, --port or --mode keeps its last value, while
    // --record, --wildcard and --tls-name accumulate.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool has_value = i + 1 < argc;
        std::string_view value = has_value ? argv[i + 1] : "";
        unsigned long number = 0;
        // Consumes the following argument: for "--port 53 --tls", i moves from 1 to 2 here and the
        // loop's increment lands on 3, so "53" is never read as a flag. A flag at the end of argv
        // exits with status 2.
        auto need_value = [&] {
            if (!has_value) {
                std::cerr << "dns-stub: " << arg << " needs a value\n" << k_usage;
                std::exit(2);
            }
            ++i;
        };
        if (arg == "--address") {
            need_value();
            options.address = value;
        } else if (arg == "--port" || arg == "--tls-port") {
            need_value();
            if (!Read_Number(value, 65535, number)) {
                std::cerr << "dns-stub: not a port: " << value << "\n";
                return 2;
            }
            (arg == "--port" ? options.port : options.tls_port) =
                static_cast<std::uint16_t>(number);
        } else if (arg == "--record") {
            need_value();
            records.emplace_back(value);
        } else if (arg == "--wildcard") {
            need_value();
            bool v6 = value.find(':') != std::string_view::npos;
            records.push_back("*. 300 IN " + std::string(v6 ? "AAAA " : "A ") + std::string(value));
        } else if (arg == "--mode") {
            need_value();
            if (value == "answer") {
                mode = Stub_Mode::Answer;
            } else if (value == "silent") {
                mode = Stub_Mode::Silent;
            } else if (value == "servfail") {
                mode = Stub_Mode::Servfail;
            } else if (value == "nxdomain") {
                mode = Stub_Mode::Nxdomain;
            } else if (value == "refused") {
                mode = Stub_Mode::Refused;
            } else if (value == "wrong-question") {
                mode = Stub_Mode::Wrong_Question;
            } else {
                std::cerr << "dns-stub: unknown mode: " << value << "\n";
                return 2;
            }
        } else if (arg == "--delay") {
            need_value();
            // Delays above 600000 ms are rejected like non-numbers.
            if (!Read_Number(value, 600000, delay_ms)) {
                std::cerr << "dns-stub: not a delay in milliseconds: " << value << "\n";
                return 2;
            }
        } else if (arg == "--truncate-udp") {
            truncate_udp = true;
        } else if (arg == "--tls") {
            options.tls = true;
        } else if (arg == "--tls-name") {
            need_value();
            tls_names.emplace_back(value);
        } else if (arg == "--ca-out") {
            need_value();
            ca_out = value;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << k_usage;
            return 0;
        } else {
            std::cerr << "dns-stub: unknown argument: " << arg << "\n" << k_usage;
            return 2;
        }
    }
    // Replaces the default certificate names only when at least one --tls-name was given.
    if (!tls_names.empty()) {
        options.tls_names = tls_names;
    }

    // Block the stop signals before any thread starts so that only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Sockets open here from options; records, mode, delay and truncation can only be applied to a
    // constructed stub, so they follow.
    velkor::testing::Dns_Stub stub(options);
    if (!stub.error().empty()) {
        std::cerr << "dns-stub: " << stub.error() << "\n";
        return 1;
    }
    for (const std::string& record : records) {
        // A record that fails to parse ends the program with status 2 before any endpoint line is
        // printed, so a waiting script never sees one.
        if (!stub.add_record(record)) {
            std::cerr << "dns-stub: not a record: " << record << "\n";
            return 2;
        }
    }
    stub.set_mode(mode);
    stub.set_delay(std::chrono::milliseconds(delay_ms));
    stub.set_truncate_udp(truncate_udp);
    if (!ca_out.empty()) {
        // Written before the endpoint lines, so a client that starts on seeing "dns ..." can
        // already read the CA file.
        std::ofstream out(ca_out, std::ios::binary | std::ios::trunc);
        out << stub.ca_pem();
        if (!out) {
            std::cerr << "dns-stub: cannot write " << ca_out << "\n";
            return 1;
        }
    }
    std::cout << "dns " << stub.endpoint() << "\n";
    if (options.tls) {
        std::cout << "tls " << stub.tls_endpoint() << "\n";
    }
    // Flushes because stdout is often a pipe, where buffered text would otherwise sit unseen while
    // the process blocks in sigwait.
    std::cout.flush();

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; returning then runs the stub's destructor.
    sigwait(&stop_signals, &received);
    return 0;
}
