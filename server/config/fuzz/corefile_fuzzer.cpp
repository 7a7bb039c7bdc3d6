// Fuzzes configuration reading: tokens, server blocks and every directive's setup.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/serve/line_writer.h"
#include "server/serve/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static velkor::server::Line_Writer out(open("/dev/null", O_WRONLY | O_CLOEXEC));
    velkor::server::Server server(out, 1);
    server.Configure(std::string_view(reinterpret_cast<const char*>(data), size), "Corefile");
    return 0;
}
