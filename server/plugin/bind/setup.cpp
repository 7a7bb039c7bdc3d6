// Reading bind lines.
#include "plugin/bind/setup.h"

#include <algorithm>

#include "plugin/bind/addresses.h"

namespace velkor::server::bind {

namespace {

// Addresses for one argument: itself when an IP literal, else the interface's addresses.
std::optional<std::vector<std::string>> Resolve(const std::string& argument) {
    // An argument that parses as an IP address is never tried as an interface name.
    if (std::optional<std::string> ip = Canonical_Ip(argument)) {
        return std::vector<std::string>{*ip};
    }
    return Interface_Addresses(argument);
}

std::string Not_Valid(const std::string& argument) {
    return "not a valid IP address or interface name: \"" + argument + "\"";
}

}  // namespace

// Reads the addresses on the directive line, then an optional block in which "except" is the only
// property allowed. All exclusions are resolved before any listen address, so every except line
// applies to every argument. Listen addresses keep their first order with duplicates dropped. Any
// argument that is neither an IP literal nor a known interface fails the whole directive.
Setup_Error Parse_Bind(Dispenser& d, Bind_Config& config) {
    d.Next();
    std::vector<std::string> args = d.Remaining_Args();
    // "bind" with no arguments is an argument error.
    if (args.empty()) {
        return d.Arg_Err();
    }
    std::vector<std::string> except;
    while (d.Next_Block()) {
        if (d.Val() != "except") {
            return d.Unknown_Property();
        }
        std::vector<std::string> excluded = d.Remaining_Args();
        // An "except" line with no arguments is also an argument error.
        if (excluded.empty()) {
            return d.Arg_Err();
        }
        for (const std::string& argument : excluded) {
            std::optional<std::vector<std::string>> addresses = Resolve(argument);
            if (!addresses) {
                return Not_Valid(argument);
            }
            // Several except lines add up.
            except.insert(except.end(), addresses->begin(), addresses->end());
        }
    }
    std::vector<std::string>& listen = config.addresses;
    for (const std::string& argument : args) {
        std::optional<std::vector<std::string>> addresses = Resolve(argument);
        if (!addresses) {
            return Not_Valid(argument);
        }
        for (const std::string& address : *addresses) {
            if (std::find(except.begin(), except.end(), address) == except.end() &&
                std::find(listen.begin(), listen.end(), address) == listen.end()) {
                listen.push_back(address);
            }
        }
    }
    return std::nullopt;
}

// The block is marked as given only when parsing succeeds. It stays marked even when every address
// was excluded and the list is empty. New addresses are merged in without duplicates.
Setup_Error Setup(Dispenser& d, Setup_Context& context) {
    Bind_Config config;
    if (Setup_Error error = Parse_Bind(d, config)) {
        return error;
    }
    // Several bind lines add up.
    context.block.bind_given = true;
    std::vector<std::string>& listen = context.block.bind_addresses;
    for (const std::string& address : config.addresses) {
        if (std::find(listen.begin(), listen.end(), address) == listen.end()) {
            listen.push_back(address);
        }
    }
    return std::nullopt;
}

}  // namespace velkor::server::bind
