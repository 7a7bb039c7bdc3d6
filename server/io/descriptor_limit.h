// The process's limit of open descriptors.
#pragma once

#include <cstddef>

namespace velkor::server {

// Raises the soft limit of open descriptors to the hard one; the soft limit in force after.
std::size_t Raise_Descriptor_Limit();

// The soft limit of open descriptors now.
std::size_t Descriptor_Limit();

}  // namespace velkor::server
