// The local calendar time through the C runtime's safe call.
#include "platform/clock.h"

namespace velkor {

std::tm Local_Time(std::time_t seconds) {
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}

}  // namespace velkor
