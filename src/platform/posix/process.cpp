// Processes on Linux: fork and exec with a parent-death signal, /proc for the process table.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/posix/process_ids.h"
#include "text/text_rules.h"

extern char** environ;

namespace velkor {
namespace {

void Close_If_Open(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Closes every descriptor from `first` on except `keep`, in the child before exec.
void Close_Descriptors_From(int first, int keep) {
    if (keep > first) {
        ::syscall(SYS_close_range, first, keep - 1, 0);
    }
    ::syscall(SYS_close_range, std::max(first, keep + 1), ~0U, 0);
}

bool Write_All(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// The base name of the process's executable; "" when it cannot be read (another user's
// process without the right to look, a kernel thread, an ended process).
std::string Executable_Name(int pid) {
    std::error_code error;
    std::string target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error) {
        return {};
    }
    // A program file replaced or removed while running still names the process.
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted)) {
        target.resize(target.size() - deleted.size());
    }
    std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...); 0 when there is no such process.
char Process_State(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return 0;
    }
    // The command name in brackets may hold anything, spaces and brackets included.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return 0;
    }
    return line[close + 2];
}

}  // namespace

std::vector<int> Process_Ids() {
    std::vector<int> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (dirent* entry = ::readdir(proc)) {
        std::string_view name = entry->d_name;
        int pid = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size() && pid > 0) {
            pids.push_back(pid);
        }
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

struct System_Processes::Impl {
    std::mutex mutex;
    std::set<int> children;  // launched and not yet waited for
    Output_Sink sink;
    std::vector<std::thread> readers;
    int stop_fd = -1;  // an eventfd that ends the readers

    // Waits for every launched child that has ended.
    void Reap() {
        std::lock_guard lock(mutex);
        for (auto it = children.begin(); it != children.end();) {
            pid_t result = ::waitpid(*it, nullptr, WNOHANG);
            if (result == *it || (result < 0 && errno == ECHILD)) {
                it = children.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Read_Output(int fd) {
        char buffer[65536];
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[1].revents != 0) {
                break;
            }
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            Output_Sink current;
            {
                std::lock_guard lock(mutex);
                current = sink;
            }
            if (current) {
                current(std::string_view(buffer, static_cast<std::size_t>(got)));
            }
        }
        ::close(fd);
    }
};

System_Processes::System_Processes() : impl_(new Impl) {
    impl_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
}

System_Processes::~System_Processes() {
    if (impl_->stop_fd >= 0) {
        std::uint64_t one = 1;
        Write_All(impl_->stop_fd, &one, sizeof one);
    }
    for (std::thread& reader : impl_->readers) {
        reader.join();
    }
    Close_If_Open(impl_->stop_fd);
    impl_->Reap();
    delete impl_;
}

void System_Processes::Set_Output_Sink(Output_Sink sink) {
    std::lock_guard lock(impl_->mutex);
    impl_->sink = std::move(sink);
}

int System_Processes::Launch(const Launch_Request& request) {
    // Everything the child needs is prepared here: between fork and exec it may only make
    // system calls.
    std::string application = request.application.string();
    std::string directory = request.working_directory.string();
    std::vector<std::string> arguments;
    arguments.push_back(application);
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int output[2] = {-1, -1};
    int report[2] = {-1, -1};  // the child writes its errno here when exec fails
    bool ready = null_fd >= 0 && ::pipe2(report, O_CLOEXEC) == 0 &&
                 (!request.shown || ::pipe2(output, O_CLOEXEC) == 0);
    if (!ready) {
        Close_If_Open(null_fd);
        for (int* fd : {&output[0], &output[1], &report[0], &report[1]}) {
            Close_If_Open(*fd);
        }
        return 0;
    }
    int out_fd = request.shown ? output[1] : null_fd;
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        // The server must not outlive the tool, even when the tool is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = 0;
        if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
            ::dup2(out_fd, STDERR_FILENO) < 0) {
            error = errno;
        } else if (::chdir(directory.c_str()) != 0) {
            error = errno;
        } else {
            Close_Descriptors_From(3, report[1]);
            ::execve(application.c_str(), argv.data(), environ);
            error = errno;
        }
        Write_All(report[1], &error, sizeof error);
        ::_exit(127);
    }
    Close_If_Open(null_fd);
    Close_If_Open(output[1]);
    Close_If_Open(report[1]);
    if (pid < 0) {
        Close_If_Open(output[0]);
        Close_If_Open(report[0]);
        return 0;
    }
    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    Close_If_Open(report[0]);
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        Close_If_Open(output[0]);
        return 0;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->children.insert(pid);
    if (request.shown) {
        int fd = output[0];
        impl_->readers.emplace_back([impl = impl_, fd] { impl->Read_Output(fd); });
    }
    return pid;
}

int System_Processes::Find_Process_Id(const std::string& name) {
    impl_->Reap();
    for (int pid : Process_Ids()) {
        std::string executable = Executable_Name(pid);
        char state = 0;
        if (!executable.empty() && Equals_No_Case(executable, name) &&
            (state = Process_State(pid)) != 0 && state != 'Z' && state != 'X') {
            return pid;
        }
    }
    return -1;
}

bool System_Processes::Exists(int pid) {
    if (pid <= 0) {
        return false;
    }
    impl_->Reap();
    char state = Process_State(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

void System_Processes::Terminate(int pid) {
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) {
        return;
    }
    bool ours = false;
    {
        std::lock_guard lock(impl_->mutex);
        ours = impl_->children.count(pid) > 0;
    }
    if (!ours) {
        return;
    }
    // A killed child ends within moments; wait for it so that it never lingers as a zombie.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t result = ::waitpid(pid, nullptr, WNOHANG);
        if (result == pid || (result < 0 && errno == ECHILD)) {
            std::lock_guard lock(impl_->mutex);
            impl_->children.erase(pid);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace velkor
