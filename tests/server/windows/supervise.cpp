// The Windows supervisor's launch of the DNS server, as a program for windows_server_test:
//   supervise <server program> <arguments>...
// starts the server through the platform's launcher (its job object and the standard-input
// lifeline, output shown), prints "pid N" and the server's output, and waits until it is
// killed.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: supervise PROGRAM [ARGUMENTS...]\n";
        return 2;
    }
    velkor::System_Processes processes;
    std::mutex mutex;
    processes.Set_Output_Sink([&](std::string_view bytes) {
        std::lock_guard lock(mutex);
        std::cout << bytes << std::flush;
    });
    velkor::Launch_Request request;
    request.application = argv[1];
    request.working_directory = std::filesystem::current_path();
    request.arguments.assign(argv + 2, argv + argc);
    request.shown = true;
    request.lifeline_variable = "VELKOR_DNS_LIFELINE";
    const int pid = processes.Launch(request);
    {
        std::lock_guard lock(mutex);
        std::cout << "pid " << pid << std::endl;
    }
    if (pid == 0) {
        return 1;
    }
    while (processes.Running(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::cerr << processes.Error_Output(pid);
    return 1;
}
