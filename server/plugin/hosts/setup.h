// hosts [FILE [ZONES...]] [{ INLINE-ENTRY; ttl SECONDS; no_reverse; reload DURATION;
// fallthrough [ZONES...] }].
#pragma once

#include "server/plugin/setup.h"

namespace velkor::server::hosts {

Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::hosts
