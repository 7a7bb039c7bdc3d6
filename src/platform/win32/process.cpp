// Processes on Windows: CreateProcessW with pipes for the output, a job object that ends every
// child when the tool ends (however it ends) beside the standard-input lifeline, and the tool
// help snapshot for the process table.
#include "platform/process.h"

#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "contract/server_contract.h"
#include "platform/win32/wide_text.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

using win32::Close_Handle;
using win32::Narrow;
using win32::Widen;

// One argument quoted so that the child's command-line parser (CommandLineToArgvW and the C
// runtime's) gives it back unchanged.
std::wstring Quote_Argument(const std::wstring& argument) {
    // An argument with no blank, tab, newline, vertical tab or quote goes through unquoted. An
    // empty argument is always quoted, so it still counts as one argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    // Backslashes are counted rather than copied, because their meaning depends on what follows
    // them.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled, plus one more to escape the quote. For
            // example, a\"b becomes "a\\\"b".
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            // Backslashes that are not followed by a quote stay literal and are copied as they
            // are.
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// The tool's environment block with `variable` removed and, when not empty, set to `value`.
std::wstring Environment_Block(const std::wstring& variable, const std::wstring& value) {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    // Variable names compare without regard to case, as Windows treats them. The `=` in the prefix
    // stops a longer name such as NAMEX from matching NAME.
    const std::wstring prefix = variable + L"=";
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';
         entry += wcslen(entry) + 1) {
        std::wstring_view line(entry);
        if (!variable.empty() && line.size() >= prefix.size() &&
            CompareStringOrdinal(line.data(), static_cast<int>(prefix.size()), prefix.data(),
                                 static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
            continue;
        }
        block.append(line);
        block += L'\0';
    }
    if (strings != nullptr) {
        FreeEnvironmentStringsW(strings);
    }
    if (!variable.empty()) {
        block += prefix + value;
        block += L'\0';
    }
    // Each entry ends in its own null character; the extra null character ends the whole block.
    block += L'\0';
    return block;
}

// A pipe whose read end is overlapped (so one thread can wait on several) and whose write end
// the child inherits.
bool Make_Output_Pipe(HANDLE& read_end, HANDLE& write_end) {
    // The process ID and a counter make each pipe name unique. FILE_FLAG_FIRST_PIPE_INSTANCE makes
    // creation fail rather than join a pipe that already exists.
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\velkor-output-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    // A named pipe is used because anonymous pipes do not support overlapped reads. The pipe has
    // one instance, is inbound only, and has a 64 KiB input buffer.
    read_end = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr);
    if (read_end == INVALID_HANDLE_VALUE) {
        read_end = nullptr;
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Only the write end is opened with inheritable security attributes; the read end stays the
    // tool's own.
    write_end = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write_end == INVALID_HANDLE_VALUE) {
        write_end = nullptr;
        Close_Handle(read_end);
        return false;
    }
    return true;
}

// The security identifier of the user a process token belongs to; empty when unreadable.
std::vector<std::uint8_t> Token_User(HANDLE token) {
    DWORD size = 0;
    // The first call only learns the size needed for the buffer. If the size is 0, the information
    // could not be read.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return {};
    }
    auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
    const DWORD length = GetLengthSid(user->User.Sid);
    auto* bytes = static_cast<const std::uint8_t*>(user->User.Sid);
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

// Gives the user SID of another process, or an empty vector when the process or its token cannot
// be opened.
std::vector<std::uint8_t> Process_User(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    HANDLE token = nullptr;
    std::vector<std::uint8_t> user;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        user = Token_User(token);
        CloseHandle(token);
    }
    CloseHandle(process);
    return user;
}

// Whether the process is alive: true for one this user may not open (it exists), false for an
// ID no process has or one that has ended.
bool Process_Alive(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        // Access denied means some process has this ID, so it is counted as alive.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A process handle is signalled once the process has ended, so a zero timeout that comes back
    // as a time-out means it is still running.
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

}  // namespace

struct System_Processes::Impl {
    // Only the last 4096 bytes of each child's error output are kept.
    static constexpr std::size_t k_kept_error_bytes = 4096;

    struct Child {
        HANDLE process = nullptr;
        // Closing this handle ends the child's standard input, and this is how a child that
        // watches its input learns that it should stop.
        HANDLE lifeline = nullptr;  // the write end of the child's standard input
        bool ended = false;
        // A child entry is removed only once both `ended` and `output_done` are set.
        bool output_done = false;
        std::string error_tail;
        std::thread reader;
    };

