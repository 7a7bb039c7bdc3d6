// Processes: launching the DNS server program, the process table it is found and ended
// through, and short commands run to their end (the user's service manager).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct Launch_Request {
    std::filesystem::path application;        // the program file
    std::filesystem::path working_directory;  // the child starts there
    std::vector<std::string> arguments;       // after the program name
    // Hidden: the standard output is discarded. Shown: the output (standard output and error,
    // as they come) goes to the output sink. Either way the last of the standard error is kept
    // (Error_Output).
    bool shown = false;
    // When set, the child's standard input is a pipe whose other end only this tool holds, and
    // this environment variable is set to the lifeline's value of the server contract
    // (contract/server_contract.h): a child that honours it ends as soon as the tool ends, even
    // when the parent-death signal is lost (a program file with capabilities).
    std::string lifeline_variable;
};

// Receives a shown child's output in pieces as it is written, on a reading thread of the
// launcher. It must return quickly and must not block on the window: a child whose output is
// not read stops when its pipe is full.
using Output_Sink = std::function<void(std::string_view bytes)>;

class Process_Launcher {
  public:
    virtual ~Process_Launcher() = default;
    // Starts the program with the tool's environment, no inherited descriptors but the three
    // standard ones, and ends it when the tool itself dies. The process ID, or 0 when the
    // process cannot be created (a missing or non-executable file included).
    virtual int Launch(const Launch_Request& request) = 0;
    // Where the output of shown children goes; empty drops it.
    virtual void Set_Output_Sink(Output_Sink sink) = 0;
    // Whether `pid` is a child launched here that is still running (ended children are
    // waited for, so their IDs are never confused with a later process's).
    virtual bool Running(int pid) = 0;
    // Ends a child launched here at once and waits for it; nothing for any other ID. Works
    // whether or not the process table can read the child.
    virtual void End(int pid) = 0;
    // The last of what child `pid` wrote on its standard error (at most a few kilobytes);
    // once the child has ended, all of it up to its end. "" for an unknown ID.
    virtual std::string Error_Output(int pid) = 0;
};

// What a command run to its end did.
struct Command_Result {
    bool started = false;    // false: the program could not be run (missing, not executable)
    bool timed_out = false;  // it was ended at the time limit
    int exit_code = -1;      // its exit status; -1 when it did not exit by itself
    std::string output;      // its standard output and error as they came (the last 64 KiB)
};

// Runs `program` (a full path: no search along PATH, no shell) with `arguments`, its standard
// input empty, and waits for its end, calling `while_waiting` (may be empty) every 20 ms or so
// meanwhile; a program still running after `timeout_ms` is ended.
Command_Result Run_Command(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, int timeout_ms,
                           const std::function<void()>& while_waiting = {});

class Process_Table {
  public:
    virtual ~Process_Table() = default;
    // The ID of the first process of this user, in ascending ID order, whose program file name
    // (without its directory, as its command line shows it) equals `name` ignoring ASCII case;
    // -1 when none. Other users' processes are never found. Ended processes that have not been
    // waited for are not counted.
    virtual int Find_Process_Id(const std::string& name) = 0;
    // Whether a process with this ID is running (an ended one not yet waited for is not).
    virtual bool Exists(int pid) = 0;
    // Ends the process at once; nothing happens when it is gone or may not be ended.
    virtual void Terminate(int pid) = 0;
};

}  // namespace velkor

namespace velkor {

// The machine's processes, through fork and exec and /proc. The children it launches are
// waited for as soon as they end, so an ended child is never found or counted as running.
class System_Processes final : public Process_Launcher, public Process_Table {
  public:
    System_Processes();
    ~System_Processes() override;
    System_Processes(const System_Processes&) = delete;
    System_Processes& operator=(const System_Processes&) = delete;

    int Launch(const Launch_Request& request) override;
    void Set_Output_Sink(Output_Sink sink) override;
    bool Running(int pid) override;
    void End(int pid) override;
    std::string Error_Output(int pid) override;
    int Find_Process_Id(const std::string& name) override;
    bool Exists(int pid) override;
    void Terminate(int pid) override;

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace velkor
