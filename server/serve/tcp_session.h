// One DNS client connection over TCP: length-prefixed queries in, replies out in the order
// they finish. What one connection may hold is bounded: it stops reading while many queries
// are in service or many reply bytes wait for the client, and closes when the client takes
// none of them for 10 s; it also closes after 10 s with nothing to do.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "serve/dispatcher.h"

namespace velkor::server {

class Tcp_Session : public std::enable_shared_from_this<Tcp_Session> {
  public:
    // Queries of one connection in service or waiting to be written, at most; reading pauses
    // at this many.
    static constexpr std::size_t k_max_queued_replies = 32;
    // Reply bytes waiting for the client, at most; reading pauses above this.
    static constexpr std::size_t k_max_queued_bytes = 256 * 1024;

    Tcp_Session(asio::ip::tcp::socket socket, Dispatcher& dispatcher);

    // Starts serving on the session's own strand (the socket's executor).
    void Begin();
    // Closes the connection (from any thread).
    void Close_Soon();

    // Thread-safe: nothing in service and nothing to write.
    bool Idle() const { return !busy_.load(); }
    // Thread-safe: when a query last came or a reply last went.
    std::chrono::steady_clock::time_point Last_Active() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(last_active_.load()));
    }
    bool Closed() const { return closed_.load(); }

  private:
    void Start();
    void Arm_Timer();
    void Close();
    void Read_Length();
    void Read_Body(std::size_t size);
    void Queue(std::vector<std::uint8_t> bytes);
    void Write_Next();
    void Close_When_Done();
    bool Full() const;
    void Resume_Reading();
    void Touch();
    void Update_Busy();

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    Dispatcher& dispatcher_;
    asio::ip::address client_address_;
    std::uint16_t client_port_ = 0;
    std::uint8_t length_[2] = {0, 0};
    std::vector<std::uint8_t> body_;
    std::deque<std::vector<std::uint8_t>> outbox_;
    std::size_t outbox_bytes_ = 0;
    std::size_t pending_ = 0;
    bool reading_ = true;  // the client may send more
    bool paused_ = false;  // reading stopped until replies drain
    bool writing_ = false;
    std::uint64_t writes_done_ = 0;
    std::uint64_t writes_at_last_tick_ = 0;

    std::atomic<bool> busy_{false};
    std::atomic<bool> closed_{false};
    std::atomic<std::chrono::steady_clock::duration::rep> last_active_{0};
};

}  // namespace velkor::server
