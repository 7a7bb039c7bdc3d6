// What a service without a window needs from the system: the stop request (SIGTERM, SIGINT,
// Ask_Process_To_Stop), short commands run to their end with their output and status, and the
// service manager's readiness socket. Real signals, real processes, a real Unix socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "platform/service_manager.h"
#include "platform/stop_signal.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using Steady = std::chrono::steady_clock;

// Whole milliseconds on the steady clock since start, truncated by duration_cast; the steady clock
// is not moved by wall-clock changes, so the timing bounds below hold.
long Ms_Since(Steady::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count());
}

// Each case builds its own Stop_Signal and first checks that nothing is requested and the reason
// is empty, so a request from an earlier case must not carry over into the next.
TEST(StopSignal, EachWayOfAskingWakesTheWaitAtOnceAndIsNamed) {
    const struct {
        const char* how;
        std::function<void()> ask;
        const char* reason;
    } cases[] = {
        {"SIGTERM", [] { kill(getpid(), SIGTERM); }, "SIGTERM"},
        {"SIGINT", [] { kill(getpid(), SIGINT); }, "SIGINT"},
        {"Ask_Process_To_Stop", [] { Ask_Process_To_Stop(Current_Process_Id()); }, "SIGTERM"},
    };
    for (const auto& c : cases) {
        Stop_Signal stop;
        EXPECT_FALSE(stop.Requested()) << c.how;
        EXPECT_EQ(stop.Reason(), "") << c.how;
        // The ask comes from a second thread 50 ms later, so Wait_Ms is already blocking when the
        // request arrives and must be woken by it.
        std::thread asker([&c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.ask();
        });
        const auto start = Steady::now();
        EXPECT_TRUE(stop.Wait_Ms(10000)) << c.how;
        // The limit is 10000 ms, but the wait must end in under 2000 ms: room for the 50 ms delay
        // and scheduling, yet a wait that only returned at its timeout fails.
        EXPECT_LT(Ms_Since(start), 2000) << c.how;
        asker.join();
        EXPECT_TRUE(stop.Requested()) << c.how;
        // Ask_Process_To_Stop is expected to give the same reason, SIGTERM, as a real SIGTERM
        // does.
        EXPECT_EQ(stop.Reason(), c.reason) << c.how;
    }
}

TEST(StopSignal, WaitWithoutARequestTakesItsTimeAndNoOtherProcessIsReached) {
    Stop_Signal stop;
    const auto start = Steady::now();
    EXPECT_FALSE(stop.Wait_Ms(120));
    // At least 110 of the 120 ms must pass, 10 ms of slack for the clock, so a wait that returns
    // early without a request fails.
    EXPECT_GE(Ms_Since(start), 110);
    // With kill(), 0 would signal the caller's whole process group and -1 every process it may
    // signal; Ask_Process_To_Stop must refuse both and return false.
    EXPECT_FALSE(Ask_Process_To_Stop(0));
    EXPECT_FALSE(Ask_Process_To_Stop(-1));
}

TEST(RunCommand, StatusOutputMissingProgramsAndTheTimeLimit) {
    int waits = 0;
    // The shell writes to stdout, then to stderr, then exits with 3; output must hold both streams
    // in write order, and the 0.1 s sleep gives Run_Command time to call the waits callback at
    // least once.
    const Command_Result done = Run_Command(
        "/bin/sh", {"-c", "echo out; echo err >&2; sleep 0.1; exit 3"}, 5000, [&] { ++waits; });
    EXPECT_TRUE(done.started);
    EXPECT_FALSE(done.timed_out);
    EXPECT_EQ(done.exit_code, 3);
    EXPECT_EQ(done.output, "out\nerr\n");
    EXPECT_GT(waits, 0) << "the caller's events are kept going while it runs";

    // cat without arguments reads standard input until it ends, so exiting with 0 inside the 5000
    // ms limit shows the child got an empty input.
    const Command_Result stdin_empty = Run_Command("/bin/cat", {}, 5000);
    EXPECT_EQ(stdin_empty.exit_code, 0) << "standard input is empty, not the caller's";

    // A program that can't be started gives started false and exit_code -1.
    const Command_Result missing = Run_Command("/nonexistent/systemctl", {"--user"}, 5000);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.exit_code, -1);

    const auto start = Steady::now();
    // A 30 s sleep under a 200 ms limit: the call must come back as timed out with exit_code -1,
    // and in well under 5 s, so the child is not waited out.
    const Command_Result slow = Run_Command("/bin/sleep", {"30"}, 200);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timed_out);
    EXPECT_EQ(slow.exit_code, -1);
    EXPECT_LT(Ms_Since(start), 5000);
}

// A datagram socket standing in for the service manager's.
class Manager_Socket {
  public:
    // A leading '@' marks an abstract address: the name is copied whole and its first byte is then
    // set to NUL. The length passed to bind counts only the name bytes, with no trailing NUL; a
    // 10-character name gives offsetof(sun_path) + 10.
    explicit Manager_Socket(const std::string& name) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') {
            address.sun_path[0] = '\0';
        }
        // bound_ keeps the result so the test can assert on it before it sends anything.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
        // A 2 s receive limit: if nothing arrives, recv fails, Receive returns an empty string and
        // the comparison fails instead of hanging.
        timeval limit{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Manager_Socket() { close(fd_); }
    bool bound() const { return bound_; }
    // Reads one datagram of up to 512 bytes; recv cuts off anything longer.
    std::string Receive() {
        char buffer[512];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(NotifyServiceManager, ReachesThePathOrAbstractSocketNamedAndNothingWithoutOne) {
    testing::Temp_Dir dir;
    const std::string names[] = {(dir / "notify").string(),
                                 "@velkor-notify-" + std::to_string(getpid())};
    // The same check runs for a filesystem path and for an abstract name, which the process ID
    // makes unique per run.
    for (const std::string& name : names) {
        Manager_Socket manager(name);
        ASSERT_TRUE(manager.bound()) << name;
        // Notify_Service_Manager finds its target through NOTIFY_SOCKET; the last argument 1
        // replaces the previous case's value.
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
        EXPECT_TRUE(Notify_Service_Manager("READY=1\nSTATUS=Serving")) << name;
        EXPECT_EQ(manager.Receive(), "READY=1\nSTATUS=Serving") << name;
    }
    // With no variable, and with a path that no socket is bound to, the call must report false.
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(Notify_Service_Manager("READY=1"));
    setenv("NOTIFY_SOCKET", (dir / "nobody-listens").c_str(), 1);
    EXPECT_FALSE(Notify_Service_Manager("READY=1"));
    unsetenv("NOTIFY_SOCKET");
}

}  // namespace
}  // namespace velkor
