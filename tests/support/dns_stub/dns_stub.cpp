// The scriptable loopback DNS server: Asio for the sockets, ldns for the messages.
#include "dns_stub/dns_stub.h"

#include <ldns/ldns.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>

namespace velkor::testing {

// Scripted behaviour and observations, shared by the test thread and the io thread and touched
// only under the stub's mutex. It holds the records, the mode, the delay, the truncation flag,
// per-transport counters and the last query.
struct Dns_Stub::State {
    std::map<std::string, std::vector<ldns_rr*>> records;  // by lowercased owner
    Stub_Mode mode = Stub_Mode::Answer;
    std::chrono::milliseconds delay{0};
    bool truncate_udp = false;
    // One slot each for Udp, Tcp and Tls, indexed by the enum value through Index.
    std::array<std::size_t, 3> queries{};
    std::array<std::size_t, 3> connections{};
    std::map<std::string, std::size_t> queries_by_name;
    std::optional<Stub_Query> last;

    // The map holds raw pointers, so each remaining record is freed here.
    ~State() {
        for (auto& entry : records) {
            for (ldns_rr* rr : entry.second) {
                ldns_rr_free(rr);
            }
        }
    }
};

namespace {

// Lowercases byte by byte so that lookups ignore ASCII case; the cast to unsigned char keeps bytes
// above 127 valid for tolower.
std::string Lower_Name(const ldns_rdf* name) {
    char* text = ldns_rdf2str(name);
    std::string result = text ? text : "";
    std::free(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

std::size_t Index(Stub_Transport transport) {
    return static_cast<std::size_t>(transport);
}

}  // namespace

// Asio side of the stub: one io_context run on its own thread, with a UDP socket and a TCP
// acceptor on the same port and, when asked, a TLS acceptor with its context. Every handler runs
// on that thread and calls back into the stub, which takes its mutex.
struct Dns_Stub::Engine {
    // Declared first so that it is destroyed last, after every socket that uses it.
    asio::io_context io;
    Dns_Stub& stub;
    asio::ip::udp::socket udp{io};
    asio::ip::tcp::acceptor tcp{io};
    asio::ip::tcp::acceptor tls{io};
    std::optional<asio::ssl::context> ssl;
    // One buffer serves every datagram; the next receive is started only after Reply_To has read
    // the previous datagram out of it.
    std::array<std::uint8_t, 65535> udp_buffer{};
    asio::ip::udp::endpoint udp_peer;
    std::thread thread;

    explicit Engine(Dns_Stub& owner) : stub(owner) {}

    // One TCP or TLS connection. Each pending operation captures a shared_ptr to the session, so
    // it lives while any read, write or timer is outstanding. It is freed after the last one ends,
    // e.g. once the peer closes and the read fails.
    template <class Stream>
    struct Session : std::enable_shared_from_this<Session<Stream>> {
        Engine& engine;
        Stream stream;
        Stub_Transport transport;
        std::array<std::uint8_t, 2> length{};
        std::vector<std::uint8_t> body;
        std::deque<std::vector<std::uint8_t>> out;
        // True while an async_write is in flight. Only one write may be outstanding on a stream,
        // so further frames wait in out.
        bool writing = false;

        template <class... Args>
        Session(Engine& owner, Stub_Transport kind, Args&&... args)
            : engine(owner), stream(std::forward<Args>(args)...), transport(kind) {}

        void Start() {
            // Plain TCP starts reading at once. TLS first completes the server handshake, and a
            // failed handshake drops the session.
            if constexpr (std::is_same_v<Stream, asio::ip::tcp::socket>) {
                Read_Length();
            } else {
                auto self = this->shared_from_this();
                stream.async_handshake(asio::ssl::stream_base::server,
                                       [self](const asio::error_code& error) {
                                           if (!error) {
                                               self->Read_Length();
                                           }
                                       });
            }
        }

        // Reads the two-byte length prefix. Any error, including the peer closing, ends the read
        // loop.
        void Read_Length() {
            auto self = this->shared_from_this();
            asio::async_read(stream, asio::buffer(length),
                             [self](const asio::error_code& error, std::size_t) {
                                 if (!error) {
                                     self->Read_Body();
                                 }
                             });
        }

        // Sizes the body from the prefix; 0x00 0x21 reads 33 bytes. A query that gets no reply
        // still continues the loop. The next read starts before the reply is written, so pipelined
        // queries are taken in turn.
        void Read_Body() {
            body.resize(static_cast<std::size_t>(length[0]) << 8 | length[1]);
            auto self = this->shared_from_this();
            asio::async_read(stream, asio::buffer(body),
                             [self](const asio::error_code& error, std::size_t) {
                                 if (error) {
                                     return;
                                 }
                                 std::chrono::milliseconds delay{0};
                                 std::vector<std::uint8_t> reply = self->engine.stub.Reply_To(
                                     self->transport, self->body.data(), self->body.size(), delay);
                                 if (!reply.empty()) {
                                     self->Queue(std::move(reply), delay);
                                 }
                                 self->Read_Length();
                             });
        }

        // Adds the two-byte length, then pushes the frame at once or after delay. A delayed frame
        // waits on a timer that its own handler keeps alive, so delayed replies go out in timer
        // order.
        void Queue(std::vector<std::uint8_t> reply, std::chrono::milliseconds delay) {
            std::vector<std::uint8_t> framed;
            framed.reserve(reply.size() + 2);
            framed.push_back(static_cast<std::uint8_t>(reply.size() >> 8));
            framed.push_back(static_cast<std::uint8_t>(reply.size() & 0xff));
            framed.insert(framed.end(), reply.begin(), reply.end());
            if (delay.count() == 0) {
                Push(std::move(framed));
                return;
            }
            auto self = this->shared_from_this();
            auto timer = std::make_shared<asio::steady_timer>(engine.io, delay);
            auto data = std::make_shared<std::vector<std::uint8_t>>(std::move(framed));
            timer->async_wait([self, timer, data](const asio::error_code& error) {
                if (!error) {
                    self->Push(std::move(*data));
                }
            });
        }

        void Push(std::vector<std::uint8_t> framed) {
            out.push_back(std::move(framed));
            if (!writing) {
                Write_Next();
            }
        }

        // Writes the front frame. The completion pops it and goes on while frames remain. On
        // error, writing is cleared and the frames still queued wait for the next Push.
        void Write_Next() {
            writing = true;
            auto self = this->shared_from_this();
            asio::async_write(stream, asio::buffer(out.front()),
                              [self](const asio::error_code& error, std::size_t) {
                                  self->out.pop_front();
                                  if (error || self->out.empty()) {
                                      self->writing = false;
                                      return;
                                  }
                                  self->Write_Next();
                              });
        }
    };

    // Re-arms after every completion except operation_aborted. Other errors skip the reply but
    // keep receiving.
    void Receive_Udp() {
        udp.async_receive_from(asio::buffer(udp_buffer), udp_peer,
                               [this](const asio::error_code& error, std::size_t size) {
                                   if (error == asio::error::operation_aborted) {
                                       return;
                                   }
                                   if (!error) {
                                       std::chrono::milliseconds delay{0};
                                       std::vector<std::uint8_t> reply = stub.Reply_To(
                                           Stub_Transport::Udp, udp_buffer.data(), size, delay);
                                       if (!reply.empty()) {
                                           // Send_Udp gets the current peer; the delayed handler
                                           // captures its own copy because the next receive
                                           // overwrites udp_peer.
                                           Send_Udp(std::move(reply), udp_peer, delay);
                                       }
                                   }
                                   Receive_Udp();
                               });
    }

    void Send_Udp(std::vector<std::uint8_t> reply, const asio::ip::udp::endpoint& peer,
                  std::chrono::milliseconds delay) {
        // Send errors are ignored, so a failed reply looks to the client like a lost datagram.
        if (delay.count() == 0) {
            asio::error_code ignored;
            udp.send_to(asio::buffer(reply), peer, 0, ignored);
            return;
        }
        // The timer and the reply bytes are owned by the handler's captures and last until it
        // runs.
        auto timer = std::make_shared<asio::steady_timer>(io, delay);
        auto data = std::make_shared<std::vector<std::uint8_t>>(std::move(reply));
        timer->async_wait([this, timer, data, peer](const asio::error_code& error) {
            if (!error) {
                asio::error_code ignored;
                udp.send_to(asio::buffer(*data), peer, 0, ignored);
            }
        });
    }

    // Counts each accepted connection before its session starts, then accepts again; only
    // operation_aborted ends the loop.
    void Accept_Tcp() {
        tcp.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (!error) {
                stub.Note_Connection(Stub_Transport::Tcp);
                std::make_shared<Session<asio::ip::tcp::socket>>(*this, Stub_Transport::Tcp,
                                                                 std::move(socket))
                    ->Start();
            }
            Accept_Tcp();
        });
    }

