// The certificate check against real TLS servers on loopback port 443, each with a certificate
// made for its case; and the apply around it (switch, names, the user's answer).
#include "hosts/certificate_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hosts_fixture.h"
#include "support/await.h"
#include "tls_server/tls_server.h"

namespace velkor {
namespace {

using testing::Active_Rules_Fixture;
using testing::Tls_Certificate_Names;
using testing::Tls_Server;

// Progress text handed to Check_Certificate. The fixture stores the same text as
// held_texts.ssl_checking, so Apply shows it too. Remark_Showed_Checking looks for it in the log.
constexpr const char* k_checking = "Checking the certificate...";
// The remark that the fixture puts in view.texts["Remark"] before each test. Each test expects it
// back once the check ends, whether the check passed or failed.
constexpr const char* k_remark = "Velkor Vururure DNS | Ver: 1.5";

// Mixing in Active_Rules_Fixture makes view, wait, log, state, boxes and actions direct members of
// each test.
class CertificateCheck : public ::testing::Test, protected Active_Rules_Fixture {
  protected:
    // Runs the real check against the fixture's recording view and counting wait, with k_checking
    // as the progress text. Returns true only when a listed name was found in the fetched
    // certificate.
    bool Check(const std::string& ip, const std::string& names) {
        return Check_Certificate(ip, names, view, wait, k_checking);
    }
    // The recording view logs each text it is given as "text <control>=<text>". Finding that entry
    // proves the remark really showed the progress text at some point, even though it is restored
    // afterwards.
    bool Remark_Showed_Checking() const {
        return std::find(log.begin(), log.end(), std::string("text Remark=") + k_checking) !=
               log.end();
    }
};

// The passes show that a listed name only has to appear somewhere in a field's text: inside
// "*.example.test", or only in the issuer. The comparison keeps case, so a name in capitals does
// not match a lowercase listed name.
TEST_F(CertificateCheck, LooksForAnyListedNameInEveryFieldOfTheChain) {
    struct Case {
        const char* name;
        const char* address;
        Tls_Certificate_Names certificate;
        const char* ssl_check_hosts;
        bool passes;
    };
    // Each case gets its own loopback address, so no case reuses another case's server or
    // certificate.
    const Case cases[] = {
        {"the host's own name",
         "127.11.1.1",
         {.subject = "www.example.test", .dns_names = {"www.example.test"}},
         "www.example.test",
         true},
        {"inside a wildcard name",
         "127.11.1.2",
         {.subject = "*.example.test", .dns_names = {"*.example.test"}},
         "example.test",
         true},
        {"only in the issuer",
         "127.11.1.3",
         {.subject = "unrelated.test",
          .dns_names = {"unrelated.test"},
          .issuer = "issuer.example.test Authority"},
         "issuer.example.test",
         true},
        {"written in capitals",
         "127.11.1.4",
         {.subject = "WWW.EXAMPLE.TEST", .dns_names = {"WWW.EXAMPLE.TEST"}},
         "www.example.test",
         false},
        {"a later name of the list",
         "127.11.1.5",
         {.subject = "second.test", .dns_names = {"second.test"}},
         "first.test,second.test",
         true},
        {"no listed name",
         "127.11.1.6",
         {.subject = "unrelated.test", .dns_names = {"unrelated.test"}},
         "www.example.test",
         false},
        {"an empty name in the list matches nothing",
         "127.11.1.7",
         {.subject = "unrelated.test", .dns_names = {}},
         "www.example.test,,",
         false},
    };
    for (const Case& c : cases) {
        // The server lives for one loop pass and is destroyed before the next case starts its own.
        Tls_Server server(c.address, 443, c.certificate);
        // A non-empty error means the server could not bind or start. The counts below would then
        // mean nothing, so the test stops.
        ASSERT_EQ(server.error(), "") << c.name;
        // Clearing the log keeps an earlier case's progress entry from satisfying
        // Remark_Showed_Checking for this case.
        log.clear();
        EXPECT_EQ(Check(c.address, c.ssl_check_hosts), c.passes) << c.name;
        // The host was pinned to the candidate on 443 whatever the rule's port (80 here):
        // the names end in .test, which no resolver knows.
        EXPECT_EQ(server.Connections(), 1) << c.name;
        // The progress text must have been shown during each check, not only at the end.
        EXPECT_TRUE(Remark_Showed_Checking()) << c.name;
        // Whatever the result, the check puts the remark back to its earlier text.
        EXPECT_EQ(view.texts["Remark"], k_remark) << c.name;
    }
    // Counting_Wait only adds up the requested milliseconds and never sleeps. This shows the
    // checks waited through the wait service, at least 10 ms over all cases.
    EXPECT_GE(wait.waited_ms, 10);
}

// No server listens on 127.11.1.8. The fetch yields an empty text, the check fails, and the remark
// is still restored.
TEST_F(CertificateCheck, NothingListeningFailsAtOnce) {
    EXPECT_EQ(Fetch_Certificate_Text("127.11.1.8", "www.example.test"), "");
    EXPECT_FALSE(Check("127.11.1.8", "www.example.test"));
    EXPECT_EQ(view.texts["Remark"], k_remark);
}

// Apply with a candidate whose certificate is served on 127.11.1.x:443.
class CertificateApply : public CertificateCheck {
  protected:
    void Show_Candidate(const char* address, const std::string& ssl_check_hosts) {
        Show_Rule("Site", {"www.example.test"}, {address}, 0, ssl_check_hosts);
    }
};

// Two applies without a check: one with the switch off, one with the switch on but no names. The
// file ends with a single line, so the second apply replaced the first one's line for the same
// domain instead of adding another.
TEST_F(CertificateApply, SwitchOffOrNoNamesMakesNoRequest) {
    Tls_Server server("127.11.1.10", 443, {.subject = "unrelated.test", .dns_names = {}});
    ASSERT_EQ(server.error(), "");
    // With the rule's port at 443 as well, zero connections cannot be blamed on a request sent to
    // another port.
    state.current_rule.port = 443;
    state.ssl_check_switch = false;
    Show_Candidate("127.11.1.10", "www.example.test");
    actions.Apply();
    state.ssl_check_switch = true;
    Show_Candidate("127.11.1.10", "");
    actions.Apply();
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(boxes.shown.empty());
    // A rule line is address, space and tab, domain, space and tab, "#" with the rule name, then
    // CRLF.
    EXPECT_EQ(File_Text(), "127.11.1.10 \twww.example.test \t#Site\r\n");
}

TEST_F(CertificateApply, APassingCheckAppliesWithoutAsking) {
    Tls_Server server("127.11.1.11", 443,
                      {.subject = "www.example.test", .dns_names = {"www.example.test"}});
    ASSERT_EQ(server.error(), "");
    // A rule port other than 443 still leads to a handshake on 443, as counted below.
    state.current_rule.port = 8080;  // the check goes to 443 all the same
    Show_Candidate("127.11.1.11", "www.example.test");
    actions.Apply();
    // The server counts handshakes on its own thread, so the test polls for the count instead of
    // reading it once.
    EXPECT_TRUE(testing::Await([&] { return server.Handshakes() == 1; })) << server.Handshakes();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(File_Text(), "127.11.1.11 \twww.example.test \t#Site\r\n");
    EXPECT_EQ(view.texts["Remark"], k_remark);
    // The window is enabled again after a passing check.
    EXPECT_TRUE(view.window_enabled);
}

TEST_F(CertificateApply, AFailedCheckAsksAndFollowsTheAnswer) {
    Tls_Server server("127.11.1.12", 443, {.subject = "unrelated.test", .dns_names = {}});
    ASSERT_EQ(server.error(), "");
    // "old" stands for an earlier line that each answer must either keep untouched or keep and add
    // to.
    Write_File("old\r\n");
    Show_Candidate("127.11.1.12", "www.example.test");

    // The fake box returns the scripted answer to the next box it is asked to show.
    boxes.next_answer(Message_Answer::No);
    log.clear();
    actions.Apply();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Certificate check failed, apply anyway?");
    EXPECT_EQ(boxes.shown[0].title, "Failure");
    EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Question);
    EXPECT_EQ(boxes.shown[0].buttons, Message_Buttons::Yes_No);
    // Answering No leaves both the file and the active rows list exactly as they were.
    EXPECT_EQ(File_Text(), "old\r\n");
    EXPECT_EQ(Active_Rows(), std::vector<std::string>{"old"});
    EXPECT_TRUE(view.window_enabled);
    const auto disabled = std::find(log.begin(), log.end(), "disable window");
    const auto enabled = std::find(log.begin(), log.end(), "enable window");
    const auto front = std::find(log.begin(), log.end(), "bring to front");
    // The window is disabled during the check, enabled before it is brought to the front, and all
    // three entries exist. Checking front != end with the ordering rules out a missing entry.
    EXPECT_TRUE(disabled < enabled && enabled < front && front != log.end());

    // Answering Yes runs a second check, hence the second handshake. The new line is appended
    // after "old" rather than replacing it.
    boxes.next_answer(Message_Answer::Yes);
    actions.Apply();
    EXPECT_EQ(File_Text(), "old\r\n127.11.1.12 \twww.example.test \t#Site\r\n");
    // The check ends its side as soon as it has the certificate; the server counts the
    // handshake on its own thread a moment later.
    EXPECT_TRUE(testing::Await([&] { return server.Handshakes() == 2; })) << server.Handshakes();
    EXPECT_TRUE(view.window_enabled);
}

}  // namespace
}  // namespace velkor
