// The export of the active rules: hosts_list rows split at " \t" into address and domain.
#include "hosts/rule_export.h"

#include <string_view>

#include "hosts/hosts_file.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

// Holds one message box's text in both languages, together with its icon.
struct Export_Message {
    const char* english;
    const char* chinese;
    Message_Icon icon;
};

constexpr Export_Message k_nothing_to_export = {"No rules can be exported", "无任何规则可导出",
                                                Message_Icon::Error};
constexpr Export_Message k_exported = {"Rules have been copied to the clipboard",
                                       "规则已复制到剪贴板", Message_Icon::Information};
constexpr Export_Message k_export_failed = {"Rules copy to clipboard failed",
                                            "规则复制到剪贴板失败", Message_Icon::Warning};
constexpr const char* k_title_english = "Export the current rules";
constexpr const char* k_title_chinese = "导出当前规则";

// Text and title are chosen by the same Is_Chinese test, and every box has a single OK button.
void Show(Message_Box_Service& boxes, const Export_Message& message,
          const std::string& language_code) {
    const bool chinese = Is_Chinese(language_code);
    boxes.Show(chinese ? message.chinese : message.english,
               chinese ? k_title_chinese : k_title_english, message.icon, Message_Buttons::Ok);
}

}  // namespace

std::string Export_Text(const std::vector<std::string>& rows, Export_Format format) {
    std::string text;
    for (const std::string& row : rows) {
        const std::vector<std::string_view> pieces = Split_Views(row, k_rule_separator);
        if (pieces.size() <= 2) {
            continue;
        }
        const std::string_view ip = pieces[0];
        const std::string_view domain = pieces[1];
        if (format == Export_Format::Hosts) {
            text.append(ip).append(" ").append(domain);
        } else {
            text.append("address=/").append(domain).append("/").append(ip);
        }
        text += "\r\n";
    }
    return text;
}

// Only an empty hosts_list stops before the clipboard. Otherwise column 0 of every row is
// exported, and the box shown depends only on what Clipboard::Set_Text returns.
void Export_Rules(Export_Format format, const Main_Window_View& view, Clipboard& clipboard,
                  Message_Box_Service& boxes, const std::string& language_code) {
    const int count = view.Row_Count(Control::hosts_list);
    if (count == 0) {
        Show(boxes, k_nothing_to_export, language_code);
        return;
    }
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        rows.push_back(view.Cell(Control::hosts_list, row, 0));
    }
    Show(boxes, clipboard.Set_Text(Export_Text(rows, format)) ? k_exported : k_export_failed,
         language_code);
}

}  // namespace velkor
