// Reading a forward directive: FROM, the upstreams and the options block.
#pragma once

#include "chain/setup.h"
#include "config/dispenser.h"
#include "plugin/forward/forward.h"

namespace velkor::server::forward {

// The most upstreams one forward line may name.
inline constexpr std::size_t k_max_upstreams = 15;

// Reads one forward directive (the dispenser stands before its name) into `config`.
Setup_Error Parse_Forward(Dispenser& tokens, Forward_Config& config);

// Registers the forward handler of the block.
Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::forward