    std::mutex mutex;
    std::condition_variable output_ended;
    std::map<int, Child> children;
    Output_Sink sink;
    HANDLE stop = nullptr;  // a manual-reset event that ends the readers
    // Every child is put in this job; closing its last handle (the tool's end, a crash or a
    // kill included) ends them all.
    HANDLE job = nullptr;

    // Call with `mutex` held.
    void Ended(Child& child) {
        child.ended = true;
        Close_Handle(child.lifeline);
    }

    // Marks each child whose process has exited since the last check. Every public query calls
    // this first, so `ended` is current.
    void Reap() {
        std::lock_guard lock(mutex);
        for (auto& [pid, child] : children) {
            if (!child.ended && WaitForSingleObject(child.process, 0) != WAIT_TIMEOUT) {
                Ended(child);
            }
        }
    }

    // Drops the children that have both exited and finished reading their output. The readers are
    // joined outside the lock, because Read_Output takes the same mutex on its way out.
    void Forget_Ended() {
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex);
            for (auto it = children.begin(); it != children.end();) {
                if (it->second.ended && it->second.output_done) {
                    finished.push_back(std::move(it->second.reader));
                    Close_Handle(it->second.process);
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

    // Reads both output pipes (standard output: nullptr when discarded) until both end or the
    // launcher stops, with one overlapped read outstanding on each.
    void Read_Output(int pid, HANDLE out_pipe, HANDLE error_pipe, bool shown) {
        // Each stream has its own pipe, event, OVERLAPPED record and 64 KiB buffer. Both streams
        // live on the heap for the whole read.
        struct Stream {
            HANDLE pipe = nullptr;
            HANDLE event = nullptr;
            OVERLAPPED overlapped{};
            char buffer[65536];
            bool pending = false;
        };
        auto streams = std::make_unique<Stream[]>(2);
        streams[0].pipe = out_pipe;
        streams[1].pipe = error_pipe;
        for (int i = 0; i < 2; ++i) {
            streams[i].event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        auto deliver = [&](int i, DWORD got) {
            std::string_view bytes(streams[i].buffer, got);
            Output_Sink current;
            {
                std::lock_guard lock(mutex);
                if (i == 1) {
                    // The error stream's tail is trimmed from the front. For example, 4000 kept
                    // bytes plus 200 new ones make 4200, so the first 104 are dropped.
                    std::string& tail = children[pid].error_tail;
                    tail.append(bytes);
                    if (tail.size() > k_kept_error_bytes) {
                        tail.erase(0, tail.size() - k_kept_error_bytes);
                    }
                }
                // Standard output reaches the sink always, since its pipe exists only when the
                // child is shown. Standard error reaches the sink only when the child is shown.
                if (i == 0 || shown) {
                    current = sink;
                }
            }
            // The sink is copied under the lock but called outside it, so it runs without the
            // mutex held.
            if (current) {
                current(bytes);
            }
        };
        // Starts reads until one is pending; closes the pipe at its end.
        auto start = [&](int i) {
            Stream& s = streams[i];
            // A read that completes at once is delivered, and the loop starts another read. The
            // loop stops when a read is left pending or the pipe has been closed.
            while (s.pipe != nullptr && !s.pending) {
                s.overlapped = OVERLAPPED{};
                s.overlapped.hEvent = s.event;
                ResetEvent(s.event);
                DWORD got = 0;
                if (ReadFile(s.pipe, s.buffer, sizeof s.buffer, &got, &s.overlapped)) {
                    if (got > 0) {
                        deliver(i, got);
                    }
                    continue;
                }
                const DWORD error = GetLastError();
                if (error == ERROR_IO_PENDING) {
                    s.pending = true;
                } else if (error == ERROR_PIPE_LISTENING) {
                    // The child has not opened its end yet; that never happens here, since
                    // the write end is opened before the child is made.
                    Close_Handle(s.pipe);
                } else {
                    // Any other error, the child's end closing included, finishes this stream.
                    Close_Handle(s.pipe);
                }
            }
        };
        start(0);
        start(1);
        while (streams[0].pipe != nullptr || streams[1].pipe != nullptr) {
            HANDLE waits[3];
            int which[3];
            DWORD count = 0;
            // The stop event is always first in the list. When several objects are signalled, the
            // lowest index is reported, so a stop wins over pending data.
            waits[count] = stop;
            which[count++] = -1;
            for (int i = 0; i < 2; ++i) {
                if (streams[i].pending) {
                    waits[count] = streams[i].event;
                    which[count++] = i;
                }
            }
            const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
            // The loop ends on the stop event or on a failed wait.
            if (woke >= WAIT_OBJECT_0 + count || which[woke - WAIT_OBJECT_0] < 0) {
                break;
            }
            const int i = which[woke - WAIT_OBJECT_0];
            Stream& s = streams[i];
            s.pending = false;
            DWORD got = 0;
            // A failed completion, usually the child's end closing, closes the pipe. start() is
            // then called once more, and with the pipe closed it does nothing.
            if (GetOverlappedResult(s.pipe, &s.overlapped, &got, FALSE)) {
                if (got > 0) {
                    deliver(i, got);
                }
            } else {
                Close_Handle(s.pipe);
            }
            start(i);
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].pipe != nullptr) {
                if (streams[i].pending) {
                    // A read still pending at stop is cancelled, and the code waits for it to
                    // finish. The system may write into the buffer and the OVERLAPPED record until
                    // then, and both are freed on return.
                    CancelIoEx(streams[i].pipe, &streams[i].overlapped);
                    DWORD ignored = 0;
                    GetOverlappedResult(streams[i].pipe, &streams[i].overlapped, &ignored, TRUE);
                }
                Close_Handle(streams[i].pipe);
            }
            Close_Handle(streams[i].event);
        }
        std::lock_guard lock(mutex);
        // Marks the output as done and wakes Error_Output, which may be waiting for the last of
        // the error output.
        children[pid].output_done = true;
        output_ended.notify_all();
    }

    // Terminates the process while holding the lock, then waits up to 500 ms outside it. The child
    // is marked ended only if it really exited; otherwise a later Reap marks it.
    void End(int pid) {
        HANDLE process = nullptr;
        {
            std::lock_guard lock(mutex);
            auto found = children.find(pid);
            if (found == children.end() || found->second.ended) {
                return;
            }
            process = found->second.process;
            TerminateProcess(process, 1);
        }
        if (WaitForSingleObject(process, 500) == WAIT_OBJECT_0) {
            std::lock_guard lock(mutex);
            Ended(children[pid]);
        }
    }
};

System_Processes::System_Processes() : impl_(new Impl) {
    impl_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl_->job = CreateJobObjectW(nullptr, nullptr);
    if (impl_->job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // With KILL_ON_JOB_CLOSE, closing the job's last handle ends every process still in it.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(impl_->job, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
    }
}

// The order matters. The stop event ends the readers, closing the lifelines tells the children to
// stop, the readers are joined outside the lock, and only then are the process handles and the job
// closed.
System_Processes::~System_Processes() {
    if (impl_->stop != nullptr) {
        SetEvent(impl_->stop);
    }
    impl_->Reap();
    std::vector<std::thread> readers;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [pid, child] : impl_->children) {
            Close_Handle(child.lifeline);
            readers.push_back(std::move(child.reader));
        }
    }
    for (std::thread& reader : readers) {
        if (reader.joinable()) {
            reader.join();
        }
    }
    for (auto& [pid, child] : impl_->children) {
        Close_Handle(child.process);
    }
    // The children still running end with the job, as they would with the tool.
    Close_Handle(impl_->job);
    Close_Handle(impl_->stop);
    delete impl_;
}

