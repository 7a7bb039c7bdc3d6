// The Linux side of Probe_Stop: an eventfd that turns readable when the signal is raised.
#pragma once

#include "platform/probe_stop.h"

namespace velkor {

struct Probe_Stop::System {
    int event_fd = -1;
};

}  // namespace velkor
