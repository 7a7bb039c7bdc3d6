// Exchanges with one upstream. Each exchange runs on a strand of its own (UDP) or of its
// connection (TCP, TLS), so that its socket and its timer never race on the threads of the
// server's io_context.
#include "plugin/forward/upstream.h"

#include <ldns/ldns.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/read.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include "io/random.h"

namespace velkor::server::forward {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds the idle connections kept per upstream, so bursts cannot hold file descriptors.
constexpr std::size_t k_max_idle_connections = 64;

// Reads the big-endian ID from the first two header bytes. Callers pass only messages of at least
// 12 bytes.
std::uint16_t Message_Id(const std::uint8_t* data) {
    return static_cast<std::uint16_t>(data[0] << 8 | data[1]);
}

// ". IN NS" with a random ID: any reply to it proves the upstream alive.
std::vector<std::uint8_t> Health_Query() {
    // Stays empty when ldns cannot build or encode the packet. Start_Exchange then refuses it as
    // shorter than a header, and the health check counts a failure.
    std::vector<std::uint8_t> bytes;
    ldns_rdf* root = ldns_dname_new_frm_str(".");
    ldns_pkt* query = ldns_pkt_query_new(root, LDNS_RR_TYPE_NS, LDNS_RR_CLASS_IN, LDNS_RD);
    if (query == nullptr) {
        return bytes;
    }
    ldns_pkt_set_id(query, static_cast<std::uint16_t>(Random_Number()));
    std::uint8_t* wire = nullptr;
    std::size_t size = 0;
    // ldns_pkt2wire allocates `wire` with malloc, hence std::free below, which also does nothing
    // when `wire` stays null.
    if (ldns_pkt2wire(&wire, query, &size) == LDNS_STATUS_OK) {
        bytes.assign(wire, wire + size);
    }
    std::free(wire);
    ldns_pkt_free(query);
    return bytes;
}

// The length of the question section of `wire` (one question), 0 when there is none or it
// cannot be read. Names there are never compressed.
std::size_t Question_Size(const std::uint8_t* wire, std::size_t size) {
    // QDCOUNT sits in header bytes 4 and 5; any count other than one gives 0.
    if (size < 12 || (wire[4] << 8 | wire[5]) != 1) {
        return 0;
    }
    std::size_t at = 12;
    while (at < size && wire[at] != 0) {
        // A set top bit marks a compression pointer or a reserved label type, which this walk does
        // not follow.
        if ((wire[at] & 0xC0) != 0) {
            return 0;
        }
        at += 1 + wire[at];
    }
    // Skips the terminating zero byte plus QTYPE and QCLASS. For "example.com" the labels end at
    // offset 24, so `at` becomes 29 and the size is 17; for the root name it is 5.
    at += 1 + 4;
    return at <= size ? at - 12 : 0;
}

// Whether `reply` answers `query`: the same ID, and the same question (names compared without
// regard to ASCII case) unless the reply carries none (some errors come without one).
bool Answers(const std::vector<std::uint8_t>& query, const std::uint8_t* reply, std::size_t size) {
    if (size < 12 || Message_Id(reply) != Message_Id(query.data())) {
        return false;
    }
    if ((reply[4] << 8 | reply[5]) == 0) {
        return true;
    }
    // When the query's own question cannot be read there is nothing to compare, so any reply with
    // the right ID is accepted. Otherwise the question sizes must agree.
    std::size_t question = Question_Size(query.data(), query.size());
    if (question == 0 || Question_Size(reply, size) != question) {
        return question == 0;
    }
    // Compares the question byte by byte from offset 12, folding only A–Z on both sides, so
    // "Example.COM" in the reply matches "example.com" in the query.
    for (std::size_t i = 12; i < 12 + question; ++i) {
        auto lower = [](std::uint8_t c) {
            return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
        };
        if (lower(query[i]) != lower(reply[i])) {
            return false;
        }
    }
    return true;
}

// These errors mean the peer ended the connection; stream_truncated is asio's code for a TLS peer
// closing without close_notify.
bool Closed_By_Peer(const asio::error_code& error) {
    return error == asio::error::eof || error == asio::error::connection_reset ||
           error == asio::error::broken_pipe || error == asio::ssl::error::stream_truncated;
}

}  // namespace

