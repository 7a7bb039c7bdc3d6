// Socket error texts and the listen remedy on Linux: the bind capability for ports below 1024.
#include "io/listen_remedy.h"

#include <unistd.h>

#include <cerrno>

#include "contract/server_contract.h"
#include "util/error_text.h"

namespace velkor::server {

namespace {

std::string Program_Path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "Velkor_Consoles_DNS.coredns";
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string Socket_Error_Text(const std::error_code& error) {
    return Error_Text(error.value());
}

std::string Listen_Remedy(const std::error_code& error) {
    if (error.value() != EACCES && error.value() != EPERM) {
        return {};
    }
    return Bind_Privilege_Remedy(Program_Path());
}

}  // namespace velkor::server
