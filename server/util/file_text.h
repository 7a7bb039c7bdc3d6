// Reading a whole file (the configuration, the hosts file) and wording read errors.
#pragma once

#include <string>

namespace velkor::server {

// Reads `path` whole into `text`; 0, or the errno of the failure.
int Read_File_Text(const std::string& path, std::string& text);

// The operating system's text for an errno, in lower case as Go words it:
// "no such file or directory".
std::string Error_Text(int error);

}  // namespace velkor::server
