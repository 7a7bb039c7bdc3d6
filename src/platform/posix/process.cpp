// Processes on Linux: fork and exec with a parent-death signal and a lifeline pipe, /proc for
// the process table.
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
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "contract/server_contract.h"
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

// The first line of a /proc file of the process, up to `size` bytes; "" when it cannot be read.
std::string Proc_File_Text(int pid, const char* file, std::size_t size) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// The base name of the program the process was started as: the first word of its command
// line, which the kernel shows for every process, even one whose executable link may not be
// read (a program file with capabilities makes its process unreadable to its own user). ""
// for a kernel thread or an ended process.
std::string Program_Name(int pid) {
    std::string first = Proc_File_Text(pid, "cmdline", 4096);
    first.resize(std::min(first.size(), first.find('\0')));
    std::size_t slash = first.rfind('/');
    return slash == std::string::npos ? first : first.substr(slash + 1);
}

// The real user ID of the process from /proc/<pid>/status; -1 when it cannot be read.
long Process_User(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Uid:")) {
            std::size_t digits = line.find_first_of("0123456789");
            return digits == std::string::npos ? -1 : std::stol(line.substr(digits));
        }
    }
    return -1;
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

// Whether the process still runs. A killed process with threads shows as a zombie while its
// last threads end, before it can be waited for, and a reaped one as dead: both count as gone.
bool Still_Running(int pid) {
    const char state = Process_State(pid);
    return state != 0 && state != 'Z' && state != 'X';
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
    static constexpr std::size_t k_kept_error_bytes = 4096;

    struct Child {
        int lifeline = -1;         // the end of the child's standard input that only the tool holds
        bool ended = false;        // waited for
        bool output_done = false;  // the reader has seen the end of every pipe
        std::string error_tail;    // the last of the standard error
        std::thread reader;
    };

    std::mutex mutex;
    std::condition_variable output_ended;
    std::map<int, Child> children;  // launched; forgotten once ended and read to the end
    Output_Sink sink;
    int stop_fd = -1;  // an eventfd that ends the readers

    // Marks a waited-for child ended; its lifeline closes. The mutex is held.
    void Ended(Child& child) {
        child.ended = true;
        Close_If_Open(child.lifeline);
    }

    // Waits for every launched child that has ended.
    void Reap() {
        std::lock_guard lock(mutex);
        for (auto& [pid, child] : children) {
            if (child.ended) {
                continue;
            }
            pid_t result = ::waitpid(pid, nullptr, WNOHANG);
            if (result == pid || (result < 0 && errno == ECHILD)) {
                Ended(child);
            }
        }
    }

    // Forgets the children that have ended and whose output has been read to the end.
    void Forget_Ended() {
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex);
            for (auto it = children.begin(); it != children.end();) {
                if (it->second.ended && it->second.output_done) {
                    finished.push_back(std::move(it->second.reader));
                    it = children.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (std::thread& reader : finished) {
            if (reader.joinable()) {
                reader.join();
            }
        }
    }

    // Reads a child's output pipes until both end: standard output (-1 when discarded) goes to
    // the sink; standard error to the sink when shown, and into the child's kept tail.
    void Read_Output(int pid, int out_fd, int error_fd, bool shown) {
        char buffer[65536];
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {error_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[2].revents != 0) {
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                if (got <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    continue;
                }
                std::string_view bytes(buffer, static_cast<std::size_t>(got));
                Output_Sink current;
                {
                    std::lock_guard lock(mutex);
                    if (i == 1) {
                        std::string& tail = children[pid].error_tail;
                        tail.append(bytes);
                        if (tail.size() > k_kept_error_bytes) {
                            tail.erase(0, tail.size() - k_kept_error_bytes);
                        }
                    }
                    if (i == 0 || shown) {
                        current = sink;
                    }
                }
                if (current) {
                    current(bytes);
                }
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0) {
                ::close(fds[i].fd);
            }
        }
        std::lock_guard lock(mutex);
        children[pid].output_done = true;
        output_ended.notify_all();
    }

    // Kills a running child launched here and waits for it (briefly: a killed process ends
    // within moments), so that it never lingers as a zombie.
    void End(int pid) {
        {
            std::lock_guard lock(mutex);
            auto found = children.find(pid);
            if (found == children.end() || found->second.ended) {
                return;
            }
            ::kill(pid, SIGKILL);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t result = ::waitpid(pid, nullptr, WNOHANG);
            if (result == pid || (result < 0 && errno == ECHILD)) {
                std::lock_guard lock(mutex);
                Ended(children[pid]);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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
    impl_->Reap();
    std::vector<std::thread> readers;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [pid, child] : impl_->children) {
            // The children that honour their lifeline end now.
            Close_If_Open(child.lifeline);
            readers.push_back(std::move(child.reader));
        }
    }
    for (std::thread& reader : readers) {
        if (reader.joinable()) {
            reader.join();
        }
    }
    Close_If_Open(impl_->stop_fd);
    delete impl_;
}

void System_Processes::Set_Output_Sink(Output_Sink sink) {
    std::lock_guard lock(impl_->mutex);
    impl_->sink = std::move(sink);
}

int System_Processes::Launch(const Launch_Request& request) {
    impl_->Reap();
    impl_->Forget_Ended();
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
    std::vector<std::string> environment;
    const bool lifeline = !request.lifeline_variable.empty();
    const std::string lifeline_entry = request.lifeline_variable + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!lifeline || !std::string_view(*entry).starts_with(lifeline_entry)) {
            environment.emplace_back(*entry);
        }
    }
    if (lifeline) {
        environment.push_back(lifeline_entry + k_lifeline_on_stdin);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int output[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    int life[2] = {-1, -1};
    int report[2] = {-1, -1};  // the child writes its errno here when exec fails
    bool ready = null_fd >= 0 && ::pipe2(report, O_CLOEXEC) == 0 &&
                 ::pipe2(error_pipe, O_CLOEXEC) == 0 &&
                 (!request.shown || ::pipe2(output, O_CLOEXEC) == 0) &&
                 (!lifeline || ::pipe2(life, O_CLOEXEC) == 0);
    auto close_all = [&] {
        Close_If_Open(null_fd);
        for (int* fd : {&output[0], &output[1], &error_pipe[0], &error_pipe[1], &life[0], &life[1],
                        &report[0], &report[1]}) {
            Close_If_Open(*fd);
        }
    };
    if (!ready) {
        close_all();
        return 0;
    }
    int in_fd = lifeline ? life[0] : null_fd;
    int out_fd = request.shown ? output[1] : null_fd;
    int err_fd = error_pipe[1];
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        // The server must not outlive the tool, even when the tool is killed. (A program file
        // with capabilities clears this signal at exec; the lifeline covers that case.)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = 0;
        if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
            ::dup2(err_fd, STDERR_FILENO) < 0) {
            error = errno;
        } else if (::chdir(directory.c_str()) != 0) {
            error = errno;
        } else {
            Close_Descriptors_From(3, report[1]);
            ::execve(application.c_str(), argv.data(), envp.data());
            error = errno;
        }
        Write_All(report[1], &error, sizeof error);
        ::_exit(127);
    }
    int kept_lifeline = life[1];
    life[1] = -1;
    int out_read = output[0];
    int error_read = error_pipe[0];
    output[0] = -1;
    error_pipe[0] = -1;
    int report_read = report[0];
    report[0] = -1;
    close_all();
    auto give_up = [&] {
        Close_If_Open(kept_lifeline);
        Close_If_Open(out_read);
        Close_If_Open(error_read);
        Close_If_Open(report_read);
    };
    if (pid < 0) {
        give_up();
        return 0;
    }
    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(report_read, &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        give_up();
        return 0;
    }
    Close_If_Open(report_read);
    std::lock_guard lock(impl_->mutex);
    Impl::Child& child = impl_->children[pid];
    child.lifeline = kept_lifeline;
    child.reader = std::thread([impl = impl_, pid, out_read, error_read, shown = request.shown] {
        impl->Read_Output(pid, out_read, error_read, shown);
    });
    return pid;
}

