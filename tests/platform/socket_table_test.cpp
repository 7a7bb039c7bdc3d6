// The socket table against real sockets on loopback addresses of this test's range.
#include "platform/socket_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace velkor {
namespace {

// Owns one close-on-exec IPv4 TCP socket and closes it when the object goes out of scope.
struct Socket {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~Socket() { close(fd); }
};

// Builds an IPv4 address from dotted text, with the port put into network byte order.
sockaddr_in Address(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// Reads back the port the kernel picked for a socket bound to port 0, in host byte order.
std::uint16_t Local_Port(int fd) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
}

TEST(SystemSocketTable, ListsListenersAndConnectionsWithTheirOwner) {
    // The last part of the address comes from the pid, ranging from 1 to 250. For example, pid
    // 1000 gives 1000 % 250 + 1 = 1, so the address is 127.9.200.1. On Linux all of 127/8 is
    // loopback, so this spreads separate test processes over different addresses.
    const std::string ip = "127.9.200." + std::to_string(getpid() % 250 + 1);
    Socket listener;
    // Port 0 makes the kernel choose a free port, which Local_Port then reads back.
    sockaddr_in any = Address(ip, 0);
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener.fd, 4), 0);
    std::uint16_t port = Local_Port(listener.fd);
    Socket client;
    sockaddr_in target = Address(ip, port);
    ASSERT_EQ(connect(client.fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);

    bool listening = false;
    bool connected = false;
    for (const Socket_Row& row : System_Socket_Table().Rows()) {
        // The listening row must have the listen state. The accepted half of the connection shares
        // this local address and port but is established, and the state check keeps it out.
        if (row.local_address == ip && row.local_port == port && row.state == k_tcp_listen) {
            listening = true;
            EXPECT_EQ(row.owner_pid, getpid());
        }
        // The client's row is found by its remote end. Its local port must be the ephemeral port
        // the client was given.
        if (row.remote_address == ip && row.remote_port == port && row.state == k_tcp_established) {
            connected = true;
            EXPECT_EQ(row.owner_pid, getpid());
            EXPECT_EQ(row.local_port, Local_Port(client.fd));
        }
    }
    EXPECT_TRUE(listening);
    EXPECT_TRUE(connected);
}

// UDP and IPv6 sockets, with their owner's user from the table.
TEST(SystemSocketTable, ListsUdpAndIpv6SocketsWithTheirUser) {
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The UDP socket uses its own 127.9.201 range, with the same pid-derived last part as above.
    sockaddr_in any = Address("127.9.201." + std::to_string(getpid() % 250 + 1), 0);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    std::uint16_t udp_port = Local_Port(udp);
    int tcp6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback6{};
    loopback6.sin6_family = AF_INET6;
    loopback6.sin6_addr = in6addr_loopback;
    // With no IPv6 loopback the test skips. It first closes the UDP socket, which has no owning
    // wrapper.
    if (tcp6 < 0 || bind(tcp6, reinterpret_cast<sockaddr*>(&loopback6), sizeof loopback6) != 0) {
        close(udp);
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ASSERT_EQ(listen(tcp6, 4), 0);
    socklen_t size = sizeof loopback6;
    // getsockname writes the kernel-chosen port back into loopback6.
    getsockname(tcp6, reinterpret_cast<sockaddr*>(&loopback6), &size);
    std::uint16_t tcp6_port = ntohs(loopback6.sin6_port);

    bool udp_seen = false;
    bool tcp6_seen = false;
    for (const Socket_Row& row : System_Socket_Table().Rows()) {
        // family 4 and family 6 tell the IPv4 and IPv6 rows apart. A bound UDP socket with no
        // listen must still count as holding its port. Its owner must have this process's uid and
        // a non-empty user name.
        if (row.protocol == Socket_Protocol::Udp && row.local_port == udp_port && row.family == 4) {
            udp_seen = true;
            EXPECT_TRUE(Holds_Port(row));
            EXPECT_EQ(row.owner_pid, getpid());
            EXPECT_EQ(row.owner_uid, static_cast<long>(getuid()));
            EXPECT_FALSE(row.owner_user.empty());
        }
        if (row.protocol == Socket_Protocol::Tcp && row.local_port == tcp6_port &&
            row.family == 6) {
            tcp6_seen = true;
            // The IPv6 loopback address must appear in its short text form, "::1".
            EXPECT_EQ(row.local_address, "::1");
            EXPECT_TRUE(Holds_Port(row));
            EXPECT_EQ(row.owner_pid, getpid());
        }
    }
    close(udp);
    close(tcp6);
    EXPECT_TRUE(udp_seen);
    EXPECT_TRUE(tcp6_seen);
}

}  // namespace
}  // namespace velkor
