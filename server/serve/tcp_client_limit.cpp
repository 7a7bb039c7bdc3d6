// The cap on DNS TCP connections.
#include "serve/tcp_client_limit.h"

#include <algorithm>

#include "serve/tcp_session.h"

namespace velkor::server {

// A cap of zero is raised to one.
Tcp_Client_Limit::Tcp_Client_Limit(std::size_t max_clients)
    : max_clients_(std::max<std::size_t>(max_clients, 1)) {}

bool Tcp_Client_Limit::Admit(const std::shared_ptr<Tcp_Session>& session) {
    std::lock_guard lock(mutex_);
    // Sessions already gone or closed are dropped first, so they never count against the cap.
    std::erase_if(sessions_, [](const std::weak_ptr<Tcp_Session>& weak) {
        std::shared_ptr<Tcp_Session> live = weak.lock();
        return !live || live->Closed();
    });
    // Example: cap 3, with one busy session and two idle ones last active at times 5 and 9. The
    // one at 5 is closed and the newcomer takes its slot.
    if (sessions_.size() >= max_clients_) {
        std::shared_ptr<Tcp_Session> oldest;
        std::size_t oldest_at = 0;
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            std::shared_ptr<Tcp_Session> live = sessions_[i].lock();
            if (live && live->Idle() && (!oldest || live->Last_Active() < oldest->Last_Active())) {
                oldest = live;
                oldest_at = i;
            }
        }
        // When every tracked session is busy, nothing is evicted and the newcomer is refused.
        if (!oldest) {
            return false;
        }
        oldest->Close_Soon();
        sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(oldest_at));
    }
    sessions_.push_back(session);
    return true;
}

// 1024 descriptors give 256; 8192 give 2048, cut to 1000; 3 give 0, raised to 1.
std::size_t Tcp_Client_Cap(std::size_t descriptor_limit) {
    return std::clamp<std::size_t>(descriptor_limit / 4, 1, 1000);
}

}  // namespace velkor::server
