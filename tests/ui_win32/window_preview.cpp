// Shows the Windows main window as a user meets it, for screenshots: the interface texts of a
// catalogue in English or Chinese, a rule's candidates measured, the address lists, and
// (Chinese) the active rules at the tall height; or the popup menu open, or the search window
// with a search done, or the start-up window.
//
//   window_preview EN|SC <catalogue.ini> <ready file> <stop file> [menu|search|start-up]
//
// Writes the ready file once the window is drawn; ends when the stop file appears.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "app/popup_menu.h"
#include "catalogue/ini_text.h"
#include "catalogue/rule_catalogue.h"
#include "text/interface_language.h"
#include "ui_win32/main_window.h"
#include "ui_win32/message_loop.h"
#include "ui_win32/search_box.h"
#include "ui_win32/start_up_window.h"
#include "ui_win32/win32_popup_menu.h"
#include "ui_win32/win32_wait.h"

namespace {

using namespace velkor;

// An opener that opens nothing and answers false for every address, so the previewed window never
// opens an address through it.
class No_Opener final : public Address_Opener {
  public:
    bool Open(const std::string&) override { return false; }
};

// The groups of the catalogue with their rules, the fixed entries below (a preview's menu).
Popup_Menu_Tree Preview_Menu(Ini_Text& catalogue, bool chinese,
                             const std::function<std::string(const std::string&)>& text) {
    Popup_Menu_Tree tree;
    std::vector<std::string> groups = Group_Names(catalogue);
    // Groups are appended in the reverse of the catalogue's order, and each group's rules are
    // inserted at the front, so both come out reversed: a group list A, |, B gives B, a separator,
    // then A. A group named k_group_separator becomes a separator entry with id k_id_minimise
    // instead of a submenu.
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        Menu_Entry entry;
        if (*group == k_group_separator) {
            entry.kind = Menu_Entry::Kind::Separator;
            entry.id = k_id_minimise;
            tree.entries.push_back(entry);
            continue;
        }
        entry.kind = Menu_Entry::Kind::Submenu;
        // In Chinese the caption is the group's ZH value; otherwise it is the group name itself.
        entry.text = chinese ? catalogue.Get_Value(*group, "ZH") : *group;
        entry.icon = Menu_Icon::Group;
        std::string hex = catalogue.Get_Value(*group, "ICO");
        std::vector<std::uint8_t> bytes;
        // ICO is read two characters at a time as hex digit pairs, one byte each; a trailing odd
        // character is skipped, and a pair that is not hex makes std::stoi throw.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        // One shared copy of the bytes, which each rule of the group gets as well in the loop
        // below.
        entry.group_icon = std::make_shared<const std::vector<std::uint8_t>>(bytes);
        for (const std::string& id : Rule_Ids(catalogue, *group)) {
            // Each rule's value is split into fields and the name field is picked by language;
            // Id_Number turns the rule's key into the entry's id.
            std::vector<std::string> fields = Entry_Fields(catalogue.Get_Value(*group, id));
            Menu_Entry rule;
            rule.text = Field(fields, chinese ? k_field_name_zh : k_field_name_en);
            rule.id = Id_Number(id);
            rule.icon = Menu_Icon::Group;
            rule.group_icon = entry.group_icon;
            entry.entries.insert(entry.entries.begin(), rule);
        }
        tree.entries.push_back(entry);
    }
    const auto command = [](std::string caption, std::int32_t id, Menu_Icon icon) {
        Menu_Entry entry;
        entry.text = std::move(caption);
        entry.id = id;
        entry.icon = icon;
        return entry;
    };
    // The fixed entries below the groups. This separator is pushed as a copy three times with
    // k_id_minimise, and a fourth time, last of all, after its id becomes k_id_move.
    Menu_Entry separator;
    separator.kind = Menu_Entry::Kind::Separator;
    separator.id = k_id_minimise;
    tree.entries.push_back(separator);
    Menu_Entry exports;
    exports.kind = Menu_Entry::Kind::Submenu;
    exports.text = text("Export_all_active_rules");
    exports.icon = Menu_Icon::Export;
    // Two commands whose captions are the same in both languages.
    exports.entries = {command("Dnsmasq Format", k_id_export_dnsmasq, Menu_Icon::Export),
                       command("Hosts Format", k_id_export_hosts, Menu_Icon::Export)};
    tree.entries.push_back(exports);
    Menu_Entry guide;
    guide.kind = Menu_Entry::Kind::Submenu;
    guide.text = chinese ? "使用教程" : "User's Guide";
    guide.icon = Menu_Icon::Guide;
    // The guide submenu is pushed with no entries of its own.
    tree.entries.push_back(guide);
    tree.entries.push_back(command(text("Searh"), k_id_search, Menu_Icon::Search));
    tree.entries.push_back(command(chinese ? "寻找最快" : "Find the fastest", k_id_find_fastest,
                                   Menu_Icon::Find_Fastest));
    tree.entries.push_back(separator);
    tree.entries.push_back(
        command(text("Mode_Switch") + " - TCP", k_id_mode_switch, Menu_Icon::Mode_Switch));
    tree.entries.push_back(command(text("SSL_CHECK") + (chinese ? " - 开启" : " - Turn ON"),
                                   k_id_ssl_switch, Menu_Icon::Ssl_Switch));
    tree.entries.push_back(separator);
    tree.entries.push_back(command(text("Clear_all"), k_id_clear_all, Menu_Icon::Clear_All));
    tree.entries.push_back(command(text("Exit"), k_id_exit, Menu_Icon::Exit));
    separator.id = k_id_move;
    tree.entries.push_back(separator);
    return tree;
}

}  // namespace

