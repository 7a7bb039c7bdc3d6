// hosts [FILE [ZONES...]] [{ INLINE-ENTRY; ttl SECONDS; no_reverse; reload DURATION;
// fallthrough [ZONES...] }].
#pragma once

#include "chain/setup.h"
#include "plugin/hosts/hosts.h"

namespace velkor::server::hosts {

// Reads one hosts directive (the dispenser stands before its name) into `config`; its origins
// stay empty when the line names none (the block's zones then).
Setup_Error Parse_Hosts(Dispenser& tokens, Hosts_Config& config);

// Registers what the directive configures in the block.
Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::hosts
