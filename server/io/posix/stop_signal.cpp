// Stop requests on Linux: SIGINT and SIGTERM taken by sigwait in the main thread alone.
#include "io/stop_signal.h"

#include <signal.h>

namespace velkor::server {

namespace {

sigset_t Stop_Signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void Take_Stop_Requests() {
    // Signals are taken by the waiting thread alone; the threads started later inherit the mask.
    const sigset_t signals = Stop_Signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
}

std::string Wait_For_Stop() {
    const sigset_t signals = Stop_Signals();
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) != 0) {
    }
    return signal_number == SIGINT ? "SIGINT" : "SIGTERM";
}

std::string System_Name() {
#if defined(__x86_64__)
    return "linux/amd64";
#elif defined(__aarch64__)
    return "linux/arm64";
#else
    return "linux/unknown";
#endif
}

}  // namespace velkor::server
