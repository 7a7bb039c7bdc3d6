// Private network namespaces for tests and benchmarks, so that the addresses, devices and
// shapers they make collide with nobody else on the machine.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkor::delay_network {

// Moves the calling thread into a fresh network namespace with its loopback up; threads and
// child processes it starts afterwards live there too. "" on success, else why it could not
// (no root / CAP_SYS_ADMIN, no `ip`).
std::string Enter_Private_Namespace();

// Runs `program` (an absolute path) with `arguments` from the calling thread, so in its
// network namespace; "" when it exits with 0, else its error output.
std::string Run_Command(const std::string& program, const std::vector<std::string>& arguments);

// Runs `ip` with `arguments`; "" on success, else its error output.
std::string Ip(const std::vector<std::string>& arguments);

// A thread that lives in a network namespace of its own and runs the work handed to it there.
// Sockets it creates (a server's listener, say) stay in that namespace.
class Namespace_Thread {
  public:
    Namespace_Thread();
    ~Namespace_Thread();
    Namespace_Thread(const Namespace_Thread&) = delete;
    Namespace_Thread& operator=(const Namespace_Thread&) = delete;

    // "" when the namespace was made.
    const std::string& error() const { return error_; }
    // The thread's id, as `ip link set DEV netns <id>` takes it.
    pid_t Thread_Id() const { return thread_id_; }
    // Runs `work` on the thread and waits for it.
    void Run(const std::function<void()>& work);

  private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    bool started_ = false;
    bool stopping_ = false;
    std::string error_;
    pid_t thread_id_ = 0;
    std::thread thread_;
};

}  // namespace velkor::delay_network
