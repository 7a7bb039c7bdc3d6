// Menu_Command headless: dispatch order, the two switches, clear all, guide pages and rules.
#include "app/menu_command.h"

#include <gtest/gtest.h>

#include "app/popup_menu.h"
#include "recording_view.h"
#include "rule_fixtures.h"
#include "support/fake_message_box.h"

namespace velkor {
namespace {

// The fixture's catalogue has two groups and a GUIDE section. Its rule lines are "name|Chinese
// name|address|domain|...|80". Every operation callback appends a name to calls, so each test can
// check which operations ran and in what order.
class MenuCommand : public ::testing::Test {
  protected:
    MenuCommand() {
        state.language_code = "EN";
        state.checking_mode = "TCP";
        state.ssl_check_switch = true;
        state.held_texts.mode_switch = "Checking Mode";
        state.held_texts.clear_tips = "Remove all?";
        // The catalogue lines set up the edge cases. "2=Short|短" has only the two name fields.
        // Rule 60003 shares its number with the Search command. Guide "05" is written with a
        // leading zero. Guide "6" has an empty address, and guide "8" has no address field at all.
        testing::Load_Catalogue_Lines(
            state.catalogue,
            {"[velkor]", "Group=TCP Group,Other", "[TCP Group]", "ID=1,60003,2,0",
             "1=Rule|规则|192.0.2.1|r.example|r|r|80", "2=Short|短",
             "0=Zero|零|192.0.2.9|z.example|r|r|80", "60003=Shadow|影子|192.0.2.3|s.example|r|r|80",
             "[Other]", "ID=5", "5=Rule five|规则五|192.0.2.5|five.example|r|r|80", "[GUIDE]",
             "ID=05,6,8", "05=Guide|教程|http://guide.example/5", "6=Empty|空|",
             "8=Short guide|短"});
        // The outer lambda binds a name and returns a callback that records it. The names are
        // string literals, so the stored pointers stay valid.
        auto note = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        operations.close_window = note("close");
        operations.minimise_window = note("minimise");
        operations.open_search = note("open search");
        operations.hide_window = note("hide");
        operations.end_program = note("end program");
        operations.clear_all_active_rules = note("clear all");
        operations.export_hosts = note("export hosts");
        operations.export_dnsmasq = note("export dnsmasq");
        operations.find_fastest = note("find fastest");
        operations.background_service = note("background service");
        operations.stop_find_fastest = note("stop find fastest");
        operations.find_fastest_running = [this] { return finding; };
        // This records the mode and returns " (note)" for ICMP. The mode switch appends that text
        // to its message box.
        operations.checking_mode_note = [this](const std::string& mode) {
            calls.push_back("mode " + mode);
            return mode == "ICMP" ? std::string(" (note)") : std::string();
        };
        // Renamed menu entries are kept per id, so tests can read back the latest text of an
        // entry.
        operations.set_entry_text = [this](std::int32_t id, const std::string& text) {
            entry_texts[id] = text;
        };
    }

