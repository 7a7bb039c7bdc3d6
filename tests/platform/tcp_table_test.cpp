// The TCP table against real sockets on a loopback address of this test's range.
#include "platform/tcp_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace velkor {
namespace {

// Opens a TCP socket on construction and closes it on destruction, so an early ASSERT return still
// releases both sockets.
struct Socket {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~Socket() { close(fd); }
};

// Builds an IPv4 address with the port in network byte order; port 0 lets bind choose one.
sockaddr_in Address(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// Reads back the port the system gave the socket, in host order.
std::uint16_t Local_Port(int fd) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
}

// Dotted-decimal text of the four bytes in stored order, comparable with the ip string.
std::string Text(const std::uint8_t (&address)[4]) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

TEST(SystemTcpTable, ListsListenersAndConnectionsWithTheirOwner) {
    const std::string ip = "127.9.200." + std::to_string(getpid() % 250 + 1);
    Socket listener;
    sockaddr_in any = Address(ip, 0);
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener.fd, 4), 0);
    std::uint16_t port = Local_Port(listener.fd);
    Socket client;
    sockaddr_in target = Address(ip, port);
    ASSERT_EQ(connect(client.fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);

    bool listening = false;
    bool connected = false;
    // The client's row is found by its remote end, the listener; its local port must equal the
    // client socket's own port.
    for (const Tcp_Row& row : System_Tcp_Table().Rows()) {
        if (Text(row.local_address) == ip && row.local_port == port && row.state == k_tcp_listen) {
            listening = true;
            EXPECT_EQ(row.owner_pid, getpid());
        }
        if (Text(row.remote_address) == ip && row.remote_port == port &&
            row.state == k_tcp_established) {
            connected = true;
            EXPECT_EQ(row.owner_pid, getpid());
            EXPECT_EQ(row.local_port, Local_Port(client.fd));
        }
    }
    EXPECT_TRUE(listening);
    EXPECT_TRUE(connected);
}

}  // namespace
}  // namespace velkor
