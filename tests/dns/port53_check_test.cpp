// Port 53 holders over table rows the system could list: where the server may listen, who is
// named, and the note for addresses left out of 0.0.0.0 (a scripted table: the holders' users
// and programs cannot be arranged; the real table meets real holders in dns_service_test and
// as_user_test).
#include "dns/port53_check.h"

#include <gtest/gtest.h>

#include "support/fake_message_box.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

class Scripted_Table final : public Socket_Table {
  public:
    // Returns a copy of rows, so the check cannot alter the script.
    std::vector<Socket_Row> Rows() override { return rows; }
    std::vector<Socket_Row> rows;
};

Socket_Row Holder(std::string address, Socket_Protocol protocol = Socket_Protocol::Tcp,
                  int pid = 700, std::string user = "root", std::string program = "dnsmasq") {
    // Family 6 is chosen by any colon in the address. TCP rows listen, while UDP rows get the
    // closed state, as UDP has no listening state. A negative PID leaves the program empty, like a
    // process the table cannot name.
    Socket_Row row;
    row.protocol = protocol;
    row.family = address.find(':') == std::string::npos ? 4 : 6;
    row.local_address = std::move(address);
    row.local_port = 53;
    row.state = protocol == Socket_Protocol::Tcp ? k_tcp_listen : k_tcp_closed;
    row.owner_pid = pid;
    // Any user but root gets uid 990, which the uid-only message shows.
    row.owner_uid = user == "root" ? 0 : 990;
    row.owner_user = std::move(user);
    row.owner_program = pid >= 0 ? std::move(program) : "";
    return row;
}

// Gives a copy whose state or port must keep it from counting as a port-53 holder.
Socket_Row With(Socket_Row row, int state, std::uint16_t port) {
    row.state = state;
    row.local_port = port;
    return row;
}

const std::vector<std::string> k_machine = {"0.0.0.0", "127.0.0.1", "192.168.1.20", "10.0.0.5"};

