// The tie between the server and the program that started it: when that program asks for it
// (an environment variable naming standard input as the lifeline), the server ends as soon as
// the other end of its standard input closes, however that program ended.
#pragma once

namespace velkor::server {

// Starts watching standard input on a thread of its own when the lifeline variable of the
// contract (contract/server_contract.h) asks for it; returns whether it did. On end of file or
// a hang-up the process exits at once with status 0.
bool Watch_Lifeline();

}  // namespace velkor::server
