// The port 53 rule over table rows in the order the system lists them (a scripted table: the
// kernel's order cannot be arranged; the real table meets dnsmasq in dns_service_test).
#include "dns/port53_check.h"

#include <gtest/gtest.h>

#include "support/fake_message_box.h"

namespace velkor {
namespace {

class Scripted_Table final : public Tcp_Table {
  public:
    std::vector<Tcp_Row> Rows() override { return rows; }
    std::vector<Tcp_Row> rows;
};

Tcp_Row Row(int state, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
            std::uint16_t port, int owner) {
    Tcp_Row row;
    row.state = state;
    row.local_address[0] = a;
    row.local_address[1] = b;
    row.local_address[2] = c;
    row.local_address[3] = d;
    row.local_port = port;
    row.owner_pid = owner;
    return row;
}

TEST(Port53Check, ConflictsByListenAddress) {
    struct Case {
        const char* name;
        std::vector<Tcp_Row> rows;
        std::string listen;
        int reported_pid;  // 0: no conflict
    };
    const Case cases[] = {
        {"listener on the address",
         {Row(k_tcp_listen, 192, 168, 1, 20, 53, 700)},
         "192.168.1.20",
         700},
        {"listener on another address",
         {Row(k_tcp_listen, 192, 168, 1, 21, 53, 700)},
         "192.168.1.20",
         0},
        {"wildcard listen address takes any listener",
         {Row(k_tcp_listen, 127, 0, 0, 53, 53, 9)},
         "0.0.0.0",
         9},
        // The kernel refuses a bind beside a wildcard listener on the same port.
        {"wildcard listener blocks every address",
         {Row(k_tcp_listen, 0, 0, 0, 0, 53, 41)},
         "192.168.1.20",
         41},
        {"connection on port 53 is no listener",
         {Row(k_tcp_established, 192, 168, 1, 20, 53, 5)},
         "192.168.1.20",
         0},
        {"other port", {Row(k_tcp_listen, 192, 168, 1, 20, 5353, 5)}, "192.168.1.20", 0},
        // The table is in hash order: a listener after a higher port is still found.
        {"listener after higher ports",
         {Row(k_tcp_listen, 127, 0, 0, 1, 80, 3), Row(k_tcp_listen, 127, 0, 0, 1, 50000, 4),
          Row(k_tcp_listen, 192, 168, 1, 20, 53, 77)},
         "192.168.1.20",
         77},
        {"owner not visible", {Row(k_tcp_listen, 10, 0, 0, 5, 53, -1)}, "10.0.0.5", -1},
    };
    for (const Case& item : cases) {
        Scripted_Table table;
        table.rows = item.rows;
        testing::Fake_Message_Box boxes;
        bool conflict = Check_Port53_Conflict(item.listen, "EN", table, boxes);
        EXPECT_EQ(conflict, item.reported_pid != 0) << item.name;
        if (item.reported_pid != 0) {
            ASSERT_EQ(boxes.shown.size(), 1u) << item.name;
            EXPECT_EQ(boxes.shown[0].text,
                      Port53_Conflict_Message("EN", item.listen, item.reported_pid))
                << item.name;
            EXPECT_EQ(boxes.shown[0].title, "Error");
            EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Error);
        } else {
            EXPECT_TRUE(boxes.shown.empty()) << item.name;
        }
    }
}

TEST(Port53Check, MessageTextsByLanguage) {
    EXPECT_EQ(Port53_Conflict_Message("EN", "192.168.1.20", 1234),
              "DNS port 53 is occupied,can't listen on interface IP [ 192.168.1.20 ]\r\nPlease "
              "close the process and start the service again! \r\nThe process PID:1234");
    EXPECT_EQ(Port53_Conflict_Message("SC", "192.168.1.20", 1234),
              "DNS端口 53 被占用,无法监听在接口IP [ 192.168.1.20 ]\r\n请关闭该进程后再启动服务! "
              "\r\n该进程PID:1234");
    EXPECT_EQ(Port53_Conflict_Message("EN", "0.0.0.0", -1),
              "DNS port 53 is occupied,can't listen on interface IP [ 0.0.0.0 ]\r\nPlease close "
              "the process and start the service again! \r\nThe process PID:unknown (a process "
              "of another user)");

    // Another language: the conflict counts, nothing is shown.
    Scripted_Table table;
    table.rows = {Row(k_tcp_listen, 0, 0, 0, 0, 53, 8)};
    testing::Fake_Message_Box boxes;
    EXPECT_TRUE(Check_Port53_Conflict("0.0.0.0", "JP", table, boxes));
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace velkor