    void Accept_Tls() {
        tls.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (!error) {
                stub.Note_Connection(Stub_Transport::Tls);
                using Tls_Stream = asio::ssl::stream<asio::ip::tcp::socket>;
                // The TLS stream wraps the accepted socket with the shared ssl context, which
                // Listen_Tls sets before Accept_Tls is ever called.
                std::make_shared<Session<Tls_Stream>>(*this, Stub_Transport::Tls, std::move(socket),
                                                      *ssl)
                    ->Start();
            }
            Accept_Tls();
        });
    }

    // Binds UDP first, then TCP on the UDP port. With wanted_port 0, the system's UDP choice may
    // already be taken for TCP, so up to 50 fresh pairs are tried. With a fixed port, a TCP
    // failure returns at once. Returns the error text, empty on success.
    std::string Listen(const std::string& address, std::uint16_t wanted_port,
                       std::uint16_t& bound_port) {
        asio::error_code error;
        asio::ip::address ip = asio::ip::make_address(address, error);
        if (error) {
            return "not an IP address: " + address;
        }
        // UDP and TCP share one port number: with port 0, retry until both get the same one.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Assigning new objects closes the previous attempt's sockets before the retry binds
            // again.
            udp = asio::ip::udp::socket(io);
            tcp = asio::ip::tcp::acceptor(io);
            udp.open(ip.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), error);
            if (!error) {
                udp.bind({ip, wanted_port}, error);
            }
            if (error) {
                return "udp bind " + address + ": " + error.message();
            }
            std::uint16_t port = udp.local_endpoint().port();
            tcp.open(ip.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), error);
            if (!error) {
                // reuse_address lets TCP bind a port whose earlier connections are still in
                // TIME_WAIT.
                tcp.set_option(asio::socket_base::reuse_address(true), error);
                tcp.bind({ip, port}, error);
            }
            if (!error) {
                tcp.listen(asio::socket_base::max_listen_connections, error);
            }
            if (!error) {
                bound_port = port;
                return "";
            }
            if (wanted_port != 0) {
                return "tcp bind " + address + ": " + error.message();
            }
        }
        return "no port free for both UDP and TCP on " + address;
    }

    // Makes a server context that refuses SSLv2, SSLv3, TLS 1.0 and TLS 1.1 and loads the PEM
    // chain and key from pki. It then binds the TLS acceptor on its own port, which with 0 is
    // chosen by the system and read back.
    std::string Listen_Tls(const std::string& address, std::uint16_t wanted_port,
                           const Test_Pki& pki, std::uint16_t& bound_port) {
        asio::error_code error;
        ssl.emplace(asio::ssl::context::tls_server);
        ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1);
        ssl->use_certificate_chain(asio::buffer(pki.cert_pem), error);
        if (!error) {
            ssl->use_private_key(asio::buffer(pki.key_pem), asio::ssl::context::pem, error);
        }
        if (error) {
            return "tls certificate: " + error.message();
        }
        // The address already passed make_address in Listen, which the constructor runs first.
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), wanted_port);
        tls.open(endpoint.protocol(), error);
        if (!error) {
            tls.set_option(asio::socket_base::reuse_address(true), error);
            tls.bind(endpoint, error);
        }
        if (!error) {
            tls.listen(asio::socket_base::max_listen_connections, error);
        }
        if (error) {
            return "tls bind " + address + ": " + error.message();
        }
        bound_port = tls.local_endpoint().port();
        return "";
    }
};

