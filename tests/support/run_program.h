// Running a built program as a child process and collecting its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace velkor::testing {

struct Program_Run {
    int exit_code = -1;  // -1 when it could not start or ended by a signal
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (no shell), waits for it, and returns what it wrote.
Program_Run Run_Program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace velkor::testing
