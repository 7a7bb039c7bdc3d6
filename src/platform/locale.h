// The system's default locale as a Windows locale identifier (the tool's language is chosen from
// it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velkor {

// The locale identifier of a POSIX locale name such as "zh_CN.UTF-8" or "ja_JP@euro": its
// language and territory looked up in a table of common locales; 1033 (English, United States)
// for "C", "POSIX", an empty name or a locale the table does not hold.
std::uint32_t Lcid_From_Posix_Locale(std::string_view name);

// The name of the locale the messages are shown in: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty, read through `read_variable`; "C" when none is.
std::string Posix_Messages_Locale(
    const std::function<const char*(const char*)>& read_variable = nullptr);

// The locale identifier of the user's interface language: on Linux the running process's
// messages locale, on Windows the user's interface language (GetUserDefaultUILanguage).
std::uint32_t System_Default_Lcid();

}  // namespace velkor
