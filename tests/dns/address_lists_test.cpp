// The address lists against a scripted address source, with the real Settings_File.
#include "dns/address_lists.h"

#include <gtest/gtest.h>

#include "app/dns_service_wiring.h"
#include "app/recording_view.h"
#include "support/fake_message_box.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::Fake_Message_Box;
using testing::Recording_View;
using testing::Temp_Dir;

// The address source is scripted. Leaving own empty, as a nullopt, stands for host-name addresses
// that cannot be read, which sends the lists to the address table.
class Scripted_Addresses final : public Local_Addresses {
  public:
    std::optional<std::vector<std::string>> Host_Name_Addresses() override { return own; }
    std::vector<std::string> Address_Table_Addresses() override { return table; }
    std::optional<std::vector<std::string>> own;
    std::vector<std::string> table;
};

// Members are built in declaration order, and lists comes last because it holds references to
// window, settings, addresses and boxes.
struct Lists : ::testing::Test {
    Temp_Dir run;
    std::vector<std::string> log;
    Recording_View window{log};
    Settings_File file{run.path()};
    Settings_File_Service_Settings settings{file};
    Scripted_Addresses addresses;
    Fake_Message_Box boxes;
    Address_Lists lists{window, settings, addresses, boxes};

    // Items are keyed by the control's name as text, so LISTEN_IP and UPSTREAM_DNS are looked up
    // by string.
    std::vector<std::string>& Items(const char* combo) { return window.items[combo]; }
};

TEST_F(Lists, ListenAddressesInOrderWithThePromptSelected) {
    addresses.own = std::vector<std::string>{"192.168.1.20", "10.0.0.5"};
    lists.Fill_Listen_Addresses("Listen IP");
    EXPECT_EQ(Items("LISTEN_IP"), (std::vector<std::string>{"Listen IP", "0.0.0.0", "127.0.0.1",
                                                            "192.168.1.20", "10.0.0.5"}));
    EXPECT_EQ(window.Current_Index(Control::LISTEN_IP), 0);

    // Opening the drop-down refills it and drops the choice back to the prompt.
    window.Set_Current_Index(Control::LISTEN_IP, 3);
    addresses.own = std::vector<std::string>{"10.0.0.5"};
    lists.Fill_Listen_Addresses("Listen IP");
    EXPECT_EQ(Items("LISTEN_IP"),
              (std::vector<std::string>{"Listen IP", "0.0.0.0", "127.0.0.1", "10.0.0.5"}));
    EXPECT_EQ(window.Current_Index(Control::LISTEN_IP), 0);
    // Filling from readable own addresses shows no message box.
    EXPECT_TRUE(boxes.shown.empty());
}

