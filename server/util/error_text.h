// The operating system's text for an error number, worded as in messages: lower-case first
// letter ("no such file or directory").
#pragma once

#include <string>

namespace velkor::server {

std::string Error_Text(int error);

}  // namespace velkor::server
