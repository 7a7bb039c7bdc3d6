// cache [TTL] [ZONES...] [{ success|denial CAPACITY [TTL [MINTTL]]; servfail DURATION }].
#pragma once

#include "chain/setup.h"
#include "plugin/cache/cache.h"

namespace velkor::server::cache {

// Reads one cache directive (the dispenser stands before its name) into `config`; its zones
// stay empty when the line names none (the block's zones then).
Setup_Error Parse_Cache(Dispenser& tokens, Cache_Config& config);

// Registers what the directive configures in the block.
Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::cache
