// The local calendar time through the C library's reentrant call.
#include "platform/clock.h"

namespace velkor {

std::tm Local_Time(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace velkor