// Order at start: UDP and TCP listen, then the test PKI and TLS listen when tls is set, then the
// handlers are armed and the io thread started. On any error, error_ holds the reason, the engine
// is destroyed and no thread runs.
Dns_Stub::Dns_Stub(Dns_Stub_Options options)
    : options_(std::move(options)), state_(std::make_unique<State>()) {
    engine_ = std::make_unique<Engine>(*this);
    error_ = engine_->Listen(options_.address, options_.port, port_);
    if (error_.empty() && options_.tls) {
        pki_ = Make_Test_Pki(options_.tls_names);
        // An empty ca_pem is taken to mean Make_Test_Pki failed.
        error_ = pki_.ca_pem.empty()
                     ? "could not make a test certificate"
                     : engine_->Listen_Tls(options_.address, options_.tls_port, pki_, tls_port_);
    }
    if (!error_.empty()) {
        engine_.reset();
        return;
    }
    engine_->Receive_Udp();
    engine_->Accept_Tcp();
    if (options_.tls) {
        engine_->Accept_Tls();
    }
    // The thread holds a raw engine pointer; the destructor joins it before the engine is
    // destroyed.
    engine_->thread = std::thread([engine = engine_.get()] { engine->io.run(); });
}

Dns_Stub::~Dns_Stub() {
    if (engine_) {
        // stop makes run return even with operations still pending. The join happens before reset,
        // so no handler can run on a destroyed engine.
        engine_->io.stop();
        engine_->thread.join();
        engine_.reset();
    }
}

