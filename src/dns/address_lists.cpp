// Filling the address lists and remembering their positions.
#include "dns/address_lists.h"

#include <algorithm>

#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// This limit only applies when the host-name lookup fails. It is the most addresses taken from the
// address table in that case.
constexpr std::size_t k_address_table_limit = 5;

}  // namespace

Address_Lists::Address_Lists(Main_Window_View& view, Service_Settings& settings,
                             Local_Addresses& addresses, Message_Box_Service& boxes)
    : view_(view), settings_(settings), addresses_(addresses), boxes_(boxes) {}

void Address_Lists::Fill_Listen_Addresses(const std::string& prompt) {
    view_.Clear_Items(Control::LISTEN_IP);
    view_.Add_Item(Control::LISTEN_IP, prompt);
    view_.Add_Item(Control::LISTEN_IP, "0.0.0.0");
    if (std::optional<std::vector<std::string>> own = addresses_.Host_Name_Addresses()) {
        view_.Add_Item(Control::LISTEN_IP, "127.0.0.1");
        for (const std::string& address : *own) {
            view_.Add_Item(Control::LISTEN_IP, address);
        }
    } else {
        std::vector<std::string> table = addresses_.Address_Table_Addresses();
        if (table.empty()) {
            boxes_.Show("获取IP地址错误！", "信息：", Message_Icon::None, Message_Buttons::Ok);
        }
        // Only the first entries are kept. A table of 8 addresses lists its first 5, and a table
        // of 3 lists all 3.
        table.resize(std::min(table.size(), k_address_table_limit));
        for (const std::string& address : table) {
            view_.Add_Item(Control::LISTEN_IP, address);
        }
    }
    // This runs after the list was cleared and refilled. When the view reports no selection, the
    // prompt at position 0 is selected.
    if (view_.Current_Index(Control::LISTEN_IP) < 0) {
        view_.Set_Current_Index(Control::LISTEN_IP, 0);
    }
}

// The view's items are not cleared, so the prompt put there earlier stays at position 0. Only
// upstream_targets_ is rebuilt.
void Address_Lists::Fill_Upstream_Resolvers(Ini_Text& catalogue, const std::string& language_code) {
    upstream_targets_.clear();
    for (const std::string& key : Split_Text(catalogue.Get_Value("DNS_UPStream", "ID"), ",")) {
        std::vector<std::string> fields = Split_Text(catalogue.Get_Value("DNS_UPStream", key), "|");
        // The fields are padded to three, so an entry with only an English name reads "" for its
        // Chinese name and its target. Longer entries keep their extra fields.
        fields.resize(std::max<std::size_t>(fields.size(), 3));
        Upstream_Resolver resolver{key, Is_Chinese(language_code) ? fields[1] : fields[0],
                                   fields[2]};
        // The resolver is recorded even when no item is added. Item i then matches element i - 1
        // only while every entry was added.
        if (Is_Interface_Language(language_code)) {
            view_.Add_Item(Control::UPSTREAM_DNS, resolver.name);
        }
        upstream_targets_.push_back(std::move(resolver));
    }
}

void Address_Lists::Restore_Saved_Positions(const std::string& language_code) {
    // The stored number is clamped to -1 .. 2^30 so the cast to int cannot overflow. A value below
    // -1 selects nothing, like -1.
    auto position = [this](const char* key) {
        return static_cast<int>(
            std::clamp<std::int64_t>(Leading_Number(settings_.Read(key, "0")), -1, 1 << 30));
    };
    const std::string address = settings_.Read(k_listen_ip_address_key, "");
    if (address.empty()) {
        view_.Set_Current_Index(Control::LISTEN_IP, position(k_listen_ip_key));
    } else if (const int found = Listen_Position_Of(address); found > 0) {
        view_.Set_Current_Index(Control::LISTEN_IP, found);
    } else {
        // Another address at the old position would serve the consoles from the wrong
        // network without a word; the user chooses again.
        view_.Set_Current_Index(Control::LISTEN_IP, -1);
        const bool chinese = Is_Chinese(language_code);
        boxes_.Show(chinese ? "上次选择的监听地址 " + address +
                                  " 已不是本机的地址(网络已变化)。\r\n启动DNS服务前, "
                                  "请在列表中重新选择监听地址。"
                            : "The listen address chosen last time, " + address +
                                  ", is no longer an address of this computer (its network "
                                  "has changed).\r\nChoose a listen address in the list "
                                  "before starting the DNS service.",
                    chinese ? "监听地址" : "Listen address", Message_Icon::Warning,
                    Message_Buttons::Ok);
    }
    // The resolver position is restored whatever happened to the listen address.
    view_.Set_Current_Index(Control::UPSTREAM_DNS, position(k_upstream_dns_key));
}

int Address_Lists::Listen_Position_Of(const std::string& address) const {
    // Position 0 is the prompt, never an address.
    for (int index = 1; index < view_.Item_Count(Control::LISTEN_IP); ++index) {
        if (view_.Item_Text(Control::LISTEN_IP, index) == address) {
            return index;
        }
    }
    return -1;
}

// An index of 0 (the prompt) or below saves an empty address. The next Restore_Saved_Positions
// then falls back to the saved position.
void Address_Lists::Listen_Ip_Picked(int index) {
    settings_.Write(k_listen_ip_key, std::to_string(index));
    settings_.Write(k_listen_ip_address_key,
                    index > 0 ? view_.Item_Text(Control::LISTEN_IP, index) : std::string());
}

// Only the position is kept. If the catalogue's "ID" list is reordered, the same number selects
// another resolver.
void Address_Lists::Upstream_Dns_Picked(int index) {
    settings_.Write(k_upstream_dns_key, std::to_string(index));
}

}  // namespace velkor
