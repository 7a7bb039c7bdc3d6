// The IDs of the processes this one can see, from /proc.
#pragma once

#include <vector>

namespace velkor {

// Ascending; empty when /proc cannot be read.
std::vector<int> Process_Ids();

}  // namespace velkor
