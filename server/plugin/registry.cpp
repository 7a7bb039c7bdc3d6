// The table of directives, in setup and chain order.
#include "plugin/registry.h"

#include <array>

#include "plugin/bind/setup.h"
#include "plugin/cache/setup.h"
#include "plugin/forward/setup.h"
#include "plugin/hosts/setup.h"
#include "plugin/log/setup.h"
#include "plugin/ready/setup.h"

namespace velkor::server {

namespace {

// Setups run in this order; handlers chain in it: log, cache, hosts, forward. bind and ready
// configure the server, not the chain.
const std::array<Plugin_Entry, 6> k_plugins = {{
    {"bind", bind::Setup, true},
    {"ready", ready::Setup, false},
    {"log", log::Setup, false},
    {"cache", cache::Setup, false},
    {"hosts", hosts::Setup, false},
    {"forward", forward::Setup, false},
}};

}  // namespace

std::span<const Plugin_Entry> Plugins() {
    return k_plugins;
}

}  // namespace velkor::server