void System_Processes::Set_Output_Sink(Output_Sink sink) {
    std::lock_guard lock(impl_->mutex);
    impl_->sink = std::move(sink);
}

// Returns the child's process ID, or 0 when the application is missing, is a directory, or any
// handle or the process cannot be made. Finished children are dropped first.
int System_Processes::Launch(const Launch_Request& request) {
    impl_->Reap();
    impl_->Forget_Ended();
    const std::wstring application = request.application.wstring();
    const DWORD attributes = GetFileAttributesW(application.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return 0;
    }
    // The quoted application path becomes the child's first argument.
    std::wstring command_line = Quote_Argument(application);
    for (const std::string& argument : request.arguments) {
        command_line += L" " + Quote_Argument(Widen(argument));
    }
    const bool lifeline = !request.lifeline_variable.empty();
    // With a lifeline, the child's environment gets the variable set to k_lifeline_on_stdin.
    // Without one, the tool's environment is passed on unchanged.
    std::wstring environment =
        Environment_Block(lifeline ? Widen(request.lifeline_variable) : std::wstring(),
                          lifeline ? Widen(k_lifeline_on_stdin) : std::wstring());

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The NUL device, made inheritable, fills every standard handle that has no pipe.
    HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE out_read = nullptr, out_write = nullptr;
    HANDLE error_read = nullptr, error_write = nullptr;
    HANDLE life_read = nullptr, life_write = nullptr;
    // The error pipe is always made, the output pipe only when the child is shown, and the
    // lifeline pipe only when it was asked for. The first step that fails skips the rest.
    bool ready = null_device != INVALID_HANDLE_VALUE && Make_Output_Pipe(error_read, error_write) &&
                 (!request.shown || Make_Output_Pipe(out_read, out_write)) &&
                 (!lifeline || CreatePipe(&life_read, &life_write, &inherit, 0));
    if (null_device == INVALID_HANDLE_VALUE) {
        null_device = nullptr;
    }
    if (life_write != nullptr) {
        // The tool's end of the lifeline must not be inherited. If the child held it, the child's
        // standard input would never reach its end.
        SetHandleInformation(life_write, HANDLE_FLAG_INHERIT, 0);
    }
    auto close_all = [&] {
        for (HANDLE* handle : {&null_device, &out_read, &out_write, &error_read, &error_write,
                               &life_read, &life_write}) {
            Close_Handle(*handle);
        }
    };
    if (!ready) {
        close_all();
        return 0;
    }

    // Only the three standard handles are inherited, nothing else the tool has open.
    HANDLE standard[3] = {lifeline ? life_read : null_device,
                          request.shown ? out_write : null_device, error_write};
    // Each handle goes into the list only once. For example, with no lifeline and no window the
    // standard handles are {NUL, NUL, error write end}, and the list becomes {NUL, error write
    // end}.
    HANDLE inherited[3];
    DWORD inherited_count = 0;
    for (HANDLE handle : standard) {
        if (std::find(inherited, inherited + inherited_count, handle) ==
            inherited + inherited_count) {
            inherited[inherited_count++] = handle;
        }
    }
    SIZE_T list_size = 0;
    // The first call only learns the size needed for the attribute list.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<std::uint8_t> list_memory(list_size);
    auto* attribute_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    bool have_list =
        InitializeProcThreadAttributeList(attribute_list, 1, 0, &list_size) &&
        UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  inherited_count * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard[0];
    startup.StartupInfo.hStdOutput = standard[1];
    startup.StartupInfo.hStdError = standard[2];
    // Without the list, CreateProcessW falls back to passing on every inheritable handle the tool
    // has open.
    startup.lpAttributeList = have_list ? attribute_list : nullptr;
    PROCESS_INFORMATION info{};
    const std::wstring directory = request.working_directory.wstring();
    // The child starts suspended, so it is in the job before it runs any code or starts children
    // of its own.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW |
                        (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL created = CreateProcessW(
        application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
        directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info);
    if (have_list) {
        DeleteProcThreadAttributeList(attribute_list);
    }
    // The child's ends are the child's alone now.
    Close_Handle(null_device);
    // Closing the tool's copies of the child's ends lets the pipes report their end once the child
    // and its children have exited.
    Close_Handle(out_write);
    Close_Handle(error_write);
    Close_Handle(life_read);
    if (!created) {
        close_all();
        return 0;
    }
    // The job is assigned before the thread resumes; if there is no job, the child still runs,
    // just outside it.
    if (impl_->job != nullptr) {
        AssignProcessToJobObject(impl_->job, info.hProcess);
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    const int pid = static_cast<int>(info.dwProcessId);
    std::lock_guard lock(impl_->mutex);
    Impl::Child& child = impl_->children[pid];
    // A reused process ID starts from a fresh entry.
    child = Impl::Child{};
    child.process = info.hProcess;
    child.lifeline = life_write;
    // The reader thread is started while the lock is held; its first delivery waits until Launch
    // returns and the lock is released.
    child.reader = std::thread([impl = impl_, pid, out_read, error_read, shown = request.shown] {
        impl->Read_Output(pid, out_read, error_read, shown);
    });
    return pid;
}

// True only for a child of this tool that has not yet been seen to exit.
bool System_Processes::Running(int pid) {
    impl_->Reap();
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->children.find(pid);
    return found != impl_->children.end() && !found->second.ended;
}

void System_Processes::End(int pid) {
    impl_->End(pid);
}

// Gives the kept tail of the child's error output, or an empty string for a process ID that is not
// tracked.
std::string System_Processes::Error_Output(int pid) {
    impl_->Reap();
    std::unique_lock lock(impl_->mutex);
    auto found = impl_->children.find(pid);
    if (found == impl_->children.end()) {
        return {};
    }
    // For a child that has exited, waits up to one second for its reader to finish, so the tail
    // includes the last output.
    if (found->second.ended) {
        impl_->output_ended.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return impl_->children[pid].output_done; });
    }
    return impl_->children[pid].error_tail;
}