    App_State state;
    std::vector<std::string> log;
    testing::Recording_View view{log};
    testing::Fake_Message_Box boxes;
    testing::Recording_Wait wait;
    testing::Recording_Opener opener;
    Rule_Selection_Services services{view, boxes, wait, opener,
                                     [](const std::string&) { return Location_Answer{}; }};
    Menu_Operations operations;
    // commands is declared after state, services and operations, so those members are built before
    // it is given them. Moving it above them would hand it unbuilt objects.
    Menu_Commands commands{state, services, operations};
    std::vector<std::string> calls;
    std::map<std::int32_t, std::string> entry_texts;
    bool finding = false;
};

// Every fixed id hides the progress bar 进度条1 and resets its value to 0, even 61458, which runs no
// operation. None shows a box or adds rows to Listbox_1. Search records "open search" then "hide",
// and exit records "close", not "end program".
TEST_F(MenuCommand, FixedIdsRunTheirOperationAndHideTheProgressBar) {
    struct Case {
        std::int32_t id;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {k_id_export_hosts, {"export hosts"}},
        {k_id_export_dnsmasq, {"export dnsmasq"}},
        {k_id_search, {"open search", "hide"}},  // the rule listed as 60003 is never selected
        {k_id_find_fastest, {"find fastest"}},
        {k_id_background_service, {"background service"}},
        {k_id_exit, {"close"}},
        {k_id_minimise, {"minimise"}},
        {61458, {}},  // any other system command finds nothing
    };
    for (const Case& each : cases) {
        calls.clear();
        view.visible["进度条1"] = true;
        view.progress_value = 40;
        commands.Menu_Command(each.id);
        EXPECT_EQ(calls, each.calls) << each.id;
        EXPECT_FALSE(view.visible["进度条1"]) << each.id;
        EXPECT_EQ(view.progress_value, 0) << each.id;
        EXPECT_TRUE(boxes.shown.empty()) << each.id;
        EXPECT_EQ(view.Row_Count(Control::Listbox_1), 0) << each.id;
    }
}

// While Find the fastest runs, only its own entry (which stops it), exit and minimise act; the
// rest would change the list or the active rules under it.
TEST_F(MenuCommand, WhileFindTheFastestRunsOtherCommandsWait) {
    // With finding set, none of these six ids runs anything, including rule 1, and the run's
    // progress bar is left as it is. The find-fastest entry then records "find fastest" followed
    // by "stop find fastest".
    finding = true;
    view.visible["进度条1"] = true;
    for (const std::int32_t id : {k_id_search, k_id_clear_all, k_id_mode_switch, k_id_ssl_switch,
                                  k_id_export_hosts, std::int32_t{1}}) {
        commands.Menu_Command(id);
    }
    EXPECT_EQ(calls, std::vector<std::string>{});
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(state.current_rule.name, "") << "no rule was selected";
    EXPECT_TRUE(view.visible["进度条1"]) << "the run's progress bar stays";
    commands.Menu_Command(k_id_find_fastest);
    commands.Menu_Command(k_id_exit);
    EXPECT_EQ(calls, (std::vector<std::string>{"find fastest", "stop find fastest", "close"}));
}

// The first box is answered No and nothing runs. The second box gets the fake's default answer,
// and only then does "clear all" run. The question comes from held_texts.clear_tips.
TEST_F(MenuCommand, ClearAllAsksFirst) {
    boxes.next_answer(Message_Answer::No);
    commands.Menu_Command(k_id_clear_all);
    EXPECT_TRUE(calls.empty());
    commands.Menu_Command(k_id_clear_all);
    EXPECT_EQ(calls, (std::vector<std::string>{"clear all"}));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "Remove all?");
    EXPECT_EQ(boxes.shown[0].title, "continue?");
    EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Question);
    EXPECT_EQ(boxes.shown[0].buttons, Message_Buttons::Yes_No);
}

// The caption reads "Velkor Vururure DNS - <group> - <rule name> - Checking Mode: <mode>". The
// switch flips TCP to ICMP and renames the entry "<mode_switch> - ICMP". It shows "<mode_switch>
// Switch to: ICMP" plus the note, then waits 1000 ms. Switching back restores "TCP Group", because
// each "ICMP" turns back into "TCP".
TEST_F(MenuCommand, ModeSwitchTwiceRestoresBothCaptions) {
    commands.Menu_Command(1);
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - TCP Group - Rule - Checking Mode: TCP");

    commands.Menu_Command(k_id_mode_switch);
    EXPECT_EQ(state.checking_mode, "ICMP");
    // Every "TCP" of the caption changes, the group name's too.
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - ICMP Group - Rule - Checking Mode: ICMP");
    EXPECT_EQ(entry_texts[k_id_mode_switch], "Checking Mode - ICMP");
    EXPECT_EQ(boxes.shown.back().text, "Checking Mode Switch to: ICMP (note)");
    EXPECT_EQ(boxes.shown.back().title, "Mode Switch");
    EXPECT_EQ(calls, (std::vector<std::string>{"mode ICMP"}));
    EXPECT_EQ(wait.waits, (std::vector<int>{1000}));

    commands.Menu_Command(k_id_mode_switch);
    EXPECT_EQ(state.checking_mode, "TCP");
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - TCP Group - Rule - Checking Mode: TCP");
    EXPECT_EQ(entry_texts[k_id_mode_switch], "Checking Mode - TCP");

    // In Chinese, the box text and title are fixed Chinese strings, so the held English
    // mode_switch text is not used.
    state.language_code = "SC";
    commands.Menu_Command(k_id_mode_switch);
    EXPECT_EQ(boxes.shown.back().text, "测速模式已切换为: ICMP (note)");
    EXPECT_EQ(boxes.shown.back().title, "模式切换");
}

