// Entry of the DNS server program: command line, start-up lines, signals.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "io/descriptor_limit.h"
#include "io/lifeline.h"
#include "io/line_writer.h"
#include "io/stop_signal.h"
#include "plugin/registry.h"
#include "serve/server.h"
#include "util/file_text.h"

namespace {

// The largest configuration read.
constexpr std::size_t k_max_config_size = 1024 * 1024;

// VELKOR_SERVER_VERSION is joined to the prefix by literal concatenation at compile time. The line
// is printed by -version and written as the last start-up line.
constexpr std::string_view k_version_line = "Velkor_Consoles_DNS-" VELKOR_SERVER_VERSION;

// Lists the three flags in the layout Go's flag package prints.
void Usage(FILE* to) {
    std::fprintf(to,
                 "Usage of Velkor_Consoles_DNS.coredns:\n"
                 "  -conf string\n"
                 "    \tCorefile to load (default \"Corefile\")\n"
                 "  -quiet\n"
                 "    \tQuiet mode (no initialization output)\n"
                 "  -version\n"
                 "    \tShow version\n");
}

// These defaults hold when a flag is absent; "Corefile" is resolved relative to the working
// directory.
struct Options {
    std::string conf = "Corefile";
    bool quiet = false;
    bool version = false;
};

// Go-style flags: "-conf FILE", "--conf=FILE", "-quiet", "-quiet=true". Returns the exit code
// to end with, or -1 to go on.
int Read_Options(int argc, char** argv, Options& options) {
    // Flags are read left to right, and a later flag overwrites an earlier one, so "-quiet
    // -quiet=false" ends up not quiet.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" or "--", an empty argument, or any argument not starting with '-' ends
        // parsing. The arguments after it are ignored, not rejected.
        if (arg == "-" || arg == "--" || arg.empty() || arg[0] != '-') {
            break;  // Go's flag package stops at the first non-flag
        }
        // One or two dashes are treated the same, so "--conf=x" equals "-conf=x".
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        std::string_view value;
        bool has_value = false;
        // The value is split at the first '=' only, so "-conf=a=b" gives the file "a=b".
        if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        // A boolean flag takes its value only after '=' and never from the next argument, so
        // "-quiet false" sets quiet and then parsing stops at "false".
        auto flag_bool = [&](bool& target) {
            if (!has_value || value == "true" || value == "1" || value == "t" || value == "T" ||
                value == "TRUE" || value == "True") {
                target = true;
                return true;
            }
            if (value == "false" || value == "0" || value == "f" || value == "F" ||
                value == "FALSE" || value == "False") {
                target = false;
                return true;
            }
            std::fprintf(stderr, "invalid boolean value \"%.*s\" for -%.*s\n",
                         static_cast<int>(value.size()), value.data(),
                         static_cast<int>(name.size()), name.data());
            return false;
        };
        // Without '=', -conf takes the next argument even when it starts with '-', so "-conf
        // -quiet" names a file "-quiet".
        if (name == "conf") {
            if (!has_value) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "flag needs an argument: -conf\n");
                    Usage(stderr);
                    return 2;
                }
                value = argv[++i];
            }
            options.conf = std::string(value);
        } else if (name == "quiet") {
            if (!flag_bool(options.quiet)) {
                Usage(stderr);
                return 2;
            }
        } else if (name == "version") {
            if (!flag_bool(options.version)) {
                Usage(stderr);
                return 2;
            }
        } else if (name == "h" || name == "help") {
            // Help goes to standard error yet ends with 0, while every other flag error ends with
            // 2.
            Usage(stderr);
            return 0;
        } else {
            std::fprintf(stderr, "flag provided but not defined: -%.*s\n",
                         static_cast<int>(name.size()), name.data());
            Usage(stderr);
            return 2;
        }
    }
    // -1 tells main to go on.
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int code = Read_Options(argc, argv, options); code >= 0) {
        return code;
    }
    // Checked only after every flag is parsed, so an unknown flag anywhere still ends with 2 even
    // alongside -version.
    if (options.version) {
        std::printf("%.*s\n%s\n", static_cast<int>(k_version_line.size()), k_version_line.data(),
                    velkor::server::System_Name().c_str());
        return 0;
    }

    std::string config;
    // A read failure ends with 1 before any stop handler, lifeline or server exists. The message
    // has the form "open FILE: reason".
    if (std::string error = velkor::server::Read_File_Text(options.conf, config, k_max_config_size);
        !error.empty()) {
        std::fprintf(stderr, "open %s: %s\n", options.conf.c_str(), error.c_str());
        return 1;
    }

    // Stop requests are taken by this thread alone (Wait_For_Stop below).
    velkor::server::Take_Stop_Requests();

    // Every client connection and upstream query holds a descriptor: take all the system
    // grants.
    velkor::server::Raise_Descriptor_Limit();
    // Started by the tool: end with it, even when it is killed (the parent-death signal does
    // not survive a program file with capabilities).
    velkor::server::Watch_Lifeline();

    // Descriptor 1 is standard output; start-up and shutdown lines go there, errors to standard
    // error.
    velkor::server::Line_Writer out(1);
    int exit_code = 0;
    {
        // The block limits the server's lifetime so it is destroyed before the final flush and
        // return.
        velkor::server::Server server(out, velkor::server::Plugins());
        std::optional<std::string> error = server.Configure(config, options.conf);
        // Start runs only when Configure succeeded; an error from either ends with 1.
        if (!error) {
            error = server.Start();
        }
        if (error) {
            // Pending standard output lines go out first, so they keep their order before the
            // error when both streams reach one place.
            out.Flush();
            std::fprintf(stderr, "%s\n", error->c_str());
            exit_code = 1;
        } else {
            // Quiet mode hides only the start-up lines and the version line; the shutdown line is
            // still written.
            if (!options.quiet) {
                for (const std::string& line : server.Startup_Lines()) {
                    out.Write(line);
                }
                out.Write(k_version_line);
            }
            // The main thread blocks here until a stop request and gets its signal name back.
            const std::string request = velkor::server::Wait_For_Stop();
            out.Write("[INFO] " + request + ": Shutting down servers then terminating");
            server.Stop();
        }
    }
    out.Flush();
    return exit_code;
}