TEST(Port53Check, PlansByListenAddressAndHolders) {
    const Socket_Row udp_only = Holder("192.168.1.20", Socket_Protocol::Udp, -1, "nobody");
    const Socket_Row stub = Holder("127.0.0.53", Socket_Protocol::Udp, -1, "systemd-resolve");
    const Socket_Row stub_tcp = Holder("127.0.0.53", Socket_Protocol::Tcp, -1, "systemd-resolve");
    const Socket_Row stub_54 = Holder("127.0.0.54", Socket_Protocol::Tcp, -1, "systemd-resolve");
    struct Case {
        const char* name;
        std::vector<Socket_Row> rows;
        std::string listen;
        // Otherwise this holds the space-separated addresses the plan must bind, in order.
        std::string bind;  // "" for a conflict
        std::string blocker;
    };
    const Case cases[] = {
        {"nothing holds port 53", {}, "0.0.0.0", "0.0.0.0", ""},
        {"TCP listener on the address",
         {Holder("192.168.1.20")},
         "192.168.1.20",
         "",
         "192.168.1.20"},
        {"UDP alone on the address", {udp_only}, "192.168.1.20", "", "192.168.1.20"},
        {"holder on another address", {Holder("192.168.1.21")}, "192.168.1.20", "192.168.1.20", ""},
        {"IPv4 wildcard holder blocks every address",
         {Holder("0.0.0.0")},
         "10.0.0.5",
         "",
         "0.0.0.0"},
        {"IPv6 wildcard holder blocks IPv4 too",
         {Holder("::", Socket_Protocol::Udp)},
         "127.0.0.1",
         "",
         "::"},
        {"IPv6 wildcard holder blocks 0.0.0.0", {Holder("::")}, "0.0.0.0", "", "::"},
        {"an IPv6 address alone is no obstacle",
         {Holder("::1"), Holder("fe80::1")},
         "0.0.0.0",
         "0.0.0.0",
         ""},
        {"connection on port 53 holds nothing",
         {With(Holder("192.168.1.20"), k_tcp_established, 53)},
         "192.168.1.20",
         "192.168.1.20",
         ""},
        {"other port",
         {With(Holder("192.168.1.20"), k_tcp_listen, 5353)},
         "192.168.1.20",
         "192.168.1.20",
         ""},
        {"0.0.0.0 beside a stub: every other address",
         {stub, stub_tcp, stub_54},
         "0.0.0.0",
         "127.0.0.1 192.168.1.20 10.0.0.5",
         ""},
        {"0.0.0.0 beside a holder of a machine address",
         {Holder("10.0.0.5")},
         "0.0.0.0",
         "127.0.0.1 192.168.1.20",
         ""},
        {"0.0.0.0 when every address is held",
         {Holder("127.0.0.1"), Holder("192.168.1.20"), Holder("10.0.0.5")},
         "0.0.0.0",
         "",
         "127.0.0.1"},
        {"the stub's own address chosen", {stub}, "127.0.0.53", "", "127.0.0.53"},
        {"a holder listed after higher ports",
         {With(Holder("127.0.0.1"), k_tcp_listen, 80),
          With(Holder("127.0.0.1"), k_tcp_listen, 50000),
          Holder("192.168.1.20", Socket_Protocol::Tcp, 77)},
         "192.168.1.20",
         "",
         "192.168.1.20"},
    };
    for (const Case& item : cases) {
        // Rows on ports 80 and 50000 listed before a holder must not end the search early.
        Listen_Plan plan = Plan_Listen(item.listen, k_machine, item.rows);
        EXPECT_EQ(plan.conflict, item.bind.empty()) << item.name;
        EXPECT_EQ(plan.bind_addresses, Split_Text(item.bind, " ")) << item.name;
        if (plan.conflict) {
            EXPECT_EQ(plan.blocker.local_address, item.blocker) << item.name;
        }
    }

    // What was left out beside the stub, once per address.
    Listen_Plan plan = Plan_Listen("0.0.0.0", k_machine, {stub, stub_tcp, stub_54});
    ASSERT_EQ(plan.left_out.size(), 2u);
    // Holders without a PID are named by program, systemd-resolved, for user systemd-resolve. The
    // bound addresses follow in machine order.
    EXPECT_EQ(Left_Out_Note("EN", plan),
              "Port 53 is already taken on 127.0.0.53 (systemd-resolved), 127.0.0.54 "
              "(systemd-resolved): the DNS service answers on 127.0.0.1, 192.168.1.20, 10.0.0.5 "
              "instead of every address.");
    EXPECT_EQ(Left_Out_Note("SC", Plan_Listen("0.0.0.0", k_machine, {Holder("10.0.0.5")})),
              "端口 53 已在 10.0.0.5 (PID 700 dnsmasq) 上被占用: DNS服务改为只在 127.0.0.1, "
              "192.168.1.20 上应答。");
    // Nothing left out gives an empty note.
    EXPECT_EQ(Left_Out_Note("EN", Plan_Listen("0.0.0.0", k_machine, {})), "");
}

