// The stop request on Linux: SIGTERM and SIGINT, noted by a handler that writes to a pipe the
// waiting loop polls.
#include "platform/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velkor {
namespace {

// The first stop signal's number, 0 until one arrives; atomic because the handler writes it while
// other code reads it.
std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};
struct sigaction g_old_term {};
struct sigaction g_old_int {};

void On_Stop_Signal(int number) {
    const int saved = errno;
    int expected = 0;
    // Succeeds only while the value is still 0, so after SIGTERM a later SIGINT leaves SIGTERM as
    // the reason.
    g_signal.compare_exchange_strong(expected, number);
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        // The pipe is non-blocking: when it is full the write fails instead of stalling the
        // handler, and a full pipe already wakes the waiter.
        [[maybe_unused]] ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

Stop_Signal::Stop_Signal() {
    g_signal = 0;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = On_Stop_Signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_old_term);
    ::sigaction(SIGINT, &action, &g_old_int);
}

// Handlers go back before the pipe closes, so a late signal cannot write to a closed or reused
// descriptor.
Stop_Signal::~Stop_Signal() {
    ::sigaction(SIGTERM, &g_old_term, nullptr);
    ::sigaction(SIGINT, &g_old_int, nullptr);
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

bool Stop_Signal::Requested() const {
    return g_signal.load() != 0;
}

bool Stop_Signal::Wait_Ms(int milliseconds) {
    if (Requested()) {
        return true;
    }
    if (g_pipe[0] < 0) {
        ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return Requested();
    }
    pollfd wake{g_pipe[0], POLLIN, 0};
    // Drained until read fails, so bytes from earlier signals do not cut the next wait short.
    if (::poll(&wake, 1, milliseconds) > 0) {
        char drained[64];
        while (::read(g_pipe[0], drained, sizeof drained) > 0) {
        }
    }
    return Requested();
}

std::string Stop_Signal::Reason() const {
    switch (g_signal.load()) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        default:
            return {};
    }
}

bool Ask_Process_To_Stop(int pid) {
    // Nonpositive IDs are refused, since kill would then signal a process group.
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

int Current_Process_Id() {
    return static_cast<int>(::getpid());
}

}  // namespace velkor