// Holds a plain TCP stream; k_tls picks the idle list and whether a handshake follows the connect.
// The context argument is unused here, so both connection types share the constructor Dial calls.
struct Upstream::Tcp_Connection {
    static constexpr bool k_tls = false;
    asio::strand<asio::any_io_executor> strand;
    asio::ip::tcp::socket stream;
    asio::steady_timer timer;
    // Set in Give_Idle; Take_Idle and the idle timer compare its age with `expire`.
    Clock::time_point last_used;

    // The strand is declared first, so it is built before the socket and timer that run on it.
    Tcp_Connection(const asio::any_io_executor& executor, asio::ssl::context*)
        : strand(asio::make_strand(executor)), stream(strand), timer(strand) {}
    asio::ip::tcp::socket& socket() { return stream; }
};

struct Upstream::Tls_Connection {
    static constexpr bool k_tls = true;
    asio::strand<asio::any_io_executor> strand;
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    asio::steady_timer timer;
    Clock::time_point last_used;

    Tls_Connection(const asio::any_io_executor& executor, asio::ssl::context* context)
        : strand(asio::make_strand(executor)), stream(strand, *context), timer(strand) {}
    asio::ip::tcp::socket& socket() { return stream.next_layer(); }
};

// One query over TCP or TLS: an idle connection when one is fresh enough, else a new one.
template <class Connection>
struct Stream_Exchange : std::enable_shared_from_this<Stream_Exchange<Connection>> {
    std::shared_ptr<Upstream> upstream;
    std::vector<std::uint8_t> query;
    std::vector<std::uint8_t> framed;
    std::chrono::milliseconds timeout;
    Exchange_Handler done;

    std::shared_ptr<Connection> connection;
    // True while the connection came from the pool; only then may a peer close lead to one fresh
    // dial.
    bool reused = false;
    bool redialled = false;
    bool timed_out = false;
    // Counts Arm and Disarm calls; a timer callback whose count is no longer current does nothing.
    unsigned generation = 0;
    std::array<std::uint8_t, 2> length{};
    std::vector<std::uint8_t> reply;

    Stream_Exchange(std::shared_ptr<Upstream> owner, const std::vector<std::uint8_t>& message,
                    std::chrono::milliseconds limit, Exchange_Handler handler)
        : upstream(std::move(owner)), query(message), timeout(limit), done(std::move(handler)) {
        // The query gets the two-byte big-endian length prefix of DNS over TCP: a 29-byte query
        // becomes 0x00 0x1D followed by its bytes.
        framed.reserve(message.size() + 2);
        framed.push_back(static_cast<std::uint8_t>(message.size() >> 8));
        framed.push_back(static_cast<std::uint8_t>(message.size() & 0xff));
        framed.insert(framed.end(), message.begin(), message.end());
    }

    void Start() {
        connection = Take_Idle();
        if (!connection) {
            Dial();
            return;
        }
        reused = true;
        auto self = this->shared_from_this();
        // Every operation on a connection runs on its strand, so the send is dispatched there
        // rather than run on the caller's thread.
        asio::dispatch(connection->strand, [self] { self->Send(); });
    }

    std::shared_ptr<Connection> Take_Idle() {
        // The idle lists are shared by exchanges on different strands, hence the mutex.
        std::lock_guard lock(upstream->pool_mutex_);
        auto& idle = Idle_List();
        auto now = Clock::now();
        while (!idle.empty()) {
            // Takes the most recently returned connection first; stale ones are dropped here.
            std::shared_ptr<Connection> candidate = std::move(idle.back());
            idle.pop_back();
            if (now - candidate->last_used < upstream->settings_.expire) {
                return candidate;
            }
        }
        return nullptr;
    }

