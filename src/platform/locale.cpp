// POSIX locale names mapped to Windows locale identifiers (the system-neutral half).
#include "platform/locale.h"

#include <array>
#include <cstdlib>

namespace velkor {
namespace {

// One row of the lookup table: a POSIX language_TERRITORY name and its Windows locale identifier.
struct Locale_Id {
    std::string_view name;  // language_TERRITORY
    std::uint32_t lcid;
};

// The first row of each language is the one a name without a territory falls back to.
constexpr std::array<Locale_Id, 61> k_locales{{
    {"zh_CN", 2052}, {"zh_TW", 1028},  {"zh_HK", 3076},  {"zh_SG", 4100},  {"zh_MO", 5124},
    {"en_US", 1033}, {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},
    {"en_IE", 6153}, {"en_ZA", 7177},  {"en_PH", 13321}, {"en_IN", 16393}, {"en_SG", 18441},
    {"ja_JP", 1041}, {"ko_KR", 1042},  {"de_DE", 1031},  {"de_CH", 2055},  {"de_AT", 3079},
    {"fr_FR", 1036}, {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"es_ES", 3082},
    {"es_MX", 2058}, {"es_AR", 11274}, {"it_IT", 1040},  {"pt_BR", 1046},  {"pt_PT", 2070},
    {"ru_RU", 1049}, {"uk_UA", 1058},  {"nl_NL", 1043},  {"nl_BE", 2067},  {"sv_SE", 1053},
    {"da_DK", 1030}, {"nb_NO", 1044},  {"fi_FI", 1035},  {"pl_PL", 1045},  {"cs_CZ", 1029},
    {"sk_SK", 1051}, {"hu_HU", 1038},  {"ro_RO", 1048},  {"bg_BG", 1026},  {"hr_HR", 1050},
    {"sl_SI", 1060}, {"sr_RS", 9242},  {"el_GR", 1032},  {"tr_TR", 1055},  {"he_IL", 1037},
    {"ar_SA", 1025}, {"ar_EG", 3073},  {"fa_IR", 1065},  {"hi_IN", 1081},  {"th_TH", 1054},
    {"vi_VN", 1066}, {"id_ID", 1057},  {"ms_MY", 1086},  {"fil_PH", 1124}, {"lt_LT", 1063},
    {"lv_LV", 1062},
}};

constexpr std::uint32_t k_english_united_states = 1033;

}  // namespace

std::uint32_t Lcid_From_Posix_Locale(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    std::string_view language = name.substr(0, name.find('_'));
    // "C.UTF-8" has already been cut to "C", so it also gives English (United States).
    if (language.empty() || language == "C" || language == "POSIX") {
        return k_english_united_states;
    }
    // An exact language and territory match wins before any fallback.
    for (const Locale_Id& entry : k_locales) {
        if (entry.name == name) {
            return entry.lcid;
        }
    }
    // The first row of the same language is taken: "de" or "de_LU" gives 1031 (de_DE), and "pt"
    // gives 1046 because pt_BR comes before pt_PT.
    for (const Locale_Id& entry : k_locales) {
        if (entry.name.substr(0, entry.name.find('_')) == language) {
            return entry.lcid;
        }
    }
    // Reached for a language the table has no row for, such as "xx_YY".
    return k_english_united_states;
}

std::string Posix_Messages_Locale(const std::function<const char*(const char*)>& read_variable) {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // Without a reader the process environment is read. An empty value counts as unset, so
        // LC_ALL="" with LANG="fr_FR" gives "fr_FR".
        const char* value = read_variable ? read_variable(variable) : std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    // Lcid_From_Posix_Locale maps this to 1033.
    return "C";
}

}  // namespace velkor
