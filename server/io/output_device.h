// The output the line writer writes to: standard output or error by descriptor number.
#pragma once

#include <cstddef>

namespace velkor::server {

// Whether `fd` is open on the null device, where nothing written is ever read.
bool Is_Null_Device(int fd);

// Writes some of `size` bytes to `fd`; how many, 0 when the output is closed or fails.
std::size_t Write_Some(int fd, const char* data, std::size_t size);

}  // namespace velkor::server
