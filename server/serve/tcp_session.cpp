// A DNS client connection over TCP.
#include "serve/tcp_session.h"

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

namespace velkor::server {

namespace {
// Nothing to do for this long closes the connection; so does a client that takes none of its
// replies for this long.
constexpr std::chrono::seconds k_tcp_idle_timeout{10};
}  // namespace

Tcp_Session::Tcp_Session(asio::ip::tcp::socket socket, Dispatcher& dispatcher)
    : socket_(std::move(socket)), timer_(socket_.get_executor()), dispatcher_(dispatcher) {
    // Stamped at construction so Admit can compare this session's Last_Active before Begin has
    // run.
    Touch();
}

// The session must already be owned by a shared_ptr, since the posted work holds it alive through
// shared_from_this.
void Tcp_Session::Begin() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Start(); });
}

// Posting keeps the socket and timer touched only on their executor, even when Admit on another
// thread evicts this session.
void Tcp_Session::Close_Soon() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void Tcp_Session::Start() {
    // A failed remote_endpoint is ignored and leaves a default address and port 0.
    std::error_code ignored;
    auto remote = socket_.remote_endpoint(ignored);
    client_address_ = remote.address();
    client_port_ = remote.port();
    // The timer is armed before the first read, so a client that connects and never sends is
    // closed after 10 s.
    Arm_Timer();
    Read_Length();
}

void Tcp_Session::Touch() {
    last_active_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

void Tcp_Session::Update_Busy() {
    busy_ = pending_ > 0 || !outbox_.empty();
}

void Tcp_Session::Arm_Timer() {
    // Re-arming cancels the earlier wait, whose handler then returns on its error, so each query
    // restarts the 10 s window.
    timer_.expires_after(k_tcp_idle_timeout);
    timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (error || !self->socket_.is_open()) {
            return;
        }
        bool idle = self->pending_ == 0 && !self->writing_;
        // Stalled means a write is still outstanding and no write finished since the last tick:
        // for example, 4 writes done at one tick and still 4 at the next.
        bool stalled = self->writing_ && self->writes_done_ == self->writes_at_last_tick_;
        if (idle || stalled) {
            self->Close();
            return;
        }
        self->writes_at_last_tick_ = self->writes_done_;
        self->Arm_Timer();
    });
}

void Tcp_Session::Close() {
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    // Clearing reading_ keeps Resume_Reading from starting another read after the close.
    reading_ = false;
    // closed_ is what Admit checks when it prunes its list.
    closed_ = true;
}

void Tcp_Session::Read_Length() {
    asio::async_read(socket_, asio::buffer(length_),
                     [self = shared_from_this()](const std::error_code& error, std::size_t) {
                         if (error) {
                             // Any error, end of stream included, means the client sends no more;
                             // the connection closes once pending replies are written.
                             self->reading_ = false;
                             self->Close_When_Done();
                             return;
                         }
                         // The two bytes form a big-endian length: 0x01 0x2C gives 300.
                         std::size_t size = (self->length_[0] << 8) | self->length_[1];
                         self->Read_Body(size);
                     });
}

void Tcp_Session::Read_Body(std::size_t size) {
    body_.assign(size, 0);
    asio::async_read(
        socket_, asio::buffer(body_),
        [self = shared_from_this()](const std::error_code& error, std::size_t) {
            if (error) {
                self->reading_ = false;
                self->Close_When_Done();
                return;
            }
            self->Arm_Timer();
            self->Touch();
            // pending_ is raised before Handle. The reply comes back through send, which posts
            // Queue to the socket's executor rather than running it on the dispatcher's thread.
            ++self->pending_;
            self->Update_Busy();
            auto send = [self](std::vector<std::uint8_t> bytes) {
                asio::post(
                    self->socket_.get_executor(),
                    [self, bytes = std::move(bytes)]() mutable { self->Queue(std::move(bytes)); });
            };
            self->dispatcher_.Handle(std::move(self->body_), self->client_address_,
                                     self->client_port_, Transport::tcp, std::move(send));
            // While full, no further read is posted; Resume_Reading restarts it once a reply is
            // written or dropped.
            if (self->Full()) {
                self->paused_ = true;  // a reply must leave before the next query is read
                return;
            }
            self->Read_Length();
        });
}

bool Tcp_Session::Full() const {
    // Example: 20 queries in service plus 12 framed replies reach 32, or 256 KiB of replies wait
    // unsent.
    return pending_ + outbox_.size() >= k_max_queued_replies || outbox_bytes_ >= k_max_queued_bytes;
}

void Tcp_Session::Resume_Reading() {
    if (paused_ && reading_ && socket_.is_open() && !Full()) {
        paused_ = false;
        Read_Length();
    }
}

// On the session's strand.
void Tcp_Session::Queue(std::vector<std::uint8_t> bytes) {
    // Every reply, even one that is dropped, releases its query's slot.
    --pending_;
    // Empty or oversized replies, which cannot be framed in two bytes, are dropped, as are replies
    // once the socket has closed.
    if (!bytes.empty() && bytes.size() <= 65535 && socket_.is_open()) {
        std::vector<std::uint8_t> framed;
        framed.reserve(bytes.size() + 2);
        framed.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
        framed.push_back(static_cast<std::uint8_t>(bytes.size() & 0xFF));
        framed.insert(framed.end(), bytes.begin(), bytes.end());
        outbox_bytes_ += framed.size();
        outbox_.push_back(std::move(framed));
        Update_Busy();
        // Only one async_write is in flight at a time; Write_Next then chains through the outbox
        // in order.
        if (!writing_) {
            Write_Next();
        }
        return;
    }
    // A dropped reply frees a slot too, so reading may resume; if the client had stopped sending,
    // this may have been the last thing to wait for.
    Update_Busy();
    Resume_Reading();
    Close_When_Done();
}

void Tcp_Session::Write_Next() {
    writing_ = true;
    // The front buffer is popped only after its write completes, so the data stays alive for the
    // whole write.
    asio::async_write(socket_, asio::buffer(outbox_.front()),
                      [self = shared_from_this()](const std::error_code& error, std::size_t) {
                          if (error || self->outbox_.empty()) {
                              self->writing_ = false;
                              self->Close();
                              self->Update_Busy();
                              return;
                          }
                          self->outbox_bytes_ -= self->outbox_.front().size();
                          self->outbox_.pop_front();
                          // writes_done_ is the progress count the timer compares to tell a slow
                          // client from a stalled one.
                          ++self->writes_done_;
                          self->Touch();
                          self->Update_Busy();
                          self->Resume_Reading();
                          if (!self->outbox_.empty()) {
                              self->Write_Next();
                              return;
                          }
                          self->writing_ = false;
                          self->Close_When_Done();
                      });
}

// The client stopped sending: close once every reply has gone out.
void Tcp_Session::Close_When_Done() {
    // All three must hold: the client stopped sending, no query is in service, and no write is
    // outstanding.
    if (!reading_ && pending_ == 0 && !writing_) {
        Close();
    }
}

}  // namespace velkor::server