// own stays nullopt here, so only the table is used.
TEST_F(Lists, AddressTableWhenTheOwnAddressesCannotBeRead) {
    addresses.table = {"127.0.0.1", "192.168.1.20", "10.0.0.5", "10.0.0.6",
                       "10.0.0.7",  "10.0.0.8",     "10.0.0.9"};
    lists.Fill_Listen_Addresses("Listen IP");
    EXPECT_EQ(Items("LISTEN_IP"),
              (std::vector<std::string>{"Listen IP", "0.0.0.0", "127.0.0.1", "192.168.1.20",
                                        "10.0.0.5", "10.0.0.6", "10.0.0.7"}));
    EXPECT_TRUE(boxes.shown.empty());

    addresses.table.clear();
    lists.Fill_Listen_Addresses("Listen IP");
    EXPECT_EQ(Items("LISTEN_IP"), (std::vector<std::string>{"Listen IP", "0.0.0.0"}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "获取IP地址错误！");
    EXPECT_EQ(boxes.shown[0].title, "信息：");
    EXPECT_EQ(boxes.shown[0].icon, Message_Icon::None);
}

TEST_F(Lists, ResolversInCatalogueOrderInTheInterfaceLanguage) {
    Ini_Text catalogue;
    // ID gives the display order B, A, Short. Each value is split at '|' into an English name, a
    // Chinese name and a target. The field after the target is ignored, and "Short" has no Chinese
    // name and no target.
    std::string text(
        "[DNS_UPStream]\r\nID=B,A,Short\r\nA=Alpha|甲|1.1.1.1 1.0.0.1\r\n"
        "B=Beta|乙|tls://9.9.9.9 {tls_servername dns.quad9.net}|unused\r\nShort=Short\r\n");
    catalogue.Load_Text(text);
    for (const char* language : {"EN", "SC"}) {
        // The test empties the combo and puts the prompt back itself, so each expected list starts
        // with that prompt.
        window.Clear_Items(Control::UPSTREAM_DNS);
        window.Add_Item(Control::UPSTREAM_DNS, "Upstream DNS");
        lists.Fill_Upstream_Resolvers(catalogue, language);
        std::vector<std::string> expected =
            language == std::string("EN")
                ? std::vector<std::string>{"Upstream DNS", "Beta", "Alpha", "Short"}
                : std::vector<std::string>{"Upstream DNS", "乙", "甲", ""};
        EXPECT_EQ(Items("UPSTREAM_DNS"), expected) << language;
        // The targets follow the ID order and are the same in both languages.
        ASSERT_EQ(lists.Upstream_Targets().size(), 3u);
        EXPECT_EQ(lists.Upstream_Targets()[0].key, "B");
        EXPECT_EQ(lists.Upstream_Targets()[0].target,
                  "tls://9.9.9.9 {tls_servername dns.quad9.net}");
        EXPECT_EQ(lists.Upstream_Targets()[1].target, "1.1.1.1 1.0.0.1");
        EXPECT_EQ(lists.Upstream_Targets()[2].target, "");
    }
}

TEST_F(Lists, PickedPositionsAreSavedAndRestored) {
    addresses.own = std::vector<std::string>{"192.168.1.20"};
    lists.Fill_Listen_Addresses("Listen IP");
    window.Add_Item(Control::UPSTREAM_DNS, "Upstream DNS");
    window.Add_Item(Control::UPSTREAM_DNS, "Alpha");
    lists.Listen_Ip_Picked(2);
    lists.Upstream_Dns_Picked(1);
    EXPECT_EQ(file.Read("Listen_IP", ""), "2");
    EXPECT_EQ(file.Read("Listen_IP_Address", ""), "127.0.0.1");
    EXPECT_EQ(file.Read("UpStream_DNS", ""), "1");

    window.Set_Current_Index(Control::LISTEN_IP, 0);
    window.Set_Current_Index(Control::UPSTREAM_DNS, 0);
    // Restoring puts both combos back at the saved positions.
    lists.Restore_Saved_Positions("EN");
    EXPECT_EQ(window.Current_Index(Control::LISTEN_IP), 2);
    EXPECT_EQ(window.Current_Index(Control::UPSTREAM_DNS), 1);

    // The prompt picked: no address is remembered.
    lists.Listen_Ip_Picked(0);
    EXPECT_EQ(file.Read("Listen_IP", ""), "0");
    // Picking the prompt writes an empty address, so the read returns "" rather than its default.
    EXPECT_EQ(file.Read("Listen_IP_Address", "none"), "");

    // An upstream position beyond its list selects nothing.
    file.Write("UpStream_DNS", "7");
    lists.Restore_Saved_Positions("EN");
    // The list has only the prompt and Alpha, so position 7 gives -1.
    EXPECT_EQ(window.Current_Index(Control::UPSTREAM_DNS), -1);
}

// After a change of the network the remembered address is found by its text, wherever it now
// stands; when it is gone nothing is chosen and the user is told, in the interface language. A
// file of an older version, with the position alone, keeps selecting by position.
TEST_F(Lists, ListenAddressFoundAgainByItsText) {
    // Each case refills the list from own_now, saves position 3 and optionally an address, then
    // restores.
    struct Case {
        const char* name;
        std::vector<std::string> own_now;
        const char* address;  // nullptr: the file has the position alone
        std::string language;
        int selected;
        std::string told;  // a piece of the message, "" for none
    };
    const std::vector<Case> cases = {
        {"in its place", {"192.168.1.20"}, "192.168.1.20", "EN", 3, ""},
        {"moved down by a VPN", {"10.8.0.2", "192.168.1.20"}, "192.168.1.20", "EN", 4, ""},
        {"gone",
         {"10.8.0.2"},
         "192.168.1.20",
         "EN",
         -1,
         "The listen address chosen last time, 192.168.1.20, is no longer"},
        {"gone, Chinese",
         {"10.8.0.2"},
         "192.168.1.20",
         "SC",
         -1,
         "上次选择的监听地址 192.168.1.20"},
        {"older file", {"10.8.0.2"}, nullptr, "EN", 3, ""},
    };
    for (const Case& each : cases) {
        // Removing the file keeps an address written by an earlier case from reaching the next
        // one, which matters for the "older file" case.
        std::filesystem::remove(file.Path());
        boxes.shown.clear();
        addresses.own = each.own_now;
        lists.Fill_Listen_Addresses("Listen IP");
        file.Write("Listen_IP", "3");
        if (each.address != nullptr) {
            file.Write("Listen_IP_Address", each.address);
        }
        lists.Restore_Saved_Positions(each.language);
        EXPECT_EQ(window.Current_Index(Control::LISTEN_IP), each.selected) << each.name;
        if (each.told.empty()) {
            EXPECT_TRUE(boxes.shown.empty()) << each.name;
        } else {
            ASSERT_EQ(boxes.shown.size(), 1U) << each.name;
            EXPECT_NE(boxes.shown[0].text.find(each.told), std::string::npos)
                << each.name << ": " << boxes.shown[0].text;
            EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Warning) << each.name;
        }
    }
}

// own is an empty list, not nullopt, so no table fallback and no error box. With no settings file
// written, both combos land on their prompt at 0.
TEST_F(Lists, NoSettingsFileSelectsThePrompts) {
    addresses.own = std::vector<std::string>{};
    lists.Fill_Listen_Addresses("Listen IP");
    window.Add_Item(Control::UPSTREAM_DNS, "Upstream DNS");
    lists.Restore_Saved_Positions("EN");
    EXPECT_EQ(window.Current_Index(Control::LISTEN_IP), 0);
    EXPECT_EQ(window.Current_Index(Control::UPSTREAM_DNS), 0);
}

}  // namespace
}  // namespace velkor
