// Processes: launching the DNS server program, and the process table it is found and ended
// through.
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
    // Hidden: the output is discarded. Shown: the output (standard output and error, as they
    // come) goes to the output sink.
    bool shown = false;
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
};

class Process_Table {
  public:
    virtual ~Process_Table() = default;
    // The ID of the first process, in ascending ID order, whose executable file name (without
    // its directory) equals `name` ignoring ASCII case; -1 when none. Ended processes that
    // have not been waited for are not counted.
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
    int Find_Process_Id(const std::string& name) override;
    bool Exists(int pid) override;
    void Terminate(int pid) override;

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace velkor
