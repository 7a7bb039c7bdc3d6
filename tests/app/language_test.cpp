// Language choice: POSIX locale names to locale identifiers, the variables' order, and the
// identifier to the interface language.
#include <gtest/gtest.h>

#include <map>

#include "app/language.h"
#include "platform/locale.h"

namespace velkor {
namespace {

// Each locale name goes through Lcid_From_Posix_Locale, and that identifier then goes through
// Language_Code_For_Lcid. Only 2052 gives "SC": Chinese for Taiwan (1028) and Hong Kong (3076)
// stay "EN". The codeset and "@" suffix do not change the result. "C", "POSIX", an empty name and
// unknown "xx_YY" all give 1033. "zh" with no territory still gives 2052.
TEST(Language, LocaleNamesMapToIdentifiersAndLanguages) {
    struct Case {
        const char* locale;
        std::uint32_t lcid;
        const char* language;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", 2052, "SC"},
        {"zh_CN", 2052, "SC"},
        {"zh_CN.GB18030", 2052, "SC"},
        {"zh_TW.UTF-8", 1028, "EN"},
        {"zh_HK.UTF-8", 3076, "EN"},
        {"ja_JP.UTF-8", 1041, "EN"},
        {"en_US.UTF-8", 1033, "EN"},
        {"en_GB", 2057, "EN"},
        {"de_DE@euro", 1031, "EN"},
        {"C", 1033, "EN"},
        {"C.UTF-8", 1033, "EN"},
        {"POSIX", 1033, "EN"},
        {"", 1033, "EN"},
        {"xx_YY", 1033, "EN"},
        {"fr_LU.UTF-8", 1036, "EN"},
        {"zh.UTF-8", 2052, "SC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(Lcid_From_Posix_Locale(c.locale), c.lcid);
        EXPECT_EQ(Language_Code_For_Lcid(Lcid_From_Posix_Locale(c.locale)), c.language);
    }
}

// The variables are read in the order LC_ALL, LC_MESSAGES, LANG, and the first one set and
// non-empty wins. An empty LC_ALL is passed over, and no variables at all give "C".
TEST(Language, MessagesLocaleTakesTheFirstSetVariable) {
    using Variables = std::map<std::string, std::string>;
    struct Case {
        Variables variables;
        const char* expected;
    };
    const Case cases[] = {
        {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US"}},
         "ja_JP.UTF-8"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US"}}, "zh_CN.UTF-8"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh_CN.UTF-8"},
        {{}, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A name absent from the map reads as nullptr, as for an unset environment variable. The
        // returned c_str stays valid because c.variables outlives the call.
        auto read = [&](const char* name) -> const char* {
            auto found = c.variables.find(name);
            return found == c.variables.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(Posix_Messages_Locale(read), c.expected);
    }
}

}  // namespace
}  // namespace velkor
