// The start-up sequence: language, one copy only, companion files, catalogue, texts,
// announcement, country table, caption, banner, hint rows and window height.
#include "app/start_up_sequence.h"

#include <system_error>

#include "app/apply_interface_texts.h"
#include "app/country_table.h"
#include "app/interface_text.h"
#include "app/language.h"
#include "catalogue/cipher.h"
#include "platform/run_directory.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// Has_Companion_File looks for these in the run directory and is satisfied by any one of them, so
// the start-up message naming all four appears only when none is there.
const char* const k_companion_files[] = {
    "\\velkor_IP.dat",
    "\\Velkor_Consoles_DNS.coredns",
    "\\libcurl.dll",
    "\\gzip.dll",
};

// Fails when the mark (prefix plus instance name) is already held. The user is then told, under a
// fixed Chinese title, the running copy is asked to come forward, and the caller ends the
// sequence.
bool Claim_Single_Instance(const App_State& state, Start_Up_Services& services) {
    if (services.single_instance.Claim(std::string(k_instance_mark_prefix) + k_instance_name)) {
        return true;
    }
    services.boxes.Show(
        By_Language(state.language_code, "The program is already running", "程序已在运行中"),
        "提示", Message_Icon::Information, Message_Buttons::Ok);
    services.single_instance.Ask_Running_Copy_To_Restore();
    return false;
}

// Needs the loaded catalogue. It reads the Announcement section under the interface language code,
// passes it through Backslash_N_To_Crlf, and heads it with the current-version text and the
// version label.
void Show_Announcement(App_State& state, Start_Up_Services& services) {
    std::string announcement =
        Backslash_N_To_Crlf(state.catalogue.Get_Value("Announcement", state.language_code));
    std::string text =
        state.held_texts.current_version + ": V" + state.version_label + "\r\n\r\n" + announcement;
    services.boxes.Show(text, By_Language(state.language_code, "Announcement", "公告信息"),
                        Message_Icon::Information, Message_Buttons::Ok);
}

// False when the user gave up while the picture was fetched.
bool Show_Banner(App_State& state, const Start_Up_Settings& settings, Start_Up_Services& services) {
    // The choice depends on the catalogue, the source it came from and the weekday of the clock's
    // current time.
    std::optional<Banner_Ad> chosen =
        Choose_Banner_Ad(state.catalogue, state.catalogue_source,
                         Weekday_Piece(services.clock.Now()), settings.pass_phrase);
    if (chosen) {
        state.banner_ad = std::move(*chosen);
        Banner_Ad& banner = state.banner_ad;
        // An ad id of "null" means there is no picture to fetch, and the banner then gets the
        // default click address below.
        if (banner.ad_id != "null") {
            std::string address = banner.image_url;
            Fetch_Options options;
            options.body_limit = k_banner_body_limit;
            // Without a watch, the fetch cannot be cancelled and nothing reports the wait.
            if (Start_Up_Watch* watch = services.watch) {
                watch->Fetching_Banner();
                options.cancelled = [watch] { return watch->Quit_Requested(); };
            }
            banner.image = services.fetcher.Fetch_Bytes(address, options);
            // Quit is checked after the fetch returns, so a quit during it ends the sequence with
            // Quit before the picture control is shown.
            if (services.watch != nullptr && services.watch->Quit_Requested()) {
                return false;
            }
            // The control is made visible even when the bytes are then rejected.
            services.view.Set_Visible(Control::IMG_1, true);
            // No bytes are no picture, even when the catalogue announces a size of 0.
            if (!banner.image.empty() &&
                banner.image.size() == static_cast<std::size_t>(banner.image_size) &&
                services.view.Set_Picture(Control::IMG_1, banner.image)) {
                // Reached only when the bytes are non-empty, their count equals the announced
                // image_size and the view accepts them. For example, 4096 announced with 4000
                // received falls through to the default click address.
                return true;
            }
        }
    }
    // Every path that shows no picture (no chosen banner, a "null" id or rejected bytes) ends
    // here, and it overwrites click_url so that a click opens the deciphered default address.
    state.banner_ad.click_url = Decipher_Hex_Text(settings.default_click_hex, settings.pass_phrase);
    return true;
}

// English texts are used only for exactly the English code, and Chinese texts for codes Is_Chinese
// accepts. Any other code leaves the single "loading!" row and the column title as they were.
void Show_Hint_Rows(const App_State& state, Main_Window_View& view) {
    int first = view.Add_Row(Control::Listbox_2, "loading!");
    if (state.language_code == k_language_english) {
        view.Set_Cell(Control::Listbox_2, first, 0, "Right click on any location or");
        view.Add_Row(Control::Listbox_2, "click the lower left icon to begin!");
        view.Set_Column_Title(Control::hosts_list, 0,
                              "Rules currently in active - double click to delete");
    } else if (Is_Chinese(state.language_code)) {
        view.Set_Cell(Control::Listbox_2, first, 0, "右击任意位置/点击左下角图标开始!");
        view.Set_Column_Title(Control::hosts_list, 0, "当前已生效规则 - 双击可删除");
    }
}

}  // namespace

// The final return is reached only for a value outside the three listed sources.
Start_Up_Stage Stage_Of(Catalogue_Source source) {
    switch (source) {
        case Catalogue_Source::Primary:
            return Start_Up_Stage::Primary_Source;
        case Catalogue_Source::First_Fallback:
            return Start_Up_Stage::First_Fallback;
        case Catalogue_Source::Second_Fallback:
            return Start_Up_Stage::Second_Fallback;
    }
    return Start_Up_Stage::Primary_Source;
}

