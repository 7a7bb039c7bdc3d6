// The DNS service without the window ("velkor-consoles-dns --serve"), for a user service that
// keeps the consoles served after logout and from boot: the user's settings and active rules,
// the same supervisor, server configuration, checks, watchdog and background re-checks as the
// window, and what the window's boxes and tips line would show written as lines (the journal
// under systemd), until SIGTERM or SIGINT ends the server and the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_loading.h"
#include "dns/server_config.h"
#include "platform/run_directory.h"

namespace velkor {

// The command-line option of the service without the window.
inline constexpr std::string_view k_serve_option = "--serve";

// How the service without the window ends: its exit status. The user unit restarts it after
// Failed only: the other ends need the user first.
enum class Headless_Exit : int {
    Stopped = 0,          // served until asked to stop; its server has ended
    Failed = 1,           // it could not serve (no catalogue, no network yet, port 53 taken,
                          // the server did not start) or its server ended: worth a later try
    Usage = 2,            // arguments the tool does not take
    Already_Running = 3,  // the user's DNS service already runs (the window's, or another)
    Not_Configured = 4,   // no settings file, no listen address or resolver chosen, no active
                          // rules, or a damaged active rules file
};

// What the command line asks for.
enum class Program_Road { Window, Serve, Usage };
// `arguments` without the program name. Any use of --serve asks for the service, and then it
// must stand alone; everything else is the window's (the toolkit takes its own options).
Program_Road Road_From_Arguments(const std::vector<std::string>& arguments);
// The line that says how the service is started, for a wrong command line.
std::string Usage_Line();

struct Headless_Setup {
    // The files folder is read as it is: nothing is made on disk before the service starts.
    Tool_Folders folders;
    // Where the user's service mark lies (Service_Mark_Directory).
    std::filesystem::path mark_directory;
    std::string program_name = k_dns_server_program;
    Catalogue_Addresses sources;
    std::string pass_phrase;  // "" for the built-in one
    std::uint32_t system_lcid = 1033;
    // Receives each line it says, without a line end; standard error when empty.
    std::function<void(std::string_view line)> write_line;
    // Receives the server's own output while DEBUG=1; standard error when empty.
    std::function<void(std::string_view bytes)> write_output;
};

// Serves until SIGTERM or SIGINT (or the server's end) and says how it ended. Every way it can
// fail before serving is one line and leaves every file as it found it.
Headless_Exit Run_Headless_Service(const Headless_Setup& setup);

// The setup the installed tool serves with: its run directory and files folder as they are, the
// user's service mark, this build's catalogue sources and the system's language.
Headless_Setup This_Build_Headless_Setup();

}  // namespace velkor