int main(int argc, char** argv) {
    // Four arguments are required; a fifth is optional, and any value other than menu, search or
    // start-up shows only the main window.
    if (argc < 5) {
        std::cerr << "usage: window_preview EN|SC <catalogue.ini> <ready file> <stop file> "
                     "[menu|search|start-up]\n";
        return 2;
    }
    const std::string language = argv[1];
    // Only the exact k_language_chinese code switches the hard-coded texts to Chinese; text()
    // still looks keys up with the code as given.
    const bool chinese = language == k_language_chinese;
    const std::filesystem::path ready = argv[3];
    const std::filesystem::path stop = argv[4];
    const std::string shown = argc > 5 ? argv[5] : "";
    const bool open_menu = shown == "menu";
    Ini_Text catalogue;
    if (!catalogue.Load_File(argv[2])) {
        std::cerr << "window_preview: cannot read " << argv[2] << "\n";
        return 1;
    }
    // Reads key_<language> from the language section, e.g. Check with EN reads Check_EN, and turns
    // each literal backslash-n into CRLF, so a stored value a\nb becomes a, a line break, then b.
    const auto text = [&](const std::string& key) {
        std::string value = catalogue.Get_Value("language", key + "_" + language);
        for (std::size_t at = value.find("\\n"); at != std::string::npos;
             at = value.find("\\n", at)) {
            value.replace(at, 2, "\r\n");
        }
        return value;
    };

    No_Opener opener;
    Win32_Main_Window window(opener, {"https://velkor.example/Velkor/Patch_console.php", {}});
    window.Set_Quit_On_Destroy(true);
    window.Set_Window_Caption(chinese ? "Velkor Vururure DNS - 测速模式: TCP - Ver.1.5"
                                      : "Velkor Vururure DNS - Checking Mode: TCP - Ver.1.5");
    // Each pair names a control and the text key whose value becomes its caption.
    for (auto [control, key] : {std::pair{Control::Check, "Check"},
                                {Control::Apply, "Apply"},
                                {Control::Clean, "Clean"},
                                {Control::Start_Service, "Start_Service"},
                                {Control::Blog, "Blog"},
                                {Control::Speedtest_Tips_Label, "Speedtest_Tips"}}) {
        window.Set_Text(control, text(key));
    }
    window.Set_Column_Title(Control::Listbox_1, 0, text("IP"));
    window.Set_Column_Title(Control::Listbox_1, 1, text("Location"));
    window.Set_Column_Title(Control::Listbox_1, 2, text("Delay"));
    window.Set_Column_Title(Control::Listbox_2, 0, text("Hosts_rules_domain"));
    window.Set_Column_Title(Control::hosts_list, 0,
                            chinese ? "当前已生效规则 - 双击可删除"
                                    : "Rules currently in active - double click to delete");
    // Each combo gets its prompt first, then one choice; index 0 set below keeps the prompt
    // showing.
    window.Add_Item(Control::LISTEN_IP, text("Listen_IP"));
    window.Add_Item(Control::LISTEN_IP, "127.0.0.1");
    window.Add_Item(Control::UPSTREAM_DNS, text("Up_Stream_DNS"));
    window.Add_Item(Control::UPSTREAM_DNS,
                    chinese ? "演示上游 10.13.2.53" : "Demo upstream 10.13.2.53");
    // The saved positions of a first start: each list on its prompt.
    window.Set_Current_Index(Control::LISTEN_IP, 0);
    window.Set_Current_Index(Control::UPSTREAM_DNS, 0);

    // A rule measured: its candidates by delay, its domains, its remark.
    const struct {
        const char* ip;
        const char* location_en;
        const char* location_zh;
        const char* delay;
    } candidates[] = {
        {"203.0.113.6", "United States", "美国", "10"},
        {"192.0.2.1", "Japan", "日本", "20"},
        {"198.51.100.3", "Hong Kong", "香港", "120"},
        {"203.0.113.2", "Singapore", "新加坡", "252"},
        {"192.0.2.4", "China", "中国", "Time out (TCP)"},
    };
    for (const auto& candidate : candidates) {
        // The row index from Add_Row feeds the location and delay cells. In Chinese only a delay
        // starting with T, the time-out entry here, is swapped for its Chinese text; numeric
        // delays stay as they are.
        const int row = window.Add_Row(Control::Listbox_1, candidate.ip);
        window.Set_Cell(Control::Listbox_1, row, 1,
                        chinese ? candidate.location_zh : candidate.location_en);
        window.Set_Cell(Control::Listbox_1, row, 2,
                        chinese && candidate.delay[0] == 'T' ? "超时(TCP)" : candidate.delay);
    }
    // The first row, the one with the lowest delay, shows selected.
    window.Set_Row_Selected(Control::Listbox_1, 0, true);
    window.Add_Row(Control::Listbox_2, "dl.arcadia.example");
    window.Add_Row(Control::Listbox_2, "cdn.arcadia.example");
    window.Set_Visible(Control::Speedtest_Tips_Label, true);
    window.Set_Visible(Control::IMG_1, true);
    window.Set_Text(
        Control::Remark,
        chinese ? "演示网络：延迟各异，一台无响应，双击IP测速 !!"
                : "Demo network: set delays, one silent; double-click an IP for a speed test !!");
    window.Set_Text_Color(Control::Remark, 0xFF0000);
    // Only the Chinese preview grows to k_tall_height and fills the active rules list; each line
    // holds IP, domain and remark separated by tabs.
    if (chinese) {
        window.Set_Window_Height(Win32_Main_Window::k_tall_height);
        for (const char* line : {"203.0.113.6\tdl.arcadia.example\t#Arcadia One",
                                 "203.0.113.6\tcdn.arcadia.example\t#Arcadia One"}) {
            window.Add_Row(Control::hosts_list, line);
        }
    }
    window.Apply_Icon_Buttons();

    // The menu is built from the same catalogue and text lookup and tied to the main window's
    // handle; Fill_System_Menu runs before the window is shown.
    Win32_Popup_Menu menu(Preview_Menu(catalogue, chinese, text), window.Handle(), {});
    menu.Fill_System_Menu();

    window.Show();
    SetForegroundWindow(window.Handle());
    SetFocus(window.Control_Window(Control::Check));

    // The ready file once everything is drawn, then the stop file is awaited.
    const auto poll = [&] {
        // Each poll drains pending messages before checking for the stop file, so the window keeps
        // handling messages while the process waits.
        ui_win32::Process_Pending_Messages();
        return std::filesystem::exists(stop);
    };
    // Twenty rounds of 25 ms, about half a second, let the window draw before either branch below.
    for (int i = 0; i < 20; ++i) {
        ui_win32::Process_Pending_Messages();
        Sleep(25);
    }
    if (open_menu) {
        // The menu runs its own loop: the ready file is written from inside it.
        static std::filesystem::path ready_path;
        static std::filesystem::path stop_path;
        // The timer callback is a capture-less lambda so that it converts to a TIMERPROC; the
        // paths reach it through these statics instead of captures.
        ready_path = ready;
        stop_path = stop;
        // Fires every 300 ms inside the menu's own loop: the ready file is written on a tick where
        // it is missing, and the menu is ended once the stop file exists.
        SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) {
            if (!std::filesystem::exists(ready_path)) {
                std::ofstream(ready_path) << "ready\n";
            }
            if (std::filesystem::exists(stop_path)) {
                EndMenu();
            }
        });
        RECT button{};
        // GetWindowRect gives screen coordinates, so the centre of Control_button can go to
        // Open_At as it is.
        GetWindowRect(window.Control_Window(Control::Control_button), &button);
        menu.Open_At({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
        // Open_At returns once the menu closes, normally by the timer's EndMenu after the stop
        // file appears; the preview then ends.
        return 0;
    }
    // Declared before the search box that is handed it, so it is destroyed after that box.
    Win32_Wait wait;
    std::unique_ptr<Win32_Search_Box> search;
    if (shown == "search") {
        // Default-constructed hooks: the preview records no choice and no return to the main
        // window.
        search = std::make_unique<Win32_Search_Box>(catalogue, language, wait,
                                                    Win32_Search_Box::Hooks{});
        search->Fill();
        ShowWindow(window.Handle(), SW_HIDE);  // as the menu command does
        search->Show();
        // A keyword is typed and searched, so the shot shows the matching rules selected.
        ui_win32::Set_Window_Text(search->Search_Text(), chinese ? "商店" : "store");
        search->Search();
    }
    std::unique_ptr<Win32_Start_Up_Window> start_up;
    if (shown == "start-up") {
        ShowWindow(window.Handle(), SW_HIDE);
        // The texts are the stage text, left empty here, the source message and the Quit caption;
        // only the source message is shown, through Trying below.
        start_up = std::make_unique<Win32_Start_Up_Window>(Win32_Start_Up_Window::Texts{
            {},
            [chinese](Catalogue_Source) {
                return chinese ? "正在从备用源[1]读取规则数据..."
                               : "Loading the rules from backup source[1]...";
            },
            chinese ? "退出" : "Quit"});
        start_up->Show();
        start_up->Trying(Catalogue_Source::First_Fallback);
    }
    // Another half-second of pumping so a search or start-up window is drawn before the ready file
    // is written.
    for (int i = 0; i < 20; ++i) {
        ui_win32::Process_Pending_Messages();
        Sleep(25);
    }
    // The ready file is written once here; each round then waits up to 100 ms or until input
    // arrives, and poll drains the messages and checks for the stop file.
    std::ofstream(ready) << "ready\n";
    while (!poll()) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return 0;
}
