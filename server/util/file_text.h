// Reading a whole file (the configuration, the hosts file).
#pragma once

#include <string>

namespace velkor::server {

// Reads `path` whole into `text`; 0, or the errno of the failure.
int Read_File_Text(const std::string& path, std::string& text);

}  // namespace velkor::server
