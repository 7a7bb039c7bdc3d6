// Feeds arbitrary text to the forward directive reader and to the upstream address reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/dispenser.h"
#include "config/token.h"
#include "plugin/forward/setup.h"
#include "plugin/forward/target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    velkor::server::forward::Parse_Target(text);
    velkor::server::Dispenser tokens(velkor::server::Tokenize(text, "Corefile"));
    velkor::server::forward::Forward_Config config;
    velkor::server::forward::Parse_Forward(tokens, config);
    return 0;
}
