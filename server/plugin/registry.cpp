// The table of directives, in chain order.
#include "server/plugin/registry.h"

#include <array>

#if __has_include("server/plugin/bind/setup.h")
#include "server/plugin/bind/setup.h"
#define VELKOR_BIND_SETUP ::velkor::server::bind::Setup
#endif
#if __has_include("server/plugin/log/setup.h")
#include "server/plugin/log/setup.h"
#define VELKOR_LOG_SETUP ::velkor::server::log::Setup
#endif
#if __has_include("server/plugin/cache/setup.h")
#include "server/plugin/cache/setup.h"
#define VELKOR_CACHE_SETUP ::velkor::server::cache::Setup
#endif
#if __has_include("server/plugin/hosts/setup.h")
#include "server/plugin/hosts/setup.h"
#define VELKOR_HOSTS_SETUP ::velkor::server::hosts::Setup
#endif
#if __has_include("server/plugin/forward/setup.h")
#include "server/plugin/forward/setup.h"
#define VELKOR_FORWARD_SETUP ::velkor::server::forward::Setup
#endif
#if __has_include("server/plugin/ready/setup.h")
#include "server/plugin/ready/setup.h"
#define VELKOR_READY_SETUP ::velkor::server::ready::Setup
#endif

namespace velkor::server {

namespace {

// Stands in for a plugin whose folder is not in this build yet.
Setup_Error Not_Built(Dispenser& tokens, Setup_Context&) {
    tokens.Next();
    return tokens.Err("this plugin is not part of this build");
}

#ifndef VELKOR_BIND_SETUP
#define VELKOR_BIND_SETUP Not_Built
#endif
#ifndef VELKOR_LOG_SETUP
#define VELKOR_LOG_SETUP Not_Built
#endif
#ifndef VELKOR_CACHE_SETUP
#define VELKOR_CACHE_SETUP Not_Built
#endif
#ifndef VELKOR_HOSTS_SETUP
#define VELKOR_HOSTS_SETUP Not_Built
#endif
#ifndef VELKOR_FORWARD_SETUP
#define VELKOR_FORWARD_SETUP Not_Built
#endif
#ifndef VELKOR_READY_SETUP
#define VELKOR_READY_SETUP Not_Built
#endif

// Chain order: log, cache, hosts, forward. bind and ready configure the server, not the chain.
const std::array<Plugin_Entry, 6> plugins = {{
    {"bind", VELKOR_BIND_SETUP, true},
    {"log", VELKOR_LOG_SETUP, false},
    {"cache", VELKOR_CACHE_SETUP, false},
    {"hosts", VELKOR_HOSTS_SETUP, false},
    {"forward", VELKOR_FORWARD_SETUP, false},
    {"ready", VELKOR_READY_SETUP, false},
}};

}  // namespace

std::span<const Plugin_Entry> Plugins() { return plugins; }

const Plugin_Entry* Find_Plugin(std::string_view name) {
    for (const Plugin_Entry& entry : plugins) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace velkor::server
