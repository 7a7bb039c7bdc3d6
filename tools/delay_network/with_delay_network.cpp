// with-delay-network: runs a command in a private network namespace holding a delay network
// whose hosts are read from a file, for comparing measurements of several programs (the Windows
// build under Wine among them) on the same candidates. Needs root.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "delay_network/delay_network.h"
#include "delay_network/network_namespace.h"

// The environment handed to posix_spawnp below, so the command gets this process's environment
// unchanged.
extern char** environ;

namespace {

constexpr std::string_view k_usage =
    "usage: with-delay-network --hosts FILE [--record RECORD] -- COMMAND [ARGUMENT...]\n"
    "FILE has one host a line: \"ADDRESS DELAY_MS [JITTER_MS LOSS_PERCENT]\" (10.12.0.0/16 or\n"
    "fd12::/64), port 80 open; \"ADDRESS silent\" for a host that never answers. Runs COMMAND\n"
    "in the namespace and exits with its status. RECORD then gets what the network did with\n"
    "every probe, in the order each host got them: \"ADDRESS tcp|icmp HELD_US\" (from reading\n"
    "the probe to writing its answer) or \"ADDRESS tcp|icmp lost\".\n";

// Prints the usage text to standard error and gives 2, the exit status for any malformed command
// line.
int Usage() {
    std::fputs(k_usage.data(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor::delay_network;
    std::string hosts_file;
    std::string record_file;
    // Stays -1 until "--" is seen, and the check after the loop treats that as a usage error.
    // Otherwise it is the argv index of the command, and argv from there on, null-terminated,
    // becomes the command's own argv.
    int command_at = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // A flag needs a word after it. A trailing "--hosts" or "--record" falls through to Usage,
        // and so does "--" with nothing after it.
        if (flag == "--hosts" && i + 1 < argc) {
            hosts_file = argv[++i];
        } else if (flag == "--record" && i + 1 < argc) {
            record_file = argv[++i];
        } else if (flag == "--" && i + 1 < argc) {
            command_at = i + 1;
            break;
        } else {
            return Usage();
        }
    }
    // Opened before entering the namespace, so a missing or unreadable hosts file is reported as a
    // usage error rather than after network setup.
    std::ifstream hosts(hosts_file);
    if (hosts_file.empty() || command_at < 0 || !hosts) {
        return Usage();
    }
    const std::string why = Enter_Private_Namespace();
    if (!why.empty()) {
        std::fprintf(stderr, "with-delay-network: %s\n", why.c_str());
        return 77;
    }
    // Constructed only after Enter_Private_Namespace has moved this thread, and the command is
    // spawned from the same thread, so both share that namespace.
    Delay_Network network;
    if (!network.error().empty()) {
        std::fprintf(stderr, "with-delay-network: %s\n", network.error().c_str());
        return 1;
    }
    std::vector<std::string> addresses;
    int line_number = 0;
    for (std::string line; std::getline(hosts, line);) {
        ++line_number;
        std::istringstream fields(line);
        std::string address;
        std::string delay;
        // Blank or whitespace-only lines are skipped but still counted, so error messages give the
        // file's real line number.
        if (!(fields >> address)) {
            continue;
        }
        Host_Setting setting;
        setting.open_ports = {80};
        if (fields >> delay && delay == "silent") {
            setting.silent = true;
        } else {
            try {
                setting.delay_ms = std::stoi(delay);
            } catch (const std::exception&) {
                std::fprintf(stderr, "with-delay-network: %s:%d: no delay\n", hosts_file.c_str(),
                             line_number);
                return 2;
            }
            // Jitter and loss are optional trailing fields after the delay.
            fields >> setting.jitter_ms >> setting.loss_percent;
        }
        network.Add_Host(address, setting);
        // Addresses are kept in file order, so the record lists hosts in that order, and a
        // duplicated line is listed twice.
        addresses.push_back(address);
    }
    pid_t child = 0;
    // posix_spawnp searches PATH for the command. Any spawn failure maps to 127.
    if (posix_spawnp(&child, argv[command_at], nullptr, nullptr, argv + command_at, environ) != 0) {
        std::fprintf(stderr, "with-delay-network: cannot run %s\n", argv[command_at]);
        return 127;
    }
    int status = 0;
    // Retries until waitpid reports the child, for example after a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!record_file.empty()) {
        // Written only after the command has exited, so every probe it caused is included. For
        // each host, the TCP probes come first and then the ICMP ones.
        std::ofstream record(record_file);
        for (const std::string& address : addresses) {
            for (const bool echo : {false, true}) {
                for (const Probe_Record& probe : network.Probes_To(address, echo)) {
                    record << address << (echo ? " icmp " : " tcp ");
                    if (probe.lost) {
                        record << "lost\n";
                    } else {
                        record << probe.held.count() << "\n";
                    }
                }
            }
        }
        // A single check after all writes catches both a failed open and any failed write.
        if (!record) {
            std::fprintf(stderr, "with-delay-network: cannot write %s\n", record_file.c_str());
            return 1;
        }
    }
    // Mirrors the child's fate: its exit code, or 128 plus the signal number, so signal 9 gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
