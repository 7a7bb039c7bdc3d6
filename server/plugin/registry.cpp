// The table of directives, in setup and chain order.
#include "server/plugin/registry.h"

#include <array>

#include "server/plugin/bind/setup.h"
#include "server/plugin/cache/setup.h"
#include "server/plugin/forward/setup.h"
#include "server/plugin/hosts/setup.h"
#include "server/plugin/log/setup.h"
#include "server/plugin/ready/setup.h"

namespace velkor::server {

namespace {

// Setups run in this order; handlers chain in it: log, cache, hosts, forward. bind and ready
// configure the server, not the chain.
const std::array<Plugin_Entry, 6> plugins = {{
    {"bind", bind::Setup, true},
    {"ready", ready::Setup, false},
    {"log", log::Setup, false},
    {"cache", cache::Setup, false},
    {"hosts", hosts::Setup, false},
    {"forward", forward::Setup, false},
}};

}  // namespace

std::span<const Plugin_Entry> Plugins() {
    return plugins;
}

const Plugin_Entry* Find_Plugin(std::string_view name) {
    for (const Plugin_Entry& entry : plugins) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace velkor::server