// Looks for a process whose executable name matches `name` without regard to case and that runs as
// the same user as the tool. The lowest such ID that is still alive wins; -1 means no match or a
// failed lookup.
int System_Processes::Find_Process_Id(const std::string& name) {
    impl_->Reap();
    HANDLE token = nullptr;
    std::vector<std::uint8_t> me;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        me = Token_User(token);
        CloseHandle(token);
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE || me.empty()) {
        if (snapshot != INVALID_HANDLE_VALUE) {
            CloseHandle(snapshot);
        }
        return -1;
    }
    std::vector<DWORD> matches;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // ID 0 is skipped.
        if (entry.th32ProcessID != 0 && Equals_No_Case(Narrow(entry.szExeFile), name)) {
            matches.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    std::sort(matches.begin(), matches.end());
    for (DWORD pid : matches) {
        if (Process_User(pid) == me && Process_Alive(pid)) {
            return static_cast<int>(pid);
        }
    }
    return -1;
}

// Also true for processes this user may not open, as Process_Alive explains.
bool System_Processes::Exists(int pid) {
    if (pid <= 0) {
        return false;
    }
    impl_->Reap();
    return Process_Alive(static_cast<DWORD>(pid));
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
    // A child of this tool goes through End, so its entry is marked as ended as well.
    if (ours) {
        impl_->End(pid);
        return;
    }
    // Any other process is terminated if this user may, with up to 500 ms given for it to exit.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process != nullptr) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 500);
        CloseHandle(process);
    }
}

