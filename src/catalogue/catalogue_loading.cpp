// Obtaining the rule catalogue from its source or its two fallbacks at start-up.
#include "catalogue/catalogue_loading.h"

#include "catalogue/build_settings.h"
#include "catalogue/cipher.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

constexpr const char* k_end_marker = "#end_velkor";

struct Notice {
    const char* english;
    const char* chinese;
};

constexpr Notice k_primary_failed = {
    "Source data load failed, will use backup source[1] ... Click ok to continue!",
    "源站数据读取失败,将使用备用源[1]...点击确定继续!",
};
constexpr Notice k_first_fallback_failed = {
    "Backup source[1] data load failed, will use backup source[2] ... Click ok to continue!",
    "源站数据[1]读取失败,将使用备用源[2]...点击确定继续!",
};
constexpr Notice k_nothing_usable = {
    "Data loading fails, Please Check Internet or DNS / retry",
    "读取数据失败,请检查本机网络 / DNS是否正常 / 再次重试!",
};

// The fallback notices inform only; the English one carries the error icon.
void Show_Fallback_Notice(const Notice& notice, const std::string& language_code,
                          Message_Box_Service& boxes) {
    const bool chinese = Is_Chinese(language_code);
    boxes.Show(chinese ? notice.chinese : notice.english, "Backup online",
               chinese ? Message_Icon::Information : Message_Icon::Error, Message_Buttons::Ok);
}

// Fetches one source (telling the watch first). Empty when it gave nothing.
std::string Fetch_Source(Page_Fetcher& fetcher, const std::string& enciphered,
                         const std::string& pass_phrase, Catalogue_Source source,
                         const std::function<void()>& process_events, Catalogue_Load_Watch& watch) {
    watch.Trying(source);
    std::string address = Decipher_Hex_Text(enciphered, pass_phrase);
    Fetch_Options options;
    options.body_limit = k_catalogue_body_limit;
    options.cancelled = [&watch] { return watch.Quit_Requested(); };
    return fetcher.Fetch_Page(address, process_events, options);
}

}  // namespace

Catalogue_Addresses Built_In_Catalogue_Addresses() {
    return {VELKOR_BUILD_PRIMARY_SOURCE_HEX, VELKOR_BUILD_FIRST_FALLBACK_HEX,
            VELKOR_BUILD_SECOND_FALLBACK_HEX};
}

Catalogue_Load_Outcome Load_Catalogue(Ini_Text& catalogue, const Catalogue_Addresses& addresses,
                                      const std::string& language_code, Message_Box_Service& boxes,
                                      Page_Fetcher& fetcher, const std::string& pass_phrase,
                                      const std::function<void()>& process_events,
                                      Catalogue_Load_Watch* watch) {
    const std::string& key = pass_phrase.empty() ? Built_In_Pass_Phrase() : pass_phrase;
    Catalogue_Load_Watch unwatched;
    Catalogue_Load_Watch& watching = watch != nullptr ? *watch : unwatched;
    Catalogue_Load_Outcome outcome;
    const auto gave_up = [&watching, &outcome] {
        outcome.quit = watching.Quit_Requested();
        return outcome.quit;
    };

    // Each source in turn while none gave text; the notice before a fallback says which failed.
    struct Attempt {
        Catalogue_Source source;
        const std::string& address;
        const Notice* notice_before;
    };
    const Attempt attempts[] = {
        {Catalogue_Source::Primary, addresses.primary, nullptr},
        {Catalogue_Source::First_Fallback, addresses.first_fallback, &k_primary_failed},
        {Catalogue_Source::Second_Fallback, addresses.second_fallback, &k_first_fallback_failed},
    };
    std::string text;
    for (const Attempt& attempt : attempts) {
        if (attempt.notice_before != nullptr) {
            if (gave_up()) {
                return outcome;
            }
            Show_Fallback_Notice(*attempt.notice_before, language_code, boxes);
        }
        outcome.source = attempt.source;
        text =
            Fetch_Source(fetcher, attempt.address, key, attempt.source, process_events, watching);
        if (!text.empty()) {
            break;
        }
    }
    if (text.empty() && gave_up()) {
        return outcome;
    }
    // Sources serve CR LF, LF alone or old lone CR line ends, in any mix; the catalogue parser
    // splits at CR LF.
    text = Normalise_Crlf(text);
    // A byte order mark, which code page 936 cannot hold, arrives as one "?".
    if (!text.empty() && text.front() == '?') {
        text.erase(0, 1);
    }
    if (text.find(k_end_marker) != std::string::npos) {
        catalogue.Load_Text(text);
        outcome.loaded = true;
        return outcome;
    }
    const bool chinese = Is_Chinese(language_code);
    boxes.Show(chinese ? k_nothing_usable.chinese : k_nothing_usable.english, "Failed",
               Message_Icon::Error, Message_Buttons::Ok);
    outcome.loaded = false;
    return outcome;
}

}  // namespace velkor
