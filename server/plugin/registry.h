// The directives the configuration accepts and the fixed order of the query chain.
#pragma once

#include <span>
#include <string_view>

#include "server/plugin/setup.h"

namespace velkor::server {

struct Plugin_Entry {
    std::string_view name;
    Setup_Function setup;
    bool repeatable;  // may appear several times in one server block (bind)
};

// Every directive, in the order their setups run. Those that register a handler are chained in
// this order, whatever order the configuration gives: log -> cache -> hosts -> forward.
std::span<const Plugin_Entry> Plugins();

// Null for a name the configuration does not know.
const Plugin_Entry* Find_Plugin(std::string_view name);

}  // namespace velkor::server
