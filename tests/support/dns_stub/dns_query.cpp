// The test DNS client over plain sockets with poll-based time limits.
#include "dns_stub/dns_query.h"

#include <arpa/inet.h>
#include <ldns/ldns.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkor::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Owns a file descriptor and closes it at scope exit, so every early return in Ask releases the
// socket. A negative descriptor, from a failed socket call, is left alone.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Turns the absolute deadline into the poll time-out still left; for example, 250 ms left polls
// for 250. It returns true only when poll reports the descriptor. A deadline already past, a poll
// time-out (0) or a poll failure (-1) all give false.
bool Wait_For(int fd, short events, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd entry{fd, events, 0};
    return poll(&entry, 1, static_cast<int>(left.count())) == 1;
}

// Reads errno immediately, so it must be called before any other call can overwrite it.
std::string Errno_Text(const char* step) {
    return std::string(step) + ": " + strerror(errno);
}

// Reads exactly `size` bytes from a stream socket before the deadline.
bool Read_Exactly(int fd, std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    // recv may deliver fewer bytes than asked, so partial reads are added up. A return of 0 (peer
    // closed), an error or a passed deadline all end with false.
    std::size_t done = 0;
    while (done < size) {
        if (!Wait_For(fd, POLLIN, deadline)) {
            return false;
        }
        ssize_t got = recv(fd, data + done, size - done, 0);
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Returns an empty vector when the name does not parse or the packet cannot be encoded; Ask
// reports that as "cannot build a query". The wire buffer from ldns is released with free.
std::vector<std::uint8_t> Build_Query(const Dns_Question& question) {
    std::vector<std::uint8_t> bytes;
    ldns_rdf* owner = ldns_dname_new_frm_str(question.name.c_str());
    if (owner == nullptr) {
        return bytes;
    }
    ldns_pkt* query = ldns_pkt_query_new(owner, static_cast<ldns_rr_type>(question.type),
                                         LDNS_RR_CLASS_IN, question.rd ? LDNS_RD : 0);
    ldns_pkt_set_id(query, question.id);
    // An OPT record is added only when edns_size is set. The DO bit lives inside that record, so
    // do_bit has no effect without edns_size.
    if (question.edns_size) {
        ldns_pkt_set_edns_udp_size(query, *question.edns_size);
        ldns_pkt_set_edns_do(query, question.do_bit);
    }
    std::uint8_t* wire = nullptr;
    std::size_t size = 0;
    if (ldns_pkt2wire(&wire, query, &size) == LDNS_STATUS_OK) {
        bytes.assign(wire, wire + size);
    }
    std::free(wire);
    ldns_pkt_free(query);
    return bytes;
}

// Fills the answer from answer.wire: ID, rcode and its name, flag letters, EDNS fields, the first
// question's owner and the answer rdata. A reply that does not parse sets only error.
void Read_Reply(Dns_Answer& answer) {
    ldns_pkt* reply = nullptr;
    if (ldns_wire2pkt(&reply, answer.wire.data(), answer.wire.size()) != LDNS_STATUS_OK) {
        answer.error = "reply does not parse";
        return;
    }
    answer.id = ldns_pkt_id(reply);
    answer.rcode = ldns_pkt_get_rcode(reply);
    const ldns_lookup_table* name = ldns_lookup_by_id(ldns_rcodes, answer.rcode);
    // An rcode missing from the ldns table is written as "RCODE" plus the number, e.g. "RCODE11".
    answer.rcode_name = name ? name->name : "RCODE" + std::to_string(answer.rcode);
    struct Flag {
        const char* text;
        bool set;
    };
    // The set flags are joined with commas in this fixed order; qr, rd and ra set give "qr,rd,ra".
    const Flag flags[] = {{"qr", ldns_pkt_qr(reply)}, {"aa", ldns_pkt_aa(reply)},
                          {"tc", ldns_pkt_tc(reply)}, {"rd", ldns_pkt_rd(reply)},
                          {"ra", ldns_pkt_ra(reply)}, {"ad", ldns_pkt_ad(reply)},
                          {"cd", ldns_pkt_cd(reply)}};
    for (const Flag& flag : flags) {
        if (flag.set) {
            if (!answer.flags.empty()) {
                answer.flags += ',';
            }
            answer.flags += flag.text;
        }
    }
    answer.tc = ldns_pkt_tc(reply);
    answer.has_opt = ldns_pkt_edns(reply);
    answer.udp_size = ldns_pkt_edns_udp_size(reply);
    if (const ldns_rr* q = ldns_rr_list_rr(ldns_pkt_question(reply), 0)) {
        char* text = ldns_rdf2str(ldns_rr_owner(q));
        answer.question = text ? text : "";
        std::free(text);
    }
    const ldns_rr_list* records = ldns_pkt_answer(reply);
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(records, i);
        std::string data;
        // Each record's rdata fields are joined with single spaces, so an MX record becomes "10
        // mail.example.". Each ldns string is freed after it is copied.
        for (std::size_t j = 0; j < ldns_rr_rd_count(rr); ++j) {
            char* text = ldns_rdf2str(ldns_rr_rdf(rr, j));
            if (j != 0) {
                data += ' ';
            }
            data += text ? text : "";
            std::free(text);
        }
        answer.records.push_back(data);
    }
    ldns_pkt_free(reply);
}

}  // namespace

