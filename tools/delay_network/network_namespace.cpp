// Private network namespaces: unshare on the calling thread, commands spawned from it.
#include "delay_network/network_namespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Passed to posix_spawn so the command runs with this process's environment.
extern char** environ;

namespace velkor::delay_network {

std::string Run_Command(const std::string& program, const std::vector<std::string>& arguments) {
    int err_pipe[2];
    // With O_CLOEXEC, no spawned program inherits either end except through the dup2 onto stderr.
    // That leaves the child's stderr as the only writer once the parent closes its copy below, so
    // the read loop sees end of file when the child exits.
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        return "pipe: " + std::string(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded and only standard error is kept, for the failure message.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so `program` must be a full path. This is why Ip tries
    // fixed locations.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err_pipe[1]);
    std::string error_output;
    if (spawned == 0) {
        char buffer[512];
        ssize_t got = 0;
        // The pipe is drained before waitpid, so a child writing more than the pipe holds cannot
        // block forever.
        while ((got = read(err_pipe[0], buffer, sizeof buffer)) > 0) {
            error_output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(err_pipe[0]);
    if (spawned != 0) {
        return program + ": " + std::strerror(spawned);
    }
    int status = 0;
    // Retried when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 counts as success. Death by a signal is a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    std::string command = program;
    for (const std::string& argument : arguments) {
        command += " " + argument;
    }
    return command + " failed: " + (error_output.empty() ? "no message" : error_output);
}

std::string Ip(const std::vector<std::string>& arguments) {
    // The first executable found in this order is the one run.
    for (const char* program : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(program, X_OK) == 0) {
            return Run_Command(program, arguments);
        }
    }
    return "the ip command (iproute2) is not installed";
}

std::string Enter_Private_Namespace() {
    // Only the calling thread moves into the new namespace. Threads it starts afterwards start
    // there too.
    if (unshare(CLONE_NEWNET) != 0) {
        return "a private network namespace needs root (CAP_SYS_ADMIN): unshare: " +
               std::string(std::strerror(errno));
    }
    // A fresh namespace has its loopback device down.
    return Ip({"link", "set", "lo", "up"});
}

Namespace_Thread::Namespace_Thread() {
    thread_ = std::thread([this] { Loop(); });
    std::unique_lock lock(mutex_);
    // Waits until Loop has entered the namespace, so error_ and thread_id_ are set before the
    // constructor returns.
    changed_.wait(lock, [this] { return started_; });
}

Namespace_Thread::~Namespace_Thread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Blocks until `work` has run on the namespace thread. That wait is what keeps the by-reference
// captures of `work` and `done` alive. Work that called Run itself would wait forever, since this
// is the thread that would run it.
void Namespace_Thread::Run(const std::function<void()>& work) {
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        work_.push_back([&] {
            work();
            std::lock_guard done_lock(mutex_);
            done = true;
            changed_.notify_all();
        });
    }
    // notify_all rather than notify_one: the loop and any waiting Run callers share one condition
    // variable.
    changed_.notify_all();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done; });
}

void Namespace_Thread::Loop() {
    {
        std::lock_guard lock(mutex_);
        error_ = Enter_Private_Namespace();
        thread_id_ = static_cast<pid_t>(syscall(SYS_gettid));
        started_ = true;
    }
    changed_.notify_all();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        // A loop that is stopping still drains queued work first. It returns only once the queue
        // is empty.
        if (work_.empty()) {
            return;
        }
        auto work = std::move(work_.front());
        work_.pop_front();
        // The lock is released while the work runs, so other threads can queue more work
        // meanwhile.
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace velkor::delay_network
