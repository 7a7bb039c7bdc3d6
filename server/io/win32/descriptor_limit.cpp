// Descriptor limits on Windows: sockets and handles have no per-process soft limit there, so
// the figure the connection caps are made from is a fixed one.
#include "io/descriptor_limit.h"

namespace velkor::server {

namespace {
// As many connections and upstream sockets as a busy home DNS server ever needs at once.
constexpr std::size_t k_handle_budget = 16384;
}  // namespace

std::size_t Raise_Descriptor_Limit() {
    return k_handle_budget;
}

std::size_t Descriptor_Limit() {
    return k_handle_budget;
}

}  // namespace velkor::server
