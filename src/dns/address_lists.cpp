// Filling the address lists and remembering their positions.
#include "dns/address_lists.h"

#include <algorithm>

#include "text/text_rules.h"

namespace velkor {
namespace {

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
        table.resize(std::min(table.size(), k_address_table_limit));
        for (const std::string& address : table) {
            view_.Add_Item(Control::LISTEN_IP, address);
        }
    }
    if (view_.Current_Index(Control::LISTEN_IP) < 0) {
        view_.Set_Current_Index(Control::LISTEN_IP, 0);
    }
}

void Address_Lists::Fill_Upstream_Resolvers(Ini_Text& catalogue, const std::string& language_code) {
    upstream_targets_.clear();
    for (const std::string& key : Split_Text(catalogue.Get_Value("DNS_UPStream", "ID"), ",")) {
        std::vector<std::string> fields = Split_Text(catalogue.Get_Value("DNS_UPStream", key), "|");
        fields.resize(std::max<std::size_t>(fields.size(), 3));
        Upstream_Resolver resolver{key, language_code == "SC" ? fields[1] : fields[0], fields[2]};
        if (language_code == "EN" || language_code == "SC") {
            view_.Add_Item(Control::UPSTREAM_DNS, resolver.name);
        }
        upstream_targets_.push_back(std::move(resolver));
    }
}

void Address_Lists::Restore_Saved_Positions() {
    auto position = [this](const char* key) {
        return static_cast<int>(
            std::clamp<std::int64_t>(Leading_Number(settings_.Read(key, "0")), -1, 1 << 30));
    };
    view_.Set_Current_Index(Control::LISTEN_IP, position(k_listen_ip_key));
    view_.Set_Current_Index(Control::UPSTREAM_DNS, position(k_upstream_dns_key));
}

void Address_Lists::Listen_Ip_Picked(int index) {
    settings_.Write(k_listen_ip_key, std::to_string(index));
}

void Address_Lists::Upstream_Dns_Picked(int index) {
    settings_.Write(k_upstream_dns_key, std::to_string(index));
}

}  // namespace velkor
