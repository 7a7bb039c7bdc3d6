// The system-neutral half of the timed TCP handshakes: the book of connections under way, their
// waits and outcomes.
#include "platform/tcp_connections_system.h"

#include <algorithm>
#include <thread>

namespace velkor {

namespace {

std::int64_t Elapsed_Us(Tcp_Connections::Time from, Tcp_Connections::Time to) {
    // The count is truncated to whole microseconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

}  // namespace

Tcp_Connections::Tcp_Connections(const Probe_Stop* stop)
    : stop_(stop), system_(std::make_unique<System>()) {}

Tcp_Connections::~Tcp_Connections() {
    // Only sockets still under way are held here; connections that opened at once were already
    // closed by Close_Timed in Start.
    for (const System::Open& connection : system_->open) {
        Close_Socket(connection.socket);
    }
}

bool Tcp_Connections::Start(std::span<const std::uint8_t> address, int port, std::size_t id) {
    // Checked before any socket is made: port 70000 or a 5-byte address gives false with nothing
    // kept.
    if (port < 0 || port > 65535 || (address.size() != 4 && address.size() != 16)) {
        return false;
    }
    Time started;
    bool opened = false;
    const Socket_Handle socket = Start_Connect(address, port, started, opened);
    if (socket < 0) {
        return false;
    }
    // An immediate open is timed and closed now and queued in ready; otherwise the socket is kept
    // with its start time.
    if (opened) {
        system_->ready.push_back(
            {id, Close_Timed(socket, true, Elapsed_Us(started, std::chrono::steady_clock::now()))});
    } else {
        system_->open.push_back({socket, id, started});
    }
    return true;
}

bool Tcp_Connections::Empty() const {
    return system_->open.empty() && system_->ready.empty();
}

std::optional<Tcp_Connections::Time> Tcp_Connections::Oldest_Start() const {
    std::optional<Time> oldest;
    for (const System::Open& connection : system_->open) {
        // Queued ready results are not counted; with only those left, the result is none.
        oldest = oldest ? std::min(*oldest, connection.started) : connection.started;
    }
    return oldest;
}

std::vector<Tcp_Connections::Settled> Tcp_Connections::Wait_Until(Time until) {
    std::vector<Settled> settled;
    // The swap hands over and empties the queue, so ready results come back first, with no wait.
    settled.swap(system_->ready);
    if (!settled.empty() || (stop_ != nullptr && stop_->Raised())) {
        return settled;
    }
    // Rounding up keeps a 0.2 ms remainder from becoming a zero wait that spins; a past `until`
    // clamps to 0, and Time::max() clamps to 1 << 30 ms, which fits an int.
    const int wait_ms = static_cast<int>(std::clamp<std::int64_t>(
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count(),
        0, 1 << 30));
    if (system_->open.empty()) {
        // Nothing under way until the next start: the time passes in a wait, not in a loop of
        // calls that return at once.
        if (until != Time::max()) {
            if (stop_ != nullptr) {
                stop_->Wait_Ms(wait_ms);
            } else {
                std::this_thread::sleep_until(until);
            }
        }
        return settled;
    }
    std::vector<Socket_Handle> sockets;
    // The sockets keep the book's order, so outcomes[i] belongs to open[i].
    for (const System::Open& connection : system_->open) {
        sockets.push_back(connection.socket);
    }
    const std::vector<int> outcomes = Wait_For_Connects(sockets, stop_, wait_ms);
    const Time polled = std::chrono::steady_clock::now();
    // The loop walks backwards so each erase shifts only entries already visited. A missing
    // outcome counts as still under way. Every round trip is measured to the one time taken after
    // the wait.
    for (std::size_t i = system_->open.size(); i-- > 0;) {
        if (i >= outcomes.size() || outcomes[i] == 0) {
            continue;
        }
        // The entry is copied because the erase below destroys it.
        const System::Open connection = system_->open[i];
        settled.push_back({connection.id, Close_Timed(connection.socket, outcomes[i] > 0,
                                                      Elapsed_Us(connection.started, polled))});
        system_->open.erase(system_->open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return settled;
}

std::vector<Tcp_Connections::Settled> Tcp_Connections::Give_Up(Time started_before) {
    std::vector<Settled> settled;
    std::erase_if(system_->open, [&](const System::Open& connection) {
        // A connection started at or after the cutoff is kept; each one dropped settles as -1.
        if (connection.started >= started_before) {
            return false;
        }
        Close_Socket(connection.socket);
        settled.push_back({connection.id, -1});
        return true;
    });
    return settled;
}

}  // namespace velkor
