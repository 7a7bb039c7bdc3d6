// Watching standard input as the lifeline.
#include "io/lifeline.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "contract/server_contract.h"

namespace velkor::server {

bool Watch_Lifeline() {
    const char* value = std::getenv(k_lifeline_variable);
    if (value == nullptr || std::strcmp(value, k_lifeline_on_stdin) != 0) {
        return false;
    }
    std::thread([] {
        char buffer[256];
        for (;;) {
            pollfd watched{STDIN_FILENO, POLLIN, 0};
            if (::poll(&watched, 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if ((watched.revents & POLLNVAL) != 0) {
                return;  // no standard input at all: nothing to watch
            }
            // Anything written is ignored; only the end of the pipe counts.
            ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN))) {
                continue;
            }
            break;
        }
        // The starter is gone: no graceful stop, nobody is left to wait for one.
        ::_exit(0);
    }).detach();
    return true;
}

}  // namespace velkor::server
