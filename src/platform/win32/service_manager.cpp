// Windows has no readiness protocol of this kind: a service there reports to the service
// control manager through its own calls, which this tool does not run as.
#include "platform/service_manager.h"

namespace velkor {

bool Notify_Service_Manager(std::string_view) {
    return false;
}

}  // namespace velkor
