// The stop signal as an eventfd, so that poll() waits end when it is raised.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/stop_signal_system.h"

namespace velkor {

Stop_Signal::Stop_Signal() : system_(std::make_unique<System>()) {
    system_->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Stop_Signal::~Stop_Signal() {
    if (system_->event_fd >= 0) {
        close(system_->event_fd);
    }
}

void Stop_Signal::Raise() {
    if (raised_.exchange(true)) {
        return;
    }
    const std::uint64_t one = 1;
    if (system_->event_fd >= 0) {
        [[maybe_unused]] const auto written = write(system_->event_fd, &one, sizeof one);
    }
}

}  // namespace velkor