std::string Dns_Stub::endpoint() const {
    bool v6 = options_.address.find(':') != std::string::npos;
    return (v6 ? "[" + options_.address + "]" : options_.address) + ":" + std::to_string(port_);
}

std::string Dns_Stub::tls_endpoint() const {
    bool v6 = options_.address.find(':') != std::string::npos;
    return (v6 ? "[" + options_.address + "]" : options_.address) + ":" + std::to_string(tls_port_);
}

// Parses one zone-file line, with TTL 3600 when the line gives none, and files the record under
// its lowercased owner. Returns false when the line does not parse.
bool Dns_Stub::add_record(std::string_view text) {
    ldns_rr* rr = nullptr;
    std::string line(text);
    if (ldns_rr_new_frm_str(&rr, line.c_str(), 3600, nullptr, nullptr) != LDNS_STATUS_OK) {
        return false;
    }
    std::string owner = Lower_Name(ldns_rr_owner(rr));
    std::lock_guard lock(mutex_);
    state_->records[owner].push_back(rr);
    return true;
}

void Dns_Stub::clear_records() {
    std::lock_guard lock(mutex_);
    for (auto& entry : state_->records) {
        for (ldns_rr* rr : entry.second) {
            ldns_rr_free(rr);
        }
    }
    state_->records.clear();
}

void Dns_Stub::set_mode(Stub_Mode mode) {
    std::lock_guard lock(mutex_);
    state_->mode = mode;
}

void Dns_Stub::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    state_->delay = delay;
}

void Dns_Stub::set_truncate_udp(bool on) {
    std::lock_guard lock(mutex_);
    state_->truncate_udp = on;
}

std::size_t Dns_Stub::query_count(Stub_Transport transport) const {
    std::lock_guard lock(mutex_);
    return state_->queries[Index(transport)];
}