TEST(Port53Check, ConflictNamesTheHolder) {
    const std::string head_en =
        "DNS port 53 is occupied,can't listen on interface IP [ 192.168.1.20 ]\r\nPlease close "
        "the process and start the service again! \r\nThe process PID:";
    const std::string head_sc =
        "DNS端口 53 被占用,无法监听在接口IP [ 192.168.1.20 ]\r\n请关闭该进程后再启动服务! "
        "\r\n该进程PID:";
    EXPECT_EQ(Port53_Conflict_Message("EN", "192.168.1.20", Holder("192.168.1.20")),
              head_en + "700 (dnsmasq)");
    EXPECT_EQ(Port53_Conflict_Message("SC", "192.168.1.20", Holder("192.168.1.20")),
              head_sc + "700 (dnsmasq)");
    Socket_Row hidden = Holder("192.168.1.20", Socket_Protocol::Udp, -1, "nobody");
    // With no PID, the holder is "unknown" with its user.
    EXPECT_EQ(Port53_Conflict_Message("EN", "192.168.1.20", hidden),
              head_en + "unknown (a process of user nobody)");
    EXPECT_EQ(Port53_Conflict_Message("SC", "192.168.1.20", hidden),
              head_sc + "未知 (用户 nobody 的进程)");
    hidden.owner_user = "";
    // Without a user name, the uid is shown instead.
    EXPECT_EQ(Port53_Conflict_Message("EN", "192.168.1.20", hidden),
              head_en + "unknown (a process of user uid 990)");

    Socket_Row resolved = Holder("0.0.0.0", Socket_Protocol::Tcp, -1, "systemd-resolve");
    // User systemd-resolve is named as systemd-resolved, with advice that follows the holder after
    // a CRLF.
    EXPECT_EQ(Port53_Conflict_Message("EN", "192.168.1.20", resolved),
              head_en +
                  "unknown (systemd-resolved, user systemd-resolve)\r\nsystemd-resolved is the "
                  "system's own DNS stub resolver: choose 127.0.0.1 or this PC's address on the "
                  "console's network instead, or turn its stub listener off (DNSStubListener=no "
                  "in /etc/systemd/resolved.conf).");
    EXPECT_NE(Port53_Conflict_Message("SC", "192.168.1.20", resolved)
                  .find("未知 (systemd-resolved, 用户 systemd-resolve)\r\nsystemd-resolved "
                        "是系统自带的DNS存根解析器"),
              std::string::npos);
    // Seen by root: its process, named by its command.
    resolved.owner_pid = 480;
    resolved.owner_program = "systemd-resolve";
    const std::string seen = head_en + "480 (systemd-resolve)\r\nsystemd-resolved is";
    EXPECT_EQ(Port53_Conflict_Message("EN", "192.168.1.20", resolved).substr(0, seen.size()), seen);

    // The Windows services known to hold port 53 are named with what to do instead.
    struct Windows_Case {
        std::string program;
        std::string services;
        std::string note_en;  // the start of the note after the holder
        std::string holder_en;
    };
    const std::vector<Windows_Case> windows_cases = {
        {"svchost.exe", "BITS,SharedAccess", "Internet Connection Sharing (the Windows service",
         "Internet Connection Sharing"},
        {"svchost.exe", "hns", "The DNS proxy of Hyper-V or WSL", "Hyper-V/WSL DNS proxy"},
        {"wslservice.exe", "WslService", "The DNS proxy of Hyper-V or WSL",
         "Hyper-V/WSL DNS proxy"},
        {"svchost.exe", "Dnscache", "", ""},
    };
    for (const Windows_Case& c : windows_cases) {
        Socket_Row row = Holder("192.168.137.1", Socket_Protocol::Udp, 2216, "SYSTEM", c.program);
        // owner_service holds the comma-separated service names found in the process.
        row.owner_service = c.services;
        const std::string head = head_en + "2216 (" + c.program + ")";
        const std::string message = Port53_Conflict_Message("EN", "192.168.1.20", row);
        if (c.note_en.empty()) {
            // Dnscache gets no note: the message ends at the PID and program.
            EXPECT_EQ(message, head) << c.services;
        } else {
            // Only the start of the note is compared: the head, CRLF, then the note's opening
            // words.
            EXPECT_EQ(message.substr(0, head.size() + 2 + c.note_en.size()),
                      head + "\r\n" + c.note_en)
                << c.services;
            EXPECT_NE(Port53_Conflict_Message("SC", "192.168.1.20", row).find("\r\n"),
                      std::string::npos);
        }
        Listen_Plan plan = Plan_Listen("0.0.0.0", {"192.168.137.1", "192.168.1.20"}, {row});
        EXPECT_EQ(plan.bind_addresses, std::vector<std::string>{"192.168.1.20"}) << c.services;
        EXPECT_NE(Left_Out_Note("EN", plan)
                      .find("192.168.137.1 (" +
                            (c.holder_en.empty() ? "PID 2216 svchost.exe" : c.holder_en) + ")"),
                  std::string::npos)
            << Left_Out_Note("EN", plan);
    }

    // The check shows the message; in another language the conflict counts, nothing is shown.
    Scripted_Table table;
    // A UDP holder on the wildcard blocks the specific address 192.168.1.20.
    table.rows = {Holder("0.0.0.0", Socket_Protocol::Udp, 8)};
    testing::Fake_Message_Box boxes;
    EXPECT_TRUE(Check_Port53_Conflict("192.168.1.20", k_machine, "EN", table, boxes).conflict);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, head_en + "8 (dnsmasq)");
    EXPECT_EQ(boxes.shown[0].title, "Error");
    EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Error);
    boxes.shown.clear();
    // With language "JP", the conflict is still reported, but no box is shown.
    EXPECT_TRUE(Check_Port53_Conflict("0.0.0.0", k_machine, "JP", table, boxes).conflict);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace velkor