std::string Start_Up_Stage_Text(const std::string& language_code, Start_Up_Stage stage) {
    switch (stage) {
        case Start_Up_Stage::Starting:
            return By_Language(language_code, "Starting...", "正在启动...");
        case Start_Up_Stage::Primary_Source:
            return By_Language(language_code, "Loading the rules from the source...",
                               "正在从源站读取规则数据...");
        case Start_Up_Stage::First_Fallback:
            return By_Language(language_code, "Loading the rules from backup source[1]...",
                               "正在从备用源[1]读取规则数据...");
        case Start_Up_Stage::Second_Fallback:
            return By_Language(language_code, "Loading the rules from backup source[2]...",
                               "正在从备用源[2]读取规则数据...");
        case Start_Up_Stage::Preparing_Window:
            return By_Language(language_code, "Preparing the window...", "正在准备窗口...");
        case Start_Up_Stage::Banner:
            return By_Language(language_code, "Loading the banner...", "正在读取横幅广告...");
        case Start_Up_Stage::Quitting:
            return By_Language(language_code, "Quitting...", "正在退出...");
    }
    return {};
}

std::string Start_Up_Quit_Text(const std::string& language_code) {
    return By_Language(language_code, "Quit", "退出");
}

// Each CR LF row is cut at its first '|': "a|b|c" gives column 0 "a" and column 1 "b|c". A row
// without a bar gets an empty column 1.
void Fill_Country_Table(Main_Window_View& view) {
    for (std::string_view row : Split_Views(Country_Table(), "\r\n")) {
        const std::size_t bar = row.find('|');
        int index = view.Add_Row(Control::Listbox_3, std::string(row.substr(0, bar)));
        view.Set_Cell(
            Control::Listbox_3, index, 1,
            bar == std::string_view::npos ? std::string() : std::string(row.substr(bar + 1)));
    }
}

std::string Window_Caption(const std::string& language_code, const std::string& checking_mode,
                           const std::string& version_label) {
    std::string caption = By_Language(
        language_code, "Velkor Vururure DNS - Checking Mode: ", "Velkor Vururure DNS - 测速模式: ");
    return caption + checking_mode + " - Ver." + version_label;
}

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool Has_Companion_File(const std::filesystem::path& run_directory) {
    for (const char* name : k_companion_files) {
        std::error_code error;
        if (std::filesystem::exists(Run_File(run_directory, name), error)) {
            return true;
        }
    }
    return false;
}

Start_Up_End Run_Start_Up_Sequence(App_State& state, const Start_Up_Settings& settings,
                                   Start_Up_Services& services) {
    Main_Window_View& view = services.view;

    // The language is set first because every message that follows, the single-instance one
    // included, is worded by it.
    state.language_code = Language_Code_For_Lcid(settings.system_lcid);
    // This check comes before the companion-file check and any fetch, so a second copy does no
    // network work.
    if (!Claim_Single_Instance(state, services)) {
        return Start_Up_End::Another_Copy_Running;
    }
    // The socket library needs no start here, and the echo warm-up only primed a Windows DLL.
    state.checking_mode = "TCP";
    // These defaults are set before the caption below, which shows checking_mode and
    // version_label.
    state.version_label = k_version_label;
    state.current_rule.port = 80;
    state.ssl_check_switch = true;
    view.Apply_Icon_Buttons();

    // The companion files are sought in the run directory, whereas the hosts file used below lies
    // in the tool's files folder.
    if (!Has_Companion_File(settings.folders.run_directory)) {
        services.boxes.Show(
            By_Language(state.language_code,
                        "Dependency file( velkor_IP.dat / Velkor_Consoles_DNS.coredns / "
                        "libcurl.dll / gzip.dll ) does not exist\r\n\r\nPlease do not contain "
                        "any non-English / non-numeric characters (folder path)",
                        "相关文件:( velkor_IP.dat / Velkor_Consoles_DNS.coredns / libcurl.dll / "
                        "gzip.dll ) 不存在 (若在压缩包内直接运行请解压后再运行!)"),
            "Failed", Message_Icon::Error, Message_Buttons::Ok);
        return Start_Up_End::No_Companion_File;
    }

    Catalogue_Load_Outcome loaded = Load_Catalogue(
        state.catalogue, settings.sources, state.language_code, services.boxes, services.fetcher,
        settings.pass_phrase, services.process_events, services.watch);
    // Quit is tested first so that a give-up ends as Quit, whatever loaded holds; the loader has
    // already shown any message.
    if (loaded.quit) {
        return Start_Up_End::Quit;
    }
    if (!loaded.loaded) {
        return Start_Up_End::No_Catalogue;
    }
    state.catalogue_source = loaded.source;
    if (services.watch != nullptr) {
        services.watch->Preparing_Window();
    }

    Apply_Interface_Texts(state, view);
    services.later_steps.Build_Popup_Menu();
    Show_Announcement(state, services);
    Fill_Country_Table(view);
    view.Set_Window_Caption(
        Window_Caption(state.language_code, state.checking_mode, state.version_label));
    // A false answer means the user gave up during the picture fetch, and the remaining steps are
    // skipped.
    if (!Show_Banner(state, settings, services)) {
        return Start_Up_End::Quit;
    }
    Show_Hint_Rows(state, view);
    services.later_steps.Fill_Address_Lists();
    services.later_steps.Restore_Saved_Positions();
    // The height comes from the hosts file in the tool's files folder, not in the run directory.
    view.Set_Window_Height(
        Window_Height_For_Hosts_File(Run_File(settings.folders.Files(), k_hosts_file_name)));
    return Start_Up_End::Running;
}

}  // namespace velkor
