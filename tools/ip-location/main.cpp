// ip-location: reads addresses, one per line, and prints each with its location from the database.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "measure/ip_database_lookup.h"
#include "platform/message_box.h"

namespace {

constexpr std::string_view k_usage =
    "usage: ip-location [--database PATH] < addresses\n"
    "Prints \"address<TAB>location\" for each line of standard input. The database defaults to\n"
    "velkor_IP.dat in the current directory.\n";

// A terminal has no boxes: the text goes to standard error.
class Stderr_Message_Box final : public velkor::Message_Box_Service {
  public:
    // Every database message goes to standard error. Caption, icon and buttons are ignored, and
    // the answer is always Ok.
    velkor::Message_Answer Show(const std::string& text, const std::string&, velkor::Message_Icon,
                                velkor::Message_Buttons) override {
        std::fprintf(stderr, "ip-location: %s\n", text.c_str());
        return velkor::Message_Answer::Ok;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The default is a bare file name, so it is resolved against the current directory.
    std::string database(velkor::k_ip_database_file_name);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--database" && i + 1 < argc) {
            database = argv[++i];
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(k_usage.data(), stdout);
            return 0;
        } else {
            std::fputs(k_usage.data(), stderr);
            return 2;
        }
    }

    Stderr_Message_Box message_box;
    velkor::Ip_Location_Database locations(message_box, database);
    // Full buffering in 64 KiB blocks. The buffer is static because it must outlive main, since
    // exit flushes stdout after main returns.
    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    int status = 0;
    // POSIX getline grows line as needed and returns -1 at end of input or on error.
    while ((length = getline(&line, &capacity, stdin)) >= 0) {
        std::string_view address(line, static_cast<std::size_t>(length));
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) {
            address.remove_suffix(1);
        }
        const velkor::Ip_Location_Result result = locations.Lookup_Ip_Location(address);
        // When the lookup asks to end the program, reading stops with status 1. Lines already
        // printed are still flushed below.
        if (result.end_program) {
            status = 1;
            break;
        }
        std::fwrite(address.data(), 1, address.size(), stdout);
        std::fputc('\t', stdout);
        std::fwrite(result.location.data(), 1, result.location.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::free(line);
    // With full buffering, write errors may only surface at this flush, so it is checked.
    if (std::fflush(stdout) != 0) {
        std::perror("ip-location: standard output");
        return 1;
    }
    return status;
}