std::size_t Dns_Stub::query_count(std::string_view name) const {
    std::string key(name);
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (key.empty() || key.back() != '.') {
        key += '.';
    }
    std::lock_guard lock(mutex_);
    auto found = state_->queries_by_name.find(key);
    return found == state_->queries_by_name.end() ? 0 : found->second;
}

std::size_t Dns_Stub::connection_count(Stub_Transport transport) const {
    std::lock_guard lock(mutex_);
    return state_->connections[Index(transport)];
}

std::optional<Stub_Query> Dns_Stub::last_query() const {
    std::lock_guard lock(mutex_);
    return state_->last;
}

// Clears the counters and the last query but keeps the records, mode, delay and truncation flag.
void Dns_Stub::reset_counts() {
    std::lock_guard lock(mutex_);
    state_->queries = {};
    state_->connections = {};
    state_->queries_by_name.clear();
    state_->last.reset();
}

// Calls condition without holding the lock, because it may use the stub's own getters, which lock
// the mutex. Between checks it sleeps on changed_, which each query or connection wakes. Returns
// false once the timeout passes with the condition still false.
bool Dns_Stub::wait_until(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        lock.unlock();
        bool done = condition();
        lock.lock();
        if (done) {
            return true;
        }
        // The condition may depend on more than the stub: look again at least every 20 ms.
        auto next =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // A wakeup sent between the check and this wait is not awaited for long, because each wait
        // ends after 20 ms at most.
        changed_.wait_until(lock, next);
    }
}

// The counter changes under the lock, and the notify comes after the lock is released.
void Dns_Stub::Note_Connection(Stub_Transport transport) {
    {
        std::lock_guard lock(mutex_);
        ++state_->connections[Index(transport)];
    }
    changed_.notify_all();
}

