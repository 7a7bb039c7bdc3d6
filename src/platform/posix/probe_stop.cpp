// The stop signal as an eventfd, so that poll() waits end when it is raised.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/probe_stop_system.h"

namespace velkor {

Probe_Stop::Probe_Stop() : system_(std::make_unique<System>()) {
    system_->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Probe_Stop::~Probe_Stop() {
    if (system_->event_fd >= 0) {
        close(system_->event_fd);
    }
}

void Probe_Stop::Raise() {
    if (raised_.exchange(true)) {
        return;
    }
    const std::uint64_t one = 1;
    if (system_->event_fd >= 0) {
        [[maybe_unused]] const auto written = write(system_->event_fd, &one, sizeof one);
    }
}

bool Probe_Stop::Wait_Ms(int wait_ms) const {
    if (Raised()) {
        return true;
    }
    pollfd watched{system_->event_fd, POLLIN, 0};
    if (system_->event_fd < 0) {
        poll(nullptr, 0, wait_ms);  // no signal to wait on: the time alone
    } else {
        poll(&watched, 1, wait_ms);
    }
    return Raised();
}

}  // namespace velkor