    void Give_Idle() {
        connection->last_used = Clock::now();
        // After Stop the connection is not pooled; it is released with the exchange.
        if (upstream->stopped_) {
            return;
        }
        std::lock_guard lock(upstream->pool_mutex_);
        auto& idle = Idle_List();
        auto expire = upstream->settings_.expire;
        auto now = connection->last_used;
        // Prunes expired entries before the size check, so stale connections do not count toward
        // the cap of 64.
        std::erase_if(idle, [&](const auto& c) { return now - c->last_used >= expire; });
        // An expire of zero or less turns pooling off. A full pool drops this connection rather
        // than an older one.
        if (expire.count() <= 0 || idle.size() >= k_max_idle_connections) {
            return;
        }
        idle.push_back(connection);
        // Closed when it expires, not when the next query happens to look: a kept connection
        // can hold a single-threaded upstream for everyone else.
        std::weak_ptr<Upstream> owner = upstream;
        // Weak pointers mean a pending idle wait keeps neither the Upstream nor the connection
        // alive by itself, so Stop clearing the pool can release them.
        std::weak_ptr<Connection> kept = connection;
        connection->timer.expires_after(expire);
        connection->timer.async_wait([owner, kept](const asio::error_code& error) {
            std::shared_ptr<Upstream> live = owner.lock();
            std::shared_ptr<Connection> idle_connection = kept.lock();
            // The error here is the cancel caused by a query re-arming this timer after taking the
            // connection, or by the timer's destruction.
            if (error || !live || !idle_connection) {
                return;
            }
            {
                std::lock_guard lock(live->pool_mutex_);
                auto& list = Idle_List_Of(*live);
                auto found = std::find(list.begin(), list.end(), idle_connection);
                if (found == list.end()) {
                    return;  // taken by a query meanwhile
                }
                list.erase(found);
            }
            asio::error_code ignored;
            idle_connection->socket().close(ignored);
        });
    }

    // A static twin of Idle_List for the timer callback, which has an Upstream but no exchange.
    static auto& Idle_List_Of(Upstream& owner) {
        if constexpr (Connection::k_tls) {
            return owner.idle_tls_;
        } else {
            return owner.idle_tcp_;
        }
    }

    auto& Idle_List() {
        if constexpr (Connection::k_tls) {
            return upstream->idle_tls_;
        } else {
            return upstream->idle_tcp_;
        }
    }

    void Dial() {
        // A freshly dialled connection is never redialled, whatever error it meets.
        reused = false;
        connection = std::make_shared<Connection>(upstream->executor_, upstream->tls_.get());
        auto self = this->shared_from_this();
        asio::dispatch(connection->strand, [self] {
            // The dial timeout covers the connect. Handshake arms it again for the TLS handshake,
            // and Send replaces it with the query timeout.
            self->Arm(self->upstream->settings_.dial_timeout);
            const Upstream_Target& target = self->upstream->target_;
            self->connection->socket().async_connect(
                asio::ip::tcp::endpoint(target.address, target.port),
                [self](const asio::error_code& error) {
                    if (self->Failed(error, "dial")) {
                        return;
                    }
                    if constexpr (Connection::k_tls) {
                        self->Handshake();
                    } else {
                        self->Send();
                    }
                });
        });
    }

