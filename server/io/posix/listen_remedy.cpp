// Socket error texts and the listen remedy on Linux: the bind capability for ports below 1024.
#include "io/listen_remedy.h"

#include <unistd.h>

#include <cerrno>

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
    return "ports below 1024 need root or the CAP_NET_BIND_SERVICE capability: "
           "sudo setcap 'cap_net_bind_service=+ep' " +
           Program_Path() +
           "; where its file system cannot hold capabilities: "
           "sudo sysctl -w net.ipv4.ip_unprivileged_port_start=53";
}

}  // namespace velkor::server
