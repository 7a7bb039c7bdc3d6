// cache [TTL] [ZONES...] [{ success|denial CAPACITY [TTL [MINTTL]]; servfail DURATION }].
#pragma once

#include "server/plugin/setup.h"

namespace velkor::server::cache {

Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::cache
