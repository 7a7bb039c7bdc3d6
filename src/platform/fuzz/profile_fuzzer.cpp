// Fuzzes the profile file parser: bytes survive a round trip, and a merged pair reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    velkor::Profile_Text text(bytes);
    Require(text.Bytes() == bytes);

    // Names taken from the input's first bytes, so that they sometimes meet existing lines.
    std::string section = bytes.substr(0, std::min<std::size_t>(size, 3));
    std::string key = size > 3 ? bytes.substr(3, 2) : "k";
    if (text.Set(section, key, "value")) {
        Require(text.Find(section, key) == "value");
        velkor::Profile_Text again(text.Bytes());
        Require(again.Find(section, key) == "value");
        Require(again.Bytes() == text.Bytes());
    }
    if (text.Set("Velkor", "Listen_IP", "2")) {
        Require(velkor::Profile_Text(text.Bytes()).Find("velkor", "listen_ip") == "2");
    }
    return 0;
}
