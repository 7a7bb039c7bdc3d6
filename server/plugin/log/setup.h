// log [NAMES...] [FORMAT] [{ class all|denial|error|success... }]: one line per query.
#pragma once

#include "server/plugin/setup.h"

namespace velkor::server::log {

Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::log
