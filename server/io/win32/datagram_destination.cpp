// Destinations of datagrams on Windows: IP_PKTINFO and IPV6_PKTINFO read by WSARecvMsg (reached
// through its extension pointer) and given back to WSASendMsg as the reply's source.
#include "io/datagram_destination.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <mswsock.h>

#include <asio/error.hpp>

#include <cstring>

#include "util/ip_address.h"

namespace velkor::server {

namespace {

// Room for the control messages of one datagram: a dual-stack socket may bring both forms.
constexpr std::size_t k_control_size = 128;
// Checks that one buffer holds both the IPv4 and the IPv6 packet info that a dual-stack socket may
// deliver for one datagram.
static_assert(k_control_size >=
              WSA_CMSG_SPACE(sizeof(IN_PKTINFO)) + WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)));

// Puts the Winsock error in asio's system category, so it compares equal to values such as
// asio::error::would_block.
std::error_code Last_Error() {
    return {WSAGetLastError(), asio::error::get_system_category()};
}

// Writes `info` as the one control message of `control` (aligned, room enough); its length.
template <typename Info>
ULONG Put_Control(char* control, int level, int type, const Info& info) {
    // Writes a single header at the start of the buffer. The length returned is the padded
    // WSA_CMSG_SPACE, which becomes the control length.
    auto* header = reinterpret_cast<WSACMSGHDR*>(control);
    header->cmsg_len = WSA_CMSG_LEN(sizeof info);
    header->cmsg_level = level;
    header->cmsg_type = type;
    std::memcpy(WSA_CMSG_DATA(header), &info, sizeof info);
    return static_cast<ULONG>(WSA_CMSG_SPACE(sizeof info));
}

}  // namespace

// IP_PKTINFO is asked on every socket and IPV6_PKTINFO on IPv6 sockets; either one succeeding is
// enough. WSARecvMsg is not called by name but through the pointer that WSAIoctl returns. On
// false, socket_ and receive_message_ stay unset, so Receive and Send rely on an earlier true.
bool Destination_Io::Start(asio::ip::udp::socket& socket) {
    const SOCKET handle = socket.native_handle();
    DWORD on = 1;
    const char* value = reinterpret_cast<const char*>(&on);
    // IPv4 datagrams are told by IP_PKTINFO on a dual-stack socket as well.
    bool told = setsockopt(handle, IPPROTO_IP, IP_PKTINFO, value, sizeof on) == 0;
    if (socket.local_endpoint().protocol() == asio::ip::udp::v6()) {
        told = setsockopt(handle, IPPROTO_IPV6, IPV6_PKTINFO, value, sizeof on) == 0 || told;
    }
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG receive = nullptr;
    DWORD returned = 0;
    if (!told ||
        WSAIoctl(handle, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &receive,
                 sizeof receive, &returned, nullptr, nullptr) != 0 ||
        receive == nullptr) {
        return false;
    }
    socket_ = &socket;
    receive_message_ = reinterpret_cast<void*>(receive);
    return true;
}

// Receives one datagram with its sender and the address it was sent to. It returns the byte count,
// or 0 with error set when the call fails.
std::size_t Destination_Io::Receive(void* buffer, std::size_t size, asio::ip::udp::endpoint& sender,
                                    Datagram_Destination& destination, std::error_code& error) {
    sockaddr_storage from{};
    WSABUF data{static_cast<ULONG>(size), static_cast<CHAR*>(buffer)};
    alignas(WSACMSGHDR) char control[k_control_size];
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&from);
    message.namelen = sizeof from;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control = {static_cast<ULONG>(sizeof control), control};
    DWORD received = 0;
    const auto receive = reinterpret_cast<LPFN_WSARECVMSG>(receive_message_);
    if (receive(socket_->native_handle(), &message, &received, nullptr, nullptr) != 0) {
        error = Last_Error();
        return 0;
    }
    // A truncated datagram still returns its byte count, with error set to message_size.
    error = (message.dwFlags & MSG_TRUNC) != 0 ? asio::error::message_size : std::error_code();
    sender.resize(static_cast<std::size_t>(message.namelen));
    std::memcpy(sender.data(), &from, static_cast<std::size_t>(message.namelen));

    // Cleared first so nothing from an earlier datagram remains. If both forms of packet info
    // arrive, the later one in the control buffer wins. The IPv6 address is passed through
    // Unmapped.
    destination = {};
    for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header != nullptr;
         header = WSA_CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            IN_PKTINFO info;
            std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
            asio::ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), &info.ipi_addr, bytes.size());
            destination = {asio::ip::address_v4(bytes), info.ipi_ifindex, true};
        } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
            IN6_PKTINFO info;
            std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &info.ipi6_addr, bytes.size());
            destination = {Unmapped(asio::ip::address_v6(bytes)), info.ipi6_ifindex, true};
        }
    }
    return received;
}

// A known source attaches packet info of its own family: the IPv4 form for IPv4 addresses and the
// IPv6 form otherwise. An unknown source sends with no control data and lets the system choose.
void Destination_Io::Send(const void* bytes, std::size_t size, const asio::ip::udp::endpoint& peer,
                          const Datagram_Destination& source, std::error_code& error) {
    WSABUF data{static_cast<ULONG>(size), static_cast<CHAR*>(const_cast<void*>(bytes))};
    alignas(WSACMSGHDR) char control[k_control_size] = {};
    WSAMSG message{};
    message.name = const_cast<sockaddr*>(peer.data());
    message.namelen = static_cast<INT>(peer.size());
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    if (source.known && source.address.is_v4()) {
        IN_PKTINFO info{};
        const auto address = source.address.to_v4().to_bytes();
        std::memcpy(&info.ipi_addr, address.data(), address.size());
        info.ipi_ifindex = source.interface_index;
        message.Control = {Put_Control(control, IPPROTO_IP, IP_PKTINFO, info), control};
    } else if (source.known) {
        IN6_PKTINFO info{};
        const auto address = source.address.to_v6().to_bytes();
        std::memcpy(&info.ipi6_addr, address.data(), address.size());
        info.ipi6_ifindex = source.interface_index;
        message.Control = {Put_Control(control, IPPROTO_IPV6, IPV6_PKTINFO, info), control};
    }
    DWORD sent = 0;
    const SOCKET handle = socket_->native_handle();
    if (WSASendMsg(handle, &message, 0, &sent, nullptr, nullptr) == 0) {
        error = {};
        return;
    }
    error = Last_Error();
    // The retry without a source happens only when control data was attached. A would_block error
    // is returned as is, with no second send.
    if (message.Control.len != 0 && error != asio::error::would_block) {
        // The source refused (a system without it for this socket's family): the system's pick.
        message.Control = {0, nullptr};
        error = WSASendMsg(handle, &message, 0, &sent, nullptr, nullptr) == 0 ? std::error_code()
                                                                              : Last_Error();
    }
}

}  // namespace velkor::server