// The fixture starts with the check on, so the four calls alternate off, on, off, on. Both the box
// text and the entry text follow the language in force at each call.
TEST_F(MenuCommand, CertificateSwitchFlipsAndRenamesItsEntry) {
    struct Step {
        std::string language;
        bool on;
        std::string text;
        std::string entry;
    };
    const std::vector<Step> steps = {
        {"EN", false, "SSL Check: Turn OFF", "SSL Check Switch - Turn OFF"},
        {"EN", true, "SSL Check: Turn ON", "SSL Check Switch - Turn ON"},
        {"SC", false, "SSL证书开关 : 关闭", "SSL证书检测开关 - 关闭"},
        {"SC", true, "SSL证书开关 : 开启", "SSL证书检测开关 - 开启"},
    };
    for (const Step& step : steps) {
        state.language_code = step.language;
        commands.Menu_Command(k_id_ssl_switch);
        EXPECT_EQ(state.ssl_check_switch, step.on) << step.text;
        EXPECT_EQ(boxes.shown.back().text, step.text);
        EXPECT_EQ(boxes.shown.back().icon, Message_Icon::Information);
        EXPECT_EQ(entry_texts[k_id_ssl_switch], step.entry);
    }
}

// on_wait runs inside the one-second wait that follows opening the guide. It clears itself first,
// so the nested command's own wait does not re-enter it.
TEST_F(MenuCommand, GuideOpensOncePerSecondAndComparesAsNumber) {
    // A second choice of the guide during the one-second wait goes to the rules instead.
    wait.on_wait = [this] {
        wait.on_wait = nullptr;
        EXPECT_TRUE(commands.Guide_Opening());
        commands.Menu_Command(5);
    };
    commands.Menu_Command(5);  // the guide id "05" matches 5
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"http://guide.example/5"}));
    EXPECT_FALSE(commands.Guide_Opening());
    // ... where 5 is the rule of group Other.
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - Other - Rule five - Checking Mode: TCP");
}

// Guide 6 has an empty address and guide 8 has none. Neither opens anything, and the caption then
// shows the rule listed as 0 in TCP Group.
TEST_F(MenuCommand, GuideWithoutAddressSelectsRuleZero) {
    for (std::int32_t id : {6, 8}) {
        view.caption.clear();
        commands.Menu_Command(id);
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(view.caption, "Velkor Vururure DNS - TCP Group - Zero - Checking Mode: TCP")
            << id;
    }
}

// Rule 2 has only its two name fields. It shows "Data exception", runs no operation and leaves the
// commands usable.
TEST_F(MenuCommand, MalformedRuleIsToldAndEndsNothing) {
    commands.Menu_Command(2);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(boxes.shown.back().text, "Data exception");
}

// A default Menu_Operations has only empty callbacks, and every id here must pass them by. The
// mode and certificate switches still change state: TCP becomes ICMP and the check turns off.
TEST_F(MenuCommand, EmptyOperationsDoNothing) {
    Menu_Operations none;
    Menu_Commands bare{state, services, none};
    for (std::int32_t id : {k_id_export_hosts, k_id_export_dnsmasq, k_id_search, k_id_clear_all,
                            k_id_mode_switch, k_id_ssl_switch, k_id_exit, k_id_minimise, 2}) {
        bare.Menu_Command(id);
    }
    EXPECT_EQ(state.checking_mode, "ICMP");
    EXPECT_FALSE(state.ssl_check_switch);
}

}  // namespace
}  // namespace velkor
