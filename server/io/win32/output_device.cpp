// The output device on Windows: the standard handles; NUL is a character device that is not a
// console.
#include "io/output_device.h"

#include <windows.h>

namespace velkor::server {

namespace {

HANDLE Handle_Of(int fd) {
    return GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

}  // namespace

bool Is_Null_Device(int fd) {
    HANDLE handle = Handle_Of(fd);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return true;  // no output at all: nothing written would be read
    }
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && !GetConsoleMode(handle, &mode);
}

std::size_t Write_Some(int fd, const char* data, std::size_t size) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
    if (!WriteFile(Handle_Of(fd), data, piece, &written, nullptr)) {
        return 0;
    }
    return written;
}

}  // namespace velkor::server
