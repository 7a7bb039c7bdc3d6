// Fuzzes configuration reading: tokens, server blocks and every directive's setup.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/line_writer.h"
#include "plugin/registry.h"
#include "serve/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once and shared by every input; it writes to the null device, so the writer drops the
    // configuration's warnings.
    static velkor::server::Line_Writer out(open("/dev/null", O_WRONLY | O_CLOEXEC));
    velkor::server::Server server(out, velkor::server::Plugins(), 1);
    // The raw input is read as configuration text and the result is ignored: only crashes count.
    server.Configure(std::string_view(reinterpret_cast<const char*>(data), size), "Corefile");
    return 0;
}