// Parses the query and logs it in the counters and last. It builds a reply that copies ID, opcode,
// rd and cd and sets qr and ra, then fills it according to the mode. An empty result means no
// reply: an unparseable query, Silent mode or an encoding failure. delay is an output that the
// caller applies.
std::vector<std::uint8_t> Dns_Stub::Reply_To(Stub_Transport transport, const std::uint8_t* data,
                                             std::size_t size, std::chrono::milliseconds& delay) {
    ldns_pkt* query = nullptr;
    if (ldns_wire2pkt(&query, data, size) != LDNS_STATUS_OK) {
        return {};
    }
    Stub_Query seen;
    seen.transport = transport;
    seen.wire.assign(data, data + size);
    seen.id = ldns_pkt_id(query);
    seen.rd = ldns_pkt_rd(query);
    seen.cd = ldns_pkt_cd(query);
    seen.ad = ldns_pkt_ad(query);
    seen.has_opt = ldns_pkt_edns(query);
    seen.udp_size = ldns_pkt_edns_udp_size(query);
    seen.do_bit = ldns_pkt_edns_do(query);
    const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(query), 0);
    if (question != nullptr) {
        seen.name = Lower_Name(ldns_rr_owner(question));
        seen.type = static_cast<std::uint16_t>(ldns_rr_get_type(question));
    }

    ldns_pkt* reply = ldns_pkt_new();
    ldns_pkt_set_id(reply, ldns_pkt_id(query));
    ldns_pkt_set_qr(reply, true);
    ldns_pkt_set_opcode(reply, ldns_pkt_get_opcode(query));
    ldns_pkt_set_rd(reply, ldns_pkt_rd(query));
    ldns_pkt_set_cd(reply, ldns_pkt_cd(query));
    ldns_pkt_set_ra(reply, true);
    if (seen.has_opt) {
        // Whenever the query carried OPT, the reply advertises a fixed 1232-byte UDP size and
        // echoes the DO bit.
        ldns_pkt_set_edns_udp_size(reply, 1232);
        ldns_pkt_set_edns_do(reply, seen.do_bit);
    }

    Stub_Mode mode;
    bool truncate;
    {
        std::lock_guard lock(mutex_);
        State& state = *state_;
        ++state.queries[Index(transport)];
        // A query with no question is counted under an empty name.
        ++state.queries_by_name[seen.name];
        state.last = seen;
        mode = state.mode;
        truncate = state.truncate_udp && transport == Stub_Transport::Udp;
        delay = state.delay;
        if (question != nullptr) {
            // Wrong_Question keeps the question's type and class but gives it the owner
            // "wrong-question.test.".
            if (mode == Stub_Mode::Wrong_Question) {
                ldns_rr* other = ldns_rr_clone(question);
                // The clone's owner is freed before a new one is set in its place.
                ldns_rdf_deep_free(ldns_rr_owner(other));
                ldns_rr_set_owner(other, ldns_dname_new_frm_str("wrong-question.test."));
                ldns_pkt_push_rr(reply, LDNS_SECTION_QUESTION, other);
            } else {
                ldns_pkt_push_rr(reply, LDNS_SECTION_QUESTION, ldns_rr_clone(question));
            }
        }
        // Looks up the exact owner first, then "*.". With no match the rcode is NXDOMAIN. A match
        // over UDP with truncation on sets TC and adds no records. Otherwise only records of the
        // asked type are copied, or all of them for ANY. A name with records but none of that type
        // gives NOERROR with an empty answer.
        if (mode == Stub_Mode::Answer && question != nullptr) {
            auto found = state.records.find(seen.name);
            bool wildcard = false;
            if (found == state.records.end()) {
                found = state.records.find("*.");
                wildcard = true;
            }
            if (found == state.records.end()) {
                ldns_pkt_set_rcode(reply, LDNS_RCODE_NXDOMAIN);
            } else if (truncate) {
                ldns_pkt_set_tc(reply, true);
            } else {
                for (const ldns_rr* rr : found->second) {
                    if (ldns_rr_get_type(rr) != seen.type && seen.type != LDNS_RR_TYPE_ANY) {
                        continue;
                    }
                    ldns_rr* copy = ldns_rr_clone(rr);
                    // A wildcard copy takes the question's owner as it was sent, case included, so
                    // records under "*." answer any name.
                    if (wildcard) {
                        ldns_rdf_deep_free(ldns_rr_owner(copy));
                        ldns_rr_set_owner(copy, ldns_rdf_clone(ldns_rr_owner(question)));
                    }
                    ldns_pkt_push_rr(reply, LDNS_SECTION_ANSWER, copy);
                }
            }
        }
    }
    // Wakes wait_until callers once the counters have changed, outside the lock.
    changed_.notify_all();

    // Servfail, Nxdomain and Refused override the rcode after the reply is built. Silent still
    // counts the query but returns nothing, so the client times out. Other modes keep the reply as
    // built.
    switch (mode) {
        case Stub_Mode::Silent:
            ldns_pkt_free(reply);
            ldns_pkt_free(query);
            return {};
        case Stub_Mode::Servfail:
            ldns_pkt_set_rcode(reply, LDNS_RCODE_SERVFAIL);
            break;
        case Stub_Mode::Nxdomain:
            ldns_pkt_set_rcode(reply, LDNS_RCODE_NXDOMAIN);
            break;
        case Stub_Mode::Refused:
            ldns_pkt_set_rcode(reply, LDNS_RCODE_REFUSED);
            break;
        default:
            break;
    }

    std::uint8_t* wire = nullptr;
    std::size_t wire_size = 0;
    std::vector<std::uint8_t> bytes;
    // If encoding fails, bytes stays empty, which callers treat as no reply.
    if (ldns_pkt2wire(&wire, reply, &wire_size) == LDNS_STATUS_OK) {
        bytes.assign(wire, wire + wire_size);
    }
    std::free(wire);
    ldns_pkt_free(reply);
    ldns_pkt_free(query);
    return bytes;
}

}  // namespace velkor::testing