    void Handshake() {
        SSL* ssl = connection->stream.native_handle();
        const std::string& name = upstream->server_name_;
        // When a name is given, it is sent as SNI and the certificate must match it as a host
        // name.
        if (!name.empty()) {
            SSL_set_tlsext_host_name(ssl, name.c_str());
            SSL_set1_host(ssl, name.c_str());
        } else {
            // No name given: the certificate must be issued for the address itself.
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl),
                                          upstream->target_.address.to_string().c_str());
        }
        Arm(upstream->settings_.dial_timeout);
        auto self = this->shared_from_this();
        connection->stream.async_handshake(asio::ssl::stream_base::client,
                                           [self](const asio::error_code& error) {
                                               if (self->Failed(error, "tls handshake")) {
                                                   return;
                                               }
                                               self->Send();
                                           });
    }

    void Send() {
        // One deadline covers the write and every read up to the matching reply, including replies
        // skipped because they do not answer this query.
        Arm(timeout);
        auto self = this->shared_from_this();
        asio::async_write(connection->stream, asio::buffer(framed),
                          [self](const asio::error_code& error, std::size_t) {
                              if (self->Failed(error, "write")) {
                                  return;
                              }
                              self->Read_Length();
                          });
    }

    void Read_Length() {
        auto self = this->shared_from_this();
        // async_read completes only when both length bytes have arrived, or with an error.
        asio::async_read(connection->stream, asio::buffer(length),
                         [self](const asio::error_code& error, std::size_t) {
                             if (self->Failed(error, "read")) {
                                 return;
                             }
                             self->Read_Body();
                         });
    }

    void Read_Body() {
        // The prefix is big-endian: bytes 0x01 0x2C give a 300-byte body.
        reply.resize(static_cast<std::size_t>(length[0]) << 8 | length[1]);
        auto self = this->shared_from_this();
        asio::async_read(connection->stream, asio::buffer(reply),
                         [self](const asio::error_code& error, std::size_t) {
                             if (self->Failed(error, "read")) {
                                 return;
                             }
                             // A late answer to an earlier query on this connection, or an answer
                             // to another question: skip it.
                             if (!Answers(self->query, self->reply.data(), self->reply.size())) {
                                 // After a reply has been skipped the connection no longer counts
                                 // as reused, so a later close is reported rather than redialled.
                                 // The deadline set in Send keeps running.
                                 self->reused = false;
                                 self->Read_Length();
                                 return;
                             }
                             // Disarm comes first because Give_Idle sets the same timer again for
                             // the idle expiry. The bumped generation keeps an already queued
                             // deadline callback from closing the pooled connection.
                             self->Disarm();
                             self->Give_Idle();
                             self->Finish({std::move(self->reply), ""});
                         });
    }

    void Arm(std::chrono::milliseconds limit) {
        // Re-setting the timer cancels its earlier wait, but a callback already queued cannot be
        // cancelled; the generation check discards it.
        unsigned armed = ++generation;
        connection->timer.expires_after(limit);
        auto self = this->shared_from_this();
        connection->timer.async_wait([self, armed](const asio::error_code& error) {
            if (error || armed != self->generation) {
                return;
            }
            self->timed_out = true;
            asio::error_code ignored;
            // Closing the socket makes the pending connect, handshake, write or read complete with
            // an error, which Failed reports as a timeout.
            self->connection->socket().close(ignored);
        });
    }

    void Disarm() {
        ++generation;
        connection->timer.cancel();
    }

    bool Failed(const asio::error_code& error, const char* step) {
        if (!error) {
            return false;
        }
        Disarm();
        // An idle connection the upstream has closed meanwhile: dial once more, no failure.
        if (reused && !timed_out && !redialled && Closed_By_Peer(error)) {
            redialled = true;
            Dial();
            return true;
        }
        // For example, a refused connect gives "dial: " followed by the system message.
        Finish({{}, timed_out ? std::string("i/o timeout") : step + (": " + error.message())});
        return true;
    }

    void Finish(Exchange_Result result) {
        // The handler is moved out before the call, so this exchange no longer holds it or its
        // captures.
        Exchange_Handler handler = std::move(done);
        handler(std::move(result));
    }
};

// One query over UDP from a socket of its own, connected so that ICMP errors come back.
struct Udp_Exchange : std::enable_shared_from_this<Udp_Exchange> {
    std::shared_ptr<Upstream> upstream;
    asio::strand<asio::any_io_executor> strand;
    asio::ip::udp::socket socket;
    asio::steady_timer timer;
    std::vector<std::uint8_t> query;
    std::chrono::milliseconds timeout;
    Exchange_Handler done;
    // Set by the first Finish. The timer, send and receive paths all check it, so only one of them
    // reports.
    bool finished = false;

