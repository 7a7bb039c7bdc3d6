// Descriptor limits through getrlimit/setrlimit.
#include "io/descriptor_limit.h"

#include <sys/resource.h>

namespace velkor::server {

// Lifts the soft open-file limit to the hard one when it is lower; a failed setrlimit is not
// reported, because the figure returned is read back afterwards.
std::size_t Raise_Descriptor_Limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return Descriptor_Limit();
}

// An unreadable or unlimited soft limit counts as 1 << 20, that is 1,048,576 descriptors.
std::size_t Descriptor_Limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1 << 20;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace velkor::server