// Builds the query and connects a socket of the address's family. It sends over TCP with a length
// prefix or over UDP as one datagram, reads one reply, then parses it. The deadline is taken
// before the socket is made and covers sending and every read. Each failure returns with error set
// and nothing parsed.
Dns_Answer Ask(const std::string& address, std::uint16_t port, const Dns_Question& question) {
    Dns_Answer answer;
    std::vector<std::uint8_t> query = Build_Query(question);
    if (query.empty()) {
        answer.error = "cannot build a query for " + question.name;
        return answer;
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    // A colon anywhere in the address marks an IPv6 literal; anything else is read as IPv4.
    if (address.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = family = AF_INET6;
        v6->sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
        length = sizeof(*v6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
        length = sizeof(*v4);
    }
    auto deadline = Clock::now() + question.timeout;
    Socket socket(::socket(family, question.tcp ? SOCK_STREAM : SOCK_DGRAM, 0));
    if (socket.get() < 0) {
        answer.error = Errno_Text("socket");
        return answer;
    }
    // Connecting a UDP socket fixes its peer, so send needs no address and recv takes only
    // datagrams from that address and port.
    if (connect(socket.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        answer.error = Errno_Text("connect");
        return answer;
    }
    if (question.tcp) {
        // A DNS message over TCP is preceded by a two-byte big-endian length; a 29-byte query goes
        // out as 0x00 0x1D followed by its bytes. MSG_NOSIGNAL stops a closed peer from raising
        // SIGPIPE.
        std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(query.size() >> 8),
                                            static_cast<std::uint8_t>(query.size() & 0xff)};
        framed.insert(framed.end(), query.begin(), query.end());
        if (send(socket.get(), framed.data(), framed.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(framed.size())) {
            answer.error = Errno_Text("send");
            return answer;
        }
        std::uint8_t size[2];
        if (!Read_Exactly(socket.get(), size, 2, deadline)) {
            answer.error = "no reply over TCP";
            return answer;
        }
        // The reply's length prefix sizes the wire buffer exactly; bytes 0x01 0x02 give 258.
        answer.wire.resize(static_cast<std::size_t>(size[0]) << 8 | size[1]);
        if (!Read_Exactly(socket.get(), answer.wire.data(), answer.wire.size(), deadline)) {
            answer.error = "reply cut short over TCP";
            return answer;
        }
    } else {
        if (send(socket.get(), query.data(), query.size(), 0) !=
            static_cast<ssize_t>(query.size())) {
            answer.error = Errno_Text("send");
            return answer;
        }
        // 65535 bytes holds the largest possible datagram; the buffer is cut to the received size
        // once the matching reply arrives.
        answer.wire.resize(65535);
        while (true) {
            if (!Wait_For(socket.get(), POLLIN, deadline)) {
                answer.error = "no reply over UDP";
                return answer;
            }
            ssize_t got = recv(socket.get(), answer.wire.data(), answer.wire.size(), 0);
            if (got < 0) {
                answer.error = Errno_Text("recv");
                return answer;
            }
            // Datagrams shorter than two bytes, or carrying another ID, are dropped and the wait
            // goes on toward the same deadline. A stale reply to an earlier query is therefore not
            // taken for this one.
            if (got >= 2 && (answer.wire[0] << 8 | answer.wire[1]) == question.id) {
                answer.wire.resize(static_cast<std::size_t>(got));
                break;
            }
        }
    }
    Read_Reply(answer);
    return answer;
}

}  // namespace velkor::testing
