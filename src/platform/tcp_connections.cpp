// The system-neutral half of the timed TCP handshakes: the book of connections under way.
#include "platform/tcp_connections_system.h"

#include <algorithm>

namespace velkor {

Tcp_Connections::Tcp_Connections(const Stop_Signal* stop)
    : stop_(stop), system_(std::make_unique<System>()) {}

Tcp_Connections::~Tcp_Connections() {
    for (const System::Open& connection : system_->open) {
        Close_Socket(connection.socket);
    }
}

bool Tcp_Connections::Empty() const {
    return system_->open.empty() && system_->ready.empty();
}

std::optional<Tcp_Connections::Time> Tcp_Connections::Oldest_Start() const {
    std::optional<Time> oldest;
    for (const System::Open& connection : system_->open) {
        oldest = oldest ? std::min(*oldest, connection.started) : connection.started;
    }
    return oldest;
}

std::vector<Tcp_Connections::Settled> Tcp_Connections::Give_Up(Time started_before) {
    std::vector<Settled> settled;
    std::erase_if(system_->open, [&](const System::Open& connection) {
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
