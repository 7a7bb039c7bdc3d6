// Reading the configuration file named on the command line.
#pragma once

#include <string>

namespace velkor::server {

// Reads `path` whole into `text`; 0, or the errno of the failure.
int Read_Config_File(const std::string& path, std::string& text);

// The operating system's text for an errno, in lower case as Go words it:
// "no such file or directory".
std::string Error_Text(int error);

}  // namespace velkor::server