bool System_Processes::Running(int pid) {
    impl_->Reap();
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->children.find(pid);
        if (found == impl_->children.end() || found->second.ended) {
            return false;
        }
    }
    return Still_Running(pid);
}

void System_Processes::End(int pid) {
    impl_->End(pid);
}

std::string System_Processes::Error_Output(int pid) {
    impl_->Reap();
    std::unique_lock lock(impl_->mutex);
    auto found = impl_->children.find(pid);
    if (found == impl_->children.end()) {
        return {};
    }
    if (found->second.ended) {
        // Whatever the child wrote before its end is still on its way through the pipe.
        impl_->output_ended.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return impl_->children[pid].output_done; });
    }
    return impl_->children[pid].error_tail;
}

int System_Processes::Find_Process_Id(const std::string& name) {
    impl_->Reap();
    const long me = static_cast<long>(::getuid());
    for (int pid : Process_Ids()) {
        if (Process_User(pid) != me || !Equals_No_Case(Program_Name(pid), name)) {
            continue;
        }
        if (Still_Running(pid)) {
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
    return Still_Running(pid);
}

void System_Processes::Terminate(int pid) {
    if (pid <= 0) {
        return;
    }
    bool ours = false;
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->children.find(pid);
        ours = found != impl_->children.end() && !found->second.ended;
    }
    if (ours) {
        impl_->End(pid);
    } else {
        ::kill(pid, SIGKILL);
    }
}

Command_Result Run_Command(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, int timeout_ms,
                           const std::function<void()>& while_waiting) {
    constexpr std::size_t k_kept_output = 64 * 1024;
    constexpr int k_wait_step_ms = 20;
    Command_Result result;
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int output[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (null_fd < 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        for (int* fd : {&null_fd, &output[0], &output[1], &report[0], &report[1]}) {
            Close_If_Open(*fd);
        }
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = 0;
        if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
            ::dup2(output[1], STDERR_FILENO) < 0) {
            error = errno;
        } else {
            Close_Descriptors_From(3, report[1]);
            ::execve(argv[0], argv.data(), environ);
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
        return result;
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
        return result;
    }
    result.started = true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    char buffer[4096];
    int status = 0;
    bool reaped = false;
    while (output[0] >= 0 || !reaped) {
        if (!reaped) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            reaped = done == pid || (done < 0 && errno == ECHILD);
        }
        if (!reaped && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            reaped = true;
            result.timed_out = true;
        }
        if (output[0] >= 0) {
            pollfd readable{output[0], POLLIN, 0};
            if (::poll(&readable, 1, reaped ? 0 : k_wait_step_ms) > 0) {
                const ssize_t read = ::read(output[0], buffer, sizeof buffer);
                if (read > 0) {
                    result.output.append(buffer, static_cast<std::size_t>(read));
                    if (result.output.size() > k_kept_output) {
                        result.output.erase(0, result.output.size() - k_kept_output);
                    }
                    continue;
                }
                if (read < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                Close_If_Open(output[0]);
            } else if (reaped) {
                // Ended, and nothing more is waiting: a grandchild may still hold the pipe.
                Close_If_Open(output[0]);
            }
        } else if (!reaped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(k_wait_step_ms));
        }
        if (while_waiting && !reaped) {
            while_waiting();
        }
    }
    if (!result.timed_out && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace velkor
