// Reading a whole file (the configuration, the hosts file).
#pragma once

#include <cstddef>
#include <string>

namespace velkor::server {

// Reads `path` whole into `text`. Empty on success, else why not, in lower case: the
// operating system's text ("no such file or directory"), "not a regular file" (a device, a
// FIFO or a directory: never opened in a way that could block), or "larger than N bytes".
std::string Read_File_Text(const std::string& path, std::string& text, std::size_t max_size);

}  // namespace velkor::server
