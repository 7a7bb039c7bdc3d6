// The test DNS client.
#include "server/support/dns_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace velkor::server_testing {

namespace {

// Parses `address` as IPv4 first and IPv6 second into one sockaddr_storage, then returns a
// connected socket, or -1 when the address is neither form, the socket cannot be made or connect
// fails. For UDP, connect fixes the peer, so plain send and recv work and only that peer's
// datagrams are received.
int Connect_Socket(const std::string& address, std::uint16_t port, bool tcp,
                   std::chrono::milliseconds timeout) {
    sockaddr_storage where{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&where);
    int family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        size = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        size = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    int fd = socket(family, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (fd < 0) {
        return -1;
    }
    timeval tv{};
    // Splits the milliseconds into a timeval: 3000 ms gives 3 s and 0 us, and 1500 ms gives 1 s
    // and 500000 us.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    // With these set, a blocked recv or send gives up after `timeout` and returns an error, which
    // the callers below turn into an empty reply.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TCP recv may return fewer bytes than asked, so this loops until `size` bytes have arrived. It
// returns false on an error, a time-out or the peer closing (n == 0) before then. A size of 0
// returns true at once.
bool Read_Exactly(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = recv(fd, data + done, size - done, 0);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renders each record of `list` with Record_Text, in list order.
std::vector<std::string> Section_Text(const ldns_rr_list* list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
        out.push_back(Record_Text(ldns_rr_list_rr(list, i)));
    }
    return out;
}

}  // namespace

std::string Record_Text(const ldns_rr* record) {
    char* text = ldns_rr2str(record);
    std::string raw = text != nullptr ? text : "";
    std::free(text);
    std::string out;
    bool space = false;
    for (char c : raw) {
        if (c == '\t' || c == ' ' || c == '\n') {
            space = true;
            continue;
        }
        // A space is written only before a following visible character and never at the start,
        // which is what removes trailing and leading whitespace.
        if (space && !out.empty()) {
            out.push_back(' ');
        }
        space = false;
        out.push_back(c);
    }
    return out;
}

// Returns empty when connecting fails, when a send is short and when a read fails or times out, so
// callers cannot tell these cases apart.
std::vector<std::uint8_t> Exchange(const std::string& address, std::uint16_t port,
                                   const std::vector<std::uint8_t>& wire, bool tcp,
                                   std::chrono::milliseconds timeout) {
    int fd = Connect_Socket(address, port, tcp, timeout);
    if (fd < 0) {
        return {};
    }
    std::vector<std::uint8_t> reply;
    if (tcp) {
        // DNS over TCP prefixes each message with its length in two big-endian bytes: a 300-byte
        // query gets 0x01 0x2C.
        std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(wire.size() >> 8),
                                            static_cast<std::uint8_t>(wire.size() & 0xFF)};
        framed.insert(framed.end(), wire.begin(), wire.end());
        std::uint8_t length[2];
        if (send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(framed.size()) &&
            Read_Exactly(fd, length, 2)) {
            // The reply length is read from the prefix. A prefix of zero leaves the reply empty,
            // which Ask treats as no reply.
            reply.resize(static_cast<std::size_t>((length[0] << 8) | length[1]));
            if (!Read_Exactly(fd, reply.data(), reply.size())) {
                reply.clear();
            }
        }
    } else if (send(fd, wire.data(), wire.size(), 0) == static_cast<ssize_t>(wire.size())) {
        // 65535 bytes holds any UDP payload. The buffer is then cut to the received size, so an
        // error or an empty datagram gives an empty reply.
        reply.resize(65535);
        ssize_t n = recv(fd, reply.data(), reply.size(), 0);
        reply.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    close(fd);
    return reply;
}

// Returns empty only when ldns cannot read the name. The type and class names go to ldns as they
// are.
std::vector<std::uint8_t> Query_Wire(const Query& query, std::uint16_t id) {
    ldns_rdf* name = ldns_dname_new_frm_str(query.name.c_str());
    if (name == nullptr) {
        return {};
    }
    ldns_rr_type type = ldns_get_rr_type_by_name(query.type.c_str());
    ldns_rr_class klass = ldns_get_rr_class_by_name(query.klass.c_str());
    // The packet is owned by server::Message. RD is set only when query.rd is true.
    server::Message packet(ldns_pkt_query_new(name, type, klass, query.rd ? LDNS_RD : 0));
    ldns_pkt_set_id(packet.get(), id);
    ldns_pkt_set_cd(packet.get(), query.cd);
    if (query.edns) {
        ldns_pkt_set_edns_udp_size(packet.get(), query.bufsize);
        ldns_pkt_set_edns_do(packet.get(), query.do_bit);
        ldns_pkt_set_edns_version(packet.get(), query.edns_version);
        // Marks EDNS present directly, so the OPT record is written whatever the values of the
        // fields set above.
        packet->_edns_present = 1;
    }
    return server::To_Wire(packet.get());
}

Response Ask(const std::string& address, std::uint16_t port, const Query& query) {
    Response response;
    // Seeded once per process and shared by every call, so successive Ask calls get different IDs
    // without reseeding. Each draw is cut to 16 bits.
    static std::mt19937 random{std::random_device{}()};
    // An explicit ID is used as it is, including 0.
    response.query_id = query.id ? *query.id : static_cast<std::uint16_t>(random());
    std::vector<std::uint8_t> wire = Query_Wire(query, response.query_id);
    if (wire.empty()) {
        response.error = "bad name " + query.name;
        return response;
    }
    // The errors are checked in order: name, then reply, then parse. `message` is set only on the
    // last path, so the accessors below are meant for responses where ok() holds.
    response.wire = Exchange(address, port, wire, query.tcp, query.timeout);
    if (response.wire.empty()) {
        response.error = "no reply";
        return response;
    }
    response.message = server::Parse_Message(response.wire);
    if (!response.message) {
        response.error = "reply does not parse";
    }
    return response;
}

std::uint16_t Response::Id() const {
    return ldns_pkt_id(message.get());
}

std::string Response::Rcode() const {
    return server::Rcode_Name(server::Rcode_Of(message.get()));
}

// Joins the set header bits in header order (qr aa tc rd ra ad cd) with single spaces, and returns
// "" when none is set.
std::string Response::Flags() const {
    const ldns_pkt* m = message.get();
    std::string out;
    auto add = [&](bool set, const char* name) {
        if (set) {
            out += (out.empty() ? "" : " ") + std::string(name);
        }
    };
    add(ldns_pkt_qr(m), "qr");
    add(ldns_pkt_aa(m), "aa");
    add(ldns_pkt_tc(m), "tc");
    add(ldns_pkt_rd(m), "rd");
    add(ldns_pkt_ra(m), "ra");
    add(ldns_pkt_ad(m), "ad");
    add(ldns_pkt_cd(m), "cd");
    return out;
}

// Uses only the first question entry, and returns "" when the section is empty.
std::string Response::Question() const {
    const ldns_rr_list* question = ldns_pkt_question(message.get());
    if (ldns_rr_list_rr_count(question) == 0) {
        return "";
    }
    std::string text = Record_Text(ldns_rr_list_rr(question, 0));
    // ldns writes a question as "name CLASS TYPE" (maybe with a leading ';').
    if (!text.empty() && text[0] == ';') {
        text.erase(0, 1);
    }
    return text;
}

std::vector<std::string> Response::Answer() const {
    return Section_Text(ldns_pkt_answer(message.get()));
}

std::vector<std::string> Response::Authority() const {
    return Section_Text(ldns_pkt_authority(message.get()));
}

// Gives "none" when the reply has no EDNS, otherwise the fixed "udp=… do=… version=…" form that
// scenarios compare exactly.
std::string Response::Edns() const {
    const ldns_pkt* m = message.get();
    if (!ldns_pkt_edns(m)) {
        return "none";
    }
    return "udp=" + std::to_string(ldns_pkt_edns_udp_size(m)) +
           " do=" + (ldns_pkt_edns_do(m) ? "true" : "false") +
           " version=" + std::to_string(ldns_pkt_edns_version(m));
}

}  // namespace velkor::server_testing
