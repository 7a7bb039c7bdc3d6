// log [NAMES...] [FORMAT] [{ class all|denial|error|success... }]: one line per query.
#pragma once

#include "chain/setup.h"
#include "plugin/log/log.h"

namespace velkor::server::log {

// Reads one log directive (the dispenser stands before its name) into `config`.
Setup_Error Parse_Log(Dispenser& tokens, Log_Config& config);

// Registers what the directive configures in the block.
Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::log
