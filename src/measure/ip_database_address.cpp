// Address texts to the 32-bit numbers the IP location database is searched by.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "measure/ip_database.h"
#include "platform/name_resolution.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// The low 8 bits of the leading decimal number of `text` (blanks, then an optional sign, then
// digits); 0 when there is none. 10^8 is a multiple of 256, so only the last eight digits of
// the run decide the low byte: reading just those keeps any number of digits exact.
std::uint32_t Low_Byte_Of_Leading_Number(std::string_view text) {
    text = Trim_Leading_Blanks(text);
    const std::size_t sign = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
    std::size_t run = sign;
    while (run < text.size() && text[run] >= '0' && text[run] <= '9') {
        ++run;
    }
    constexpr std::size_t k_deciding_digits = 8;
    const std::size_t taken = std::min(run - sign, k_deciding_digits);
    std::string last_digits(text.substr(0, sign));
    last_digits += text.substr(run - taken, taken);
    return static_cast<std::uint32_t>(Leading_Number(last_digits)) & 0xFF;
}

}  // namespace

std::uint32_t Ip_Text_To_Number(std::string_view address) {
    const std::vector<std::string_view> parts = Split_Views(address, ".");
    if (parts.size() == 4) {
        std::uint32_t number = 0;
        for (std::string_view part : parts) {
            number = (number << 8) | Low_Byte_Of_Leading_Number(part);
        }
        return number;
    }
    std::optional<std::array<std::uint8_t, 4>> resolved = Resolve_First_Ipv4(address);
    if (!resolved) {
        return 0;
    }
    return (std::uint32_t{(*resolved)[0]} << 24) | (std::uint32_t{(*resolved)[1]} << 16) |
           (std::uint32_t{(*resolved)[2]} << 8) | std::uint32_t{(*resolved)[3]};
}

}  // namespace velkor
