// The tie between the server and the program that started it: when that program asks for it
// (an environment variable naming standard input as the lifeline), the server ends as soon as
// the other end of its standard input closes, however that program ended.
#pragma once

namespace velkor::server {

// The environment variable; the value "stdin" turns the lifeline on.
inline constexpr const char* k_lifeline_variable = "VELKOR_DNS_LIFELINE";

// Starts watching standard input on a thread of its own when the variable asks for it;
// returns whether it did. On end of file or a hang-up the process exits at once with status 0.
bool Watch_Lifeline();

}  // namespace velkor::server
