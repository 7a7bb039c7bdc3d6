// The directives the configuration accepts and the fixed order of the query chain.
#pragma once

#include <span>
#include <string_view>

#include "chain/setup.h"

namespace velkor::server {

// Every directive, in the order their setups run. Those that register a handler are chained in
// this order, whatever order the configuration gives: log -> cache -> hosts -> forward.
std::span<const Plugin_Entry> Plugins();

}  // namespace velkor::server
