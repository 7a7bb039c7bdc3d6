// The Linux side of Stop_Signal: an eventfd that turns readable when the signal is raised.
#pragma once

#include "platform/stop_signal.h"

namespace velkor {

struct Stop_Signal::System {
    int event_fd = -1;
};

}  // namespace velkor
