// Obtaining the rule catalogue from its source or its two fallbacks at start-up.
#include "catalogue/catalogue_loading.h"

#include "catalogue/build_settings.h"
#include "catalogue/cipher.h"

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
    const bool chinese = language_code == "SC";
    boxes.Show(chinese ? notice.chinese : notice.english, "Backup online",
               chinese ? Message_Icon::Information : Message_Icon::Error, Message_Buttons::Ok);
}

// Sources serve CR LF, LF alone or old lone CR line ends, in any mix; the catalogue parser
// splits at CR LF, so every line end becomes one CR LF whichever source served the text.
void Normalise_Line_Ends(std::string& text) {
    std::string normalised;
    normalised.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            normalised += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalised.push_back(c);
        }
    }
    text = std::move(normalised);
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

    outcome.source = Catalogue_Source::Primary;
    std::string text =
        Fetch_Source(fetcher, addresses.primary, key, outcome.source, process_events, watching);
    if (text.empty()) {
        if (gave_up()) {
            return outcome;
        }
        Show_Fallback_Notice(k_primary_failed, language_code, boxes);
        outcome.source = Catalogue_Source::First_Fallback;
        text = Fetch_Source(fetcher, addresses.first_fallback, key, outcome.source, process_events,
                            watching);
    }
    if (text.empty()) {
        if (gave_up()) {
            return outcome;
        }
        Show_Fallback_Notice(k_first_fallback_failed, language_code, boxes);
        outcome.source = Catalogue_Source::Second_Fallback;
        text = Fetch_Source(fetcher, addresses.second_fallback, key, outcome.source, process_events,
                            watching);
    }
    if (text.empty() && gave_up()) {
        return outcome;
    }
    Normalise_Line_Ends(text);
    // A byte order mark, which code page 936 cannot hold, arrives as one "?".
    if (!text.empty() && text.front() == '?') {
        text.erase(0, 1);
    }
    if (text.find(k_end_marker) != std::string::npos) {
        catalogue.Load_Text(text);
        outcome.loaded = true;
        return outcome;
    }
    const bool chinese = language_code == "SC";
    boxes.Show(chinese ? k_nothing_usable.chinese : k_nothing_usable.english, "Failed",
               Message_Icon::Error, Message_Buttons::Ok);
    outcome.loaded = false;
    return outcome;
}

}  // namespace velkor
