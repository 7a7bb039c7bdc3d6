// Ending processes by executable name.
#pragma once

#include <string>

#include "platform/process.h"

namespace velkor {

// Looks `name` up and ends that process; nothing when none is found or it may not be ended.
// Callers that need certainty look the name up again afterwards.
void Kill_Process_By_Name(Process_Table& processes, const std::string& name);

}  // namespace velkor