    Udp_Exchange(std::shared_ptr<Upstream> owner, std::vector<std::uint8_t> message,
                 std::chrono::milliseconds limit, Exchange_Handler handler)
        : upstream(std::move(owner)),
          strand(asio::make_strand(upstream->executor_)),
          socket(strand),
          timer(strand),
          query(std::move(message)),
          timeout(limit),
          done(std::move(handler)) {}

    void Start() {
        auto self = shared_from_this();
        asio::dispatch(strand, [self] {
            const Upstream_Target& target = self->upstream->target_;
            asio::ip::udp::endpoint endpoint(target.address, target.port);
            asio::error_code error;
            self->socket.open(endpoint.protocol(), error);
            if (!error) {
                self->socket.connect(endpoint, error);
            }
            if (!error) {
                // The socket is non-blocking, so the receive after readiness returns would_block
                // instead of stalling a server thread when no datagram is there.
                self->socket.non_blocking(true, error);
            }
            if (error) {
                self->Finish({{}, "dial: " + error.message()});
                return;
            }
            // One deadline covers the whole exchange, including datagrams ignored while waiting.
            self->timer.expires_after(self->timeout);
            self->timer.async_wait([self](const asio::error_code& error) {
                if (!error && !self->finished) {
                    self->Finish({{}, "i/o timeout"});
                }
            });
            self->socket.async_send(asio::buffer(self->query),
                                    [self](const asio::error_code& error, std::size_t) {
                                        if (error && !self->finished) {
                                            self->Finish({{}, "write: " + error.message()});
                                        }
                                    });
            // Waiting starts right after the send is queued, not after it completes.
            self->Receive();
        });
    }

    // Waits for a datagram, then reads it into a per-thread buffer: a 64 KiB buffer per query
    // would cost a large allocation (and glibc's heap consolidation) every time.
    void Receive() {
        auto self = shared_from_this();
        socket.async_wait(asio::socket_base::wait_read, [self](const asio::error_code& error) {
            if (self->finished) {
                return;
            }
            if (error) {
                self->Finish({{}, "read: " + error.message()});
                return;
            }
            thread_local std::vector<std::uint8_t> datagram(65535);
            asio::error_code read_error;
            std::size_t size = self->socket.receive(asio::buffer(datagram), 0, read_error);
            if (read_error == asio::error::would_block || read_error == asio::error::try_again) {
                self->Receive();
                return;
            }
            if (read_error) {
                self->Finish({{}, "read: " + read_error.message()});
                return;
            }
            // Anything but the answer to this query (a stray or forged datagram, an answer to
            // another question) is ignored; the wait goes on.
            if (!Answers(self->query, datagram.data(), size)) {
                self->Receive();
                return;
            }
            // Only the received bytes are copied out of the per-thread buffer, which the next
            // reply on this thread overwrites.
            self->Finish(
                {{datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(size)}, ""});
        });
    }

    void Finish(Exchange_Result result) {
        finished = true;
        // Closing the socket aborts the pending wait, whose callback then sees `finished` and
        // returns.
        timer.cancel();
        asio::error_code ignored;
        socket.close(ignored);
        Exchange_Handler handler = std::move(done);
        handler(std::move(result));
    }
};

Upstream::Upstream(asio::any_io_executor executor, Upstream_Target target,
                   std::shared_ptr<asio::ssl::context> tls, std::string server_name,
                   Upstream_Settings settings)
    : executor_(std::move(executor)),
      target_(std::move(target)),
      tls_(std::move(tls)),
      server_name_(std::move(server_name)),
      settings_(settings),
      health_timer_(executor_) {}

Upstream::~Upstream() = default;

Exchange_Transport Upstream::Transport_For(bool client_tcp) const {
    if (target_.protocol == Upstream_Protocol::Tls) {
        return Exchange_Transport::Tls;
    }
    return client_tcp || settings_.force_tcp ? Exchange_Transport::Tcp : Exchange_Transport::Udp;
}

