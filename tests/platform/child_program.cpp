// A small program the Windows process tests launch, in place of the shell and sleep(1) the
// Linux tests use:
//   child_program report               prints its working directory and the lifeline variable,
//                                      writes "to-stderr" on its standard error
//   child_program sleep <ms>           sleeps
//   child_program until-stdin-ends     reads its standard input until it ends
//   child_program launch <program>     launches <program> ("sleep 60000") through the platform's
//                                      launcher, prints its process ID and sleeps
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "platform/process.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "report") {
        const char* lifeline = std::getenv("VELKOR_TEST_LIFELINE");
        std::cout << std::filesystem::current_path().string() << "\n"
                  << (lifeline != nullptr ? lifeline : "-") << std::endl;
        std::cerr << "to-stderr" << std::endl;
        return 0;
    }
    if (command == "sleep" && argc > 2) {
        int ms = 0;
        std::from_chars(argv[2], argv[2] + std::char_traits<char>::length(argv[2]), ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    if (command == "until-stdin-ends") {
        while (std::fgetc(stdin) != EOF) {
        }
        return 0;
    }
    if (command == "launch" && argc > 2) {
        velkor::System_Processes processes;
        const int pid = processes.Launch({argv[2],
                                          std::filesystem::current_path(),
                                          {"sleep", "60000"},
                                          false,
                                          "VELKOR_TEST_LIFELINE"});
        std::cout << pid << std::endl;
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    return 2;
}