// Runs a program to its end or until the timeout and returns its combined output, of which only
// the last 64 KiB are kept. The exit code is set only when the program ended by itself.
Command_Result Run_Command(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, int timeout_ms,
                           const std::function<void()>& while_waiting) {
    constexpr std::size_t k_kept_output = 64 * 1024;
    constexpr DWORD k_wait_step_ms = 20;
    Command_Result result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) {
        return result;
    }
    HANDLE out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        CloseHandle(null_device);
        return result;
    }
    // The read end must not be inherited, or the final read loop would wait for the child's copy
    // of it to close.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    std::wstring command_line = Quote_Argument(program.wstring());
    for (const std::string& argument : arguments) {
        command_line += L" " + Quote_Argument(Widen(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device;
    startup.hStdOutput = out_write;
    // Standard output and standard error share one pipe, so their text arrives interleaved in the
    // order it was written.
    startup.hStdError = out_write;
    PROCESS_INFORMATION info{};
    const BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    CloseHandle(null_device);
    Close_Handle(out_write);
    if (!created) {
        Close_Handle(out_read);
        return result;
    }
    CloseHandle(info.hThread);
    result.started = true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    char buffer[4096];
    for (;;) {
        DWORD waiting = 0;
        // Reads only what PeekNamedPipe reports as waiting, so a read never blocks while the child
        // is still running.
        while (PeekNamedPipe(out_read, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            DWORD read = 0;
            if (!ReadFile(out_read, buffer, std::min<DWORD>(waiting, sizeof buffer), &read,
                          nullptr) ||
                read == 0) {
                break;
            }
            result.output.append(buffer, read);
            // Only the last 64 KiB are kept. For example, 70000 bytes lose their first 4464.
            if (result.output.size() > k_kept_output) {
                result.output.erase(0, result.output.size() - k_kept_output);
            }
        }
        // Waiting in 20 ms steps keeps the pipe drained and lets while_waiting run between steps.
        if (WaitForSingleObject(info.hProcess, k_wait_step_ms) != WAIT_TIMEOUT) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            TerminateProcess(info.hProcess, 1);
            WaitForSingleObject(info.hProcess, INFINITE);
            result.timed_out = true;
            break;
        }
        if (while_waiting) {
            while_waiting();
        }
    }
    // Once the child has exited, the rest of the output is read until the pipe reports its end.
    DWORD read = 0;
    while (ReadFile(out_read, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        result.output.append(buffer, read);
    }
    if (result.output.size() > k_kept_output) {
        result.output.erase(0, result.output.size() - k_kept_output);
    }
    DWORD code = 0;
    // A program that timed out keeps the default exit code, because its real code is only the
    // termination's 1.
    if (!result.timed_out && GetExitCodeProcess(info.hProcess, &code)) {
        result.exit_code = static_cast<int>(code);
    }
    CloseHandle(info.hProcess);
    Close_Handle(out_read);
    return result;
}

}  // namespace velkor
