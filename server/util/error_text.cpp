// Error numbers as message text.
#include "util/error_text.h"

#include <cstring>

#include "util/ascii.h"

namespace velkor::server {

std::string Error_Text(int error) {
    return Lower_First_Ascii(std::strerror(error));
}

}  // namespace velkor::server
