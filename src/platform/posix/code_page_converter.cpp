// Character set conversion with glibc's iconv.
#include "platform/code_page_converter.h"

#include <iconv.h>

#include <cerrno>

namespace velkor {

namespace {
// iconv_open reports failure by returning (iconv_t)-1, so the handle is compared against this
// value to tell whether it can be used.
iconv_t Invalid() {
    return reinterpret_cast<iconv_t>(-1);
}
}  // namespace

Code_Page_Converter::Code_Page_Converter(const char* to, const char* from)
    : handle_(iconv_open(to, from)) {}

Code_Page_Converter::~Code_Page_Converter() {
    if (ok()) {
        iconv_close(static_cast<iconv_t>(handle_));
    }
}

bool Code_Page_Converter::ok() const {
    return handle_ != Invalid();
}

// Returns the number of input bytes consumed, so a caller can compare it with size to spot a stop
// on invalid or incomplete input; converted text up to that point is still appended to out.
std::size_t Code_Page_Converter::Convert(const char* data, std::size_t size, std::string& out) {
    if (!ok()) {
        return 0;
    }
    iconv_t handle = static_cast<iconv_t>(handle_);
    char* in = const_cast<char*>(data);  // iconv's signature is not const-correct
    std::size_t in_left = size;
    while (in_left > 0) {
        char buffer[1024];
        char* next = buffer;
        std::size_t out_left = sizeof buffer;
        // E2BIG only means the 1024-byte buffer filled up: the loop appends what was produced and
        // calls again, so output of any length is built in 1024-byte steps.
        const std::size_t result = iconv(handle, &in, &in_left, &next, &out_left);
        // errno is saved before append, which can allocate and so change errno.
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
            // Resets the conversion state so the next Convert starts cleanly after an error.
            iconv(handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            break;
        }
    }
    return size - in_left;
}

}  // namespace velkor
