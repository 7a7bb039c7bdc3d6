// Fuzzes the forward-target check: catalogue text it accepts must reformat into a forward line
// whose option block cannot leave the directive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dns/forward_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!velkor::Forward_Target_Problem(text).empty()) {
        return 0;
    }
    std::string reformatted = velkor::Reformat_Forward_Target(text);
    // An accepted target opens at most one block and closes it last: after its "}" line end
    // come only blanks, so nothing of the text can stand on a line of its own after it.
    std::size_t open = reformatted.find('{');
    if (open != std::string::npos) {
        std::size_t close = reformatted.find('}');
        if (reformatted.find('{', open + 1) != std::string::npos || close == std::string::npos ||
            reformatted.find('}', close + 1) != std::string::npos ||
            reformatted.compare(close, 3, "}\r\n") != 0 ||
            reformatted.find_first_not_of(" \t", close + 3) != std::string::npos) {
            std::abort();
        }
    }
    if (reformatted.find('#') != std::string::npos || reformatted.find('"') != std::string::npos) {
        std::abort();
    }
    return 0;
}
