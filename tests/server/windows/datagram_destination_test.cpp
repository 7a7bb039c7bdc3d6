// The portable UDP listener's destinations on Windows: a datagram on the wildcard address comes
// with the address it was sent to, and the reply leaves from it.
#include "io/datagram_destination.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/v6_only.hpp>

#include <array>
#include <chrono>
#include <string>

#include "support/under_wine.h"

namespace velkor::server {
namespace {

// Runs the same exchange twice: once on an IPv4-only wildcard socket, once on an IPv6 socket that
// also takes IPv4. Each pass asks on two loopback addresses that reach the same socket, so a reply
// from the wrong address is caught.
TEST(DatagramDestination, AQueryToAnyAddressIsAnsweredFromThatAddress) {
    for (const bool dual_stack : {false, true}) {
        SCOPED_TRACE(dual_stack ? "dual-stack wildcard" : "IPv4 wildcard");
        asio::io_context io;
        asio::ip::udp::socket server(io);
        server.open(dual_stack ? asio::ip::udp::v6() : asio::ip::udp::v4());
        if (dual_stack) {
            // An IPv6 socket on Windows refuses IPv4 traffic by default, and the 127.x datagrams
            // below would never reach it without this option.
            server.set_option(asio::ip::v6_only(false));
        }
        // Port 0 lets the system pick a free port, which is read back next so the client knows
        // where to send.
        server.bind({dual_stack ? asio::ip::address(asio::ip::address_v6::any())
                                : asio::ip::address(asio::ip::address_v4::any()),
                     0});
        const std::uint16_t port = server.local_endpoint().port();
        Destination_Io destinations;
        // The test stops here if Start fails, since Receive and Send below work on the socket it
        // was given.
        ASSERT_TRUE(destinations.Start(server));

        for (const char* asked : {"127.0.0.1", "127.0.0.2"}) {
            SCOPED_TRACE(asked);
            // Each client binds its own ephemeral IPv4 port, so the sender-port check below tells
            // this client apart from the one before it.
            asio::ip::udp::socket client(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
            const std::string query = "query";
            client.send_to(asio::buffer(query), {asio::ip::make_address(asked), port});

            std::array<char, 64> buffer{};
            asio::ip::udp::endpoint sender;
            Datagram_Destination destination;
            std::error_code error;
            const std::size_t size =
                destinations.Receive(buffer.data(), buffer.size(), sender, destination, error);
            ASSERT_FALSE(error) << error.message();
            EXPECT_EQ(std::string(buffer.data(), size), query);
            EXPECT_EQ(sender.port(), client.local_endpoint().port());
            ASSERT_TRUE(destination.known);
            EXPECT_EQ(destination.address.to_string(), asked);

            const std::string reply = "reply";
            destinations.Send(reply.data(), reply.size(), sender, destination, error);
            ASSERT_FALSE(error) << error.message();
            asio::ip::udp::endpoint replied_from;
            const std::size_t got = client.receive_from(asio::buffer(buffer), replied_from);
            EXPECT_EQ(std::string(buffer.data(), got), reply);
            // The reply must come from the server's own port. The source address is checked only
            // where control data reaches the wire.
            EXPECT_EQ(replied_from.port(), port);
            // Wine's WSASendMsg drops control data, so there the system picks the source.
            if (!testing::Under_Wine()) {
                EXPECT_EQ(replied_from.address().to_string(), asked);
            }
        }
    }
}

}  // namespace
}  // namespace velkor::server
