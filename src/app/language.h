// The interface language, chosen once from the system locale.
#pragma once

#include <cstdint>
#include <string>

namespace velkor {

// "SC" for the locale identifier 2052 (Chinese, PRC), "EN" for every other.
std::string Language_Code_For_Lcid(std::uint32_t lcid);

}  // namespace velkor
