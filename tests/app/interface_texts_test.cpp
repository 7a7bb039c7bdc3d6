// Interface texts from the catalogue and their places in the window and the held texts.
#include <gtest/gtest.h>

#include "app/apply_interface_texts.h"
#include "app/interface_text.h"
#include "recording_view.h"

namespace velkor {
namespace {

// Each catalogue text is stored under the section "language" with the key "<name>_<language
// code>", so "Check" read for "EN" comes from "Check_EN". A stored backslash-n pair comes back as
// a CR LF pair: "one\ntwo\n" becomes "one", CR LF, "two", CR LF.
TEST(InterfaceText, TakesTheLanguagesKeyAndExpandsLineBreaks) {
    Ini_Text catalogue;
    catalogue.Set_Value("language", "Check_EN", "one\\ntwo\\n");
    catalogue.Set_Value("language", "Check_SC", "检测延迟");
    EXPECT_EQ(Interface_Text(catalogue, "EN", "Check"), "one\r\ntwo\r\n");
    EXPECT_EQ(Interface_Text(catalogue, "SC", "Check"), "检测延迟");
    // No "Apply_EN" has been set yet, so the missing key reads as an empty string rather than
    // failing.
    EXPECT_EQ(Interface_Text(catalogue, "EN", "Apply"), "");
    // Only backslash + "n" is a line break; a lone backslash or "\\" followed by "t" stays.
    catalogue.Set_Value("language", "Apply_EN", "a\\tb\\");
    // The stored value is the three characters backslash, backslash, "n". The expected result is a
    // backslash, then CR LF. So a doubled backslash does not shield what follows it, and the
    // second backslash still pairs with the "n".
    catalogue.Set_Value("language", "Clean_EN", "\\\\n");
    // "a\tb\" comes back unchanged: a backslash before "t" stays, and a backslash at the very end
    // does not read past the text.
    EXPECT_EQ(Interface_Text(catalogue, "EN", "Apply"), "a\\tb\\");
    EXPECT_EQ(Interface_Text(catalogue, "EN", "Clean"), "\\\r\n");
}

// With the language set to "EN", some texts go to window controls through the view, recorded as
// log lines. The rest land in the fields of state.held_texts.
TEST(ApplyInterfaceTexts, FillsTheWindowInOrderAndHoldsTheRest) {
    App_State state;
    state.language_code = "EN";
    // All 33 keys get the English value "<key>!" and the Chinese value "wrong language". Any
    // Chinese text in the results would therefore show the wrong language being read.
    const char* keys[] = {"Current_Version",
                          "Check",
                          "Apply",
                          "Clean",
                          "Start_Service",
                          "Blog",
                          "Exit",
                          "SSL_CHECK",
                          "Mode_Switch",
                          "Clear_all",
                          "Clear_tips",
                          "PleaseSetting",
                          "Searh",
                          "Process",
                          "Time_Out",
                          "Time_Out_TCP",
                          "NoSelectIP",
                          "Write_Failed",
                          "NoSelectHosts",
                          "Export_all_active_rules",
                          "DNS_Service_Failed",
                          "Backend_Close_Failed",
                          "DNS_Service_UP",
                          "Failed_To_Listen",
                          "SSL_Check_Faield",
                          "SSL_CHECKING",
                          "Speedtest_Tips",
                          "IP",
                          "Location",
                          "Delay",
                          "Hosts_rules_domain",
                          "Listen_IP",
                          "Up_Stream_DNS"};
    for (const char* key : keys) {
        state.catalogue.Set_Value("language", std::string(key) + "_EN", std::string(key) + "!");
        state.catalogue.Set_Value("language", std::string(key) + "_SC", "wrong language");
    }
    // Deleting only the English "Clean" text shows what a miss does: the expected log still has
    // "text Clean=". The control is set to an empty text, not skipped.
    state.catalogue.Delete_Value("language", "Clean_EN", true);

    // The log collects what the view is told, in call order. The whole-vector comparison below
    // therefore checks order as well as values.
    std::vector<std::string> log;
    testing::Recording_View view(log);
    Apply_Interface_Texts(state, view);

    // Control names differ from catalogue keys. "Speedtest_Tips" goes to the control 标签1. "IP",
    // "Location" and "Delay" fill columns 0 to 2 of Listbox_1, and "Hosts_rules_domain" fills
    // column 0 of Listbox_2. "Listen_IP" and "Up_Stream_DNS" go to the items LISTEN_IP and
    // UPSTREAM_DNS.
    const std::vector<std::string> expected = {
        "text Check=Check!",
        "text Apply=Apply!",
        "text Clean=",
        "text Start_Service=Start_Service!",
        "text Blog=Blog!",
        "text 标签1=Speedtest_Tips!",
        "column Listbox_1.0=IP!",
        "column Listbox_1.1=Location!",
        "column Listbox_1.2=Delay!",
        "column Listbox_2.0=Hosts_rules_domain!",
        "item LISTEN_IP=Listen_IP!",
        "item UPSTREAM_DNS=Up_Stream_DNS!",
    };
    EXPECT_EQ(log, expected);

    // Each of the 21 keys missing from the log is paired with the Held_Texts field it must fill.
    // With the 12 log lines, this accounts for all 33 keys exactly once.
    const std::pair<const char*, std::string Held_Texts::*> held[] = {
        {"Current_Version", &Held_Texts::current_version},
        {"Exit", &Held_Texts::exit},
        {"SSL_CHECK", &Held_Texts::ssl_check},
        {"Mode_Switch", &Held_Texts::mode_switch},
        {"Clear_all", &Held_Texts::clear_all},
        {"Clear_tips", &Held_Texts::clear_tips},
        {"PleaseSetting", &Held_Texts::please_setting},
        {"Searh", &Held_Texts::searh},
        {"Process", &Held_Texts::process},
        {"Time_Out", &Held_Texts::time_out},
        {"Time_Out_TCP", &Held_Texts::time_out_tcp},
        {"NoSelectIP", &Held_Texts::no_select_ip},
        {"Write_Failed", &Held_Texts::write_failed},
        {"NoSelectHosts", &Held_Texts::no_select_hosts},
        {"Export_all_active_rules", &Held_Texts::export_all_active_rules},
        {"DNS_Service_Failed", &Held_Texts::dns_service_failed},
        {"Backend_Close_Failed", &Held_Texts::backend_close_failed},
        {"DNS_Service_UP", &Held_Texts::dns_service_up},
        {"Failed_To_Listen", &Held_Texts::failed_to_listen},
        {"SSL_Check_Faield", &Held_Texts::ssl_check_faield},
        {"SSL_CHECKING", &Held_Texts::ssl_checking},
    };
    for (const auto& [key, member] : held) {
        // Streaming the key names the failing pair in the test output, since the loop's checks
        // would otherwise look alike.
        EXPECT_EQ(state.held_texts.*member, std::string(key) + "!") << key;
    }
}

}  // namespace
}  // namespace velkor
