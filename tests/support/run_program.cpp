// Child processes for tests: posix_spawn with both output streams read through one poll loop.
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// The parent's environment, passed unchanged to the child.
extern char** environ;

namespace velkor::testing {

Program_Run Run_Program(const std::string& program, const std::vector<std::string>& arguments) {
    Program_Run run;
    int out_pipe[2];
    int err_pipe[2];
    // The pipes are close-on-exec, so the child keeps only the dup2 copies on its stdout and
    // stderr. A failure here returns exit_code -1 and no output.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        return run;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program path is used as given, with no PATH search, and it also serves as argv[0].
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that each read end reports end of file once the child's
    // copies are closed.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned == 0) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&run.out, &run.err};
        int open_streams = 2;
        // Both pipes are drained in one loop, so a child that fills one pipe cannot block while
        // the other is being read. A stream leaves the poll set on end of file or a read error.
        while (open_streams > 0) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                char buffer[8192];
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open_streams;
                }
            }
        }
        int status = 0;
        // waitpid is retried on EINTR. Only a normal exit yields a code; ending by a signal gives
        // -1.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    return run;
}

}  // namespace velkor::testing