void Upstream::Exchange(std::vector<std::uint8_t> query, Exchange_Transport transport,
                        std::chrono::milliseconds timeout, Exchange_Handler done) {
    // A bound on queries in flight: an upstream that never answers cannot take every
    // descriptor (and with them the answers of the other upstreams).
    std::size_t before = in_flight_.fetch_add(1);
    // fetch_add returns the count before this query. With a bound of 100 and 100 in flight,
    // `before` is 100, so the query is refused and the count restored. A bound of 0 means no
    // bound.
    if (settings_.max_in_flight > 0 && before >= settings_.max_in_flight) {
        --in_flight_;
        done({{}, "too many queries in flight"});
        return;
    }
    auto self = shared_from_this();
    Start_Exchange(std::move(query), transport, timeout,
                   [self, done = std::move(done)](Exchange_Result result) {
                       --self->in_flight_;
                       done(std::move(result));
                   });
}

void Upstream::Start_Exchange(std::vector<std::uint8_t> query, Exchange_Transport transport,
                              std::chrono::milliseconds timeout, Exchange_Handler done) {
    // 12 bytes is a DNS header, and 65535 is the most a two-byte TCP length can carry. A TLS
    // exchange also needs a context.
    if (query.size() < 12 || query.size() > 65535 ||
        (transport == Exchange_Transport::Tls && !tls_)) {
        done({{}, "cannot send this message"});
        return;
    }
    switch (transport) {
        case Exchange_Transport::Udp:
            std::make_shared<Udp_Exchange>(shared_from_this(), std::move(query), timeout,
                                           std::move(done))
                ->Start();
            break;
        case Exchange_Transport::Tcp:
            std::make_shared<Stream_Exchange<Tcp_Connection>>(shared_from_this(), query, timeout,
                                                              std::move(done))
                ->Start();
            break;
        case Exchange_Transport::Tls:
            std::make_shared<Stream_Exchange<Tls_Connection>>(shared_from_this(), query, timeout,
                                                              std::move(done))
                ->Start();
            break;
    }
}

bool Upstream::Down() const {
    // With max_fails 2 the upstream is down from the third counted failure on; max_fails 0 never
    // marks it down.
    return settings_.max_fails > 0 && fails_.load() > settings_.max_fails;
}

void Upstream::Start_Health_Check() {
    // Checks are off when max_fails is 0 or the interval is not positive.
    if (settings_.max_fails == 0 || settings_.health_interval.count() <= 0 || stopped_) {
        return;
    }
    // Only the caller that flips checking_ from false starts a loop, so one upstream runs at most
    // one check at a time.
    if (checking_.exchange(true)) {
        return;
    }
    Run_Health_Check();
}

void Upstream::Run_Health_Check() {
    if (stopped_) {
        checking_ = false;
        return;
    }
    auto self = shared_from_this();
    Start_Exchange(Health_Query(), Transport_For(false), settings_.health_timeout,
                   [self](Exchange_Result result) {
                       // Any non-empty reply counts as alive: the fail count resets and the loop
                       // ends until Start_Health_Check is called again.
                       if (!result.reply.empty()) {
                           self->fails_ = 0;
                           self->checking_ = false;
                           return;
                       }
                       ++self->fails_;
                       // Under timer_mutex_, stopped_ is read again so that no wait is armed after
                       // Stop has cancelled the timer.
                       std::lock_guard lock(self->timer_mutex_);
                       if (self->stopped_) {
                           self->checking_ = false;
                           return;
                       }
                       self->health_timer_.expires_after(self->settings_.health_interval);
                       self->health_timer_.async_wait([self](const asio::error_code& error) {
                           if (error) {
                               self->checking_ = false;
                               return;
                           }
                           self->Run_Health_Check();
                       });
                   });
}

void Upstream::Stop() {
    // Set first, so Give_Idle stops pooling and the health loop stops rescheduling.
    stopped_ = true;
    {
        std::lock_guard lock(timer_mutex_);
        health_timer_.cancel();
    }
    std::lock_guard lock(pool_mutex_);
    // Drops the pool's references; idle timers then find their weak pointer gone or the connection
    // missing from the list.
    idle_tcp_.clear();
    idle_tls_.clear();
}

}  // namespace velkor::server::forward
