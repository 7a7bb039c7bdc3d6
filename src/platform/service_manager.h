// Telling the service manager that started this process how it stands (systemd's readiness
// protocol: "READY=1", "STOPPING=1", "STATUS=..."), so that a start waits until the service
// really serves and a failed start is reported as failed.
#pragma once

#include <string_view>

namespace velkor {

// Sends `state` (lines of KEY=VALUE) to the manager named by $NOTIFY_SOCKET; false when no
// manager listens (started by hand, or on Windows, which has no such protocol) or the message
// could not be sent.
bool Notify_Service_Manager(std::string_view state);

}  // namespace velkor
