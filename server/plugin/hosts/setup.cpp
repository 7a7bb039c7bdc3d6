// Reading hosts lines.
#include "plugin/hosts/setup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/duration.h"
#include "config/zone.h"
#include "plugin/hosts/hosts.h"

namespace velkor::server::hosts {

namespace {
// The floor for a positive reload interval.
constexpr std::chrono::milliseconds k_min_reload{100};
}  // namespace

// The first argument is the file path, and any further ones are origins.
Setup_Error Parse_Hosts(Dispenser& d, Hosts_Config& config) {
    d.Next();
    std::vector<std::string> args = d.Remaining_Args();
    if (!args.empty()) {
        config.path = args[0];
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        config.origins.push_back(Normalize_Name(args[i]));
    }
    while (d.Next_Block()) {
        const std::string property = d.Val();
        if (property == "fallthrough") {
            config.fallthrough = true;
            for (const std::string& zone : d.Remaining_Args()) {
                config.fallthrough_zones.push_back(Normalize_Name(zone));
            }
        } else if (property == "no_reverse") {
            config.reverse = false;
        } else if (property == "ttl") {
            std::vector<std::string> values = d.Remaining_Args();
            if (values.size() != 1) {
                return d.Arg_Err();
            }
            long ttl = 0;
            const std::string& text = values[0];
            // from_chars must use the whole text and give 1 to 65535, so "30s" stops at 's' and is
            // refused.
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ttl);
            if (error != std::errc() || end != text.data() + text.size() || ttl <= 0 ||
                ttl > 65535) {
                return d.Err("ttl provided is invalid");
            }
            config.ttl = static_cast<std::uint32_t>(ttl);
        } else if (property == "reload") {
            std::vector<std::string> values = d.Remaining_Args();
            if (values.size() != 1) {
                return d.Arg_Err();
            }
            std::optional<std::chrono::nanoseconds> reload = Parse_Duration(values[0]);
            if (!reload) {
                return d.Err("invalid duration for reload '" + values[0] + "'");
            }
            if (reload->count() < 0) {
                return d.Err("invalid negative duration for reload '" + values[0] + "'");
            }
            // A check every few nanoseconds would keep a core busy: 100 ms at the least.
            config.reload = *reload > std::chrono::nanoseconds::zero()
                                ? std::max<std::chrono::nanoseconds>(*reload, k_min_reload)
                                : *reload;
        } else if (Canonical_Address(property)) {
            // An entry written in the block, in hosts file form.
            std::string line = property;
            for (const std::string& name : d.Remaining_Args()) {
                line += " " + name;
            }
            config.inline_lines.push_back(std::move(line));
        } else {
            return d.Unknown_Property();
        }
    }
    return std::nullopt;
}

// Without origins of its own, the handler answers the zones of its server block.
Setup_Error Setup(Dispenser& d, Setup_Context& context) {
    Hosts_Config config;
    if (Setup_Error error = Parse_Hosts(d, config)) {
        return error;
    }
    if (config.origins.empty()) {
        config.origins = context.block.zones;
    }
    const std::filesystem::path path = std::filesystem::path(config.path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    std::uintmax_t size = 0;
    // The size is read only for a regular file; otherwise size stays 0 and the status branches
    // below decide.
    if (!error && std::filesystem::is_regular_file(status)) {
        size = std::filesystem::file_size(path, error);
    }
    if (error) {
        // A missing file only warns: Check_File keeps the empty table until the file appears. Any
        // other access error stops setup.
        if (error == std::errc::no_such_file_or_directory) {
            context.out.Write("[WARNING] plugin/hosts: File does not exist: " + config.path);
        } else {
            return d.Err("unable to access hosts file '" + config.path + "': " + error.message());
        }
    } else if (!std::filesystem::is_regular_file(status)) {
        // A device or a FIFO would never end or block every reload.
        return d.Err("hosts file '" + config.path + "' is not a regular file");
    } else if (size > k_max_hosts_file_size) {
        return d.Err("hosts file '" + config.path + "' is larger than " +
                     std::to_string(k_max_hosts_file_size) + " bytes");
    }

    Server_Block& block = context.block;
    asio::io_context& io = context.io;
    // block is captured by reference and each Hosts keeps a reference to block.name_changes, so
    // the block must outlive every handler it builds; config is copied into each one.
    block.handlers["hosts"] = [config, &io, &block](Next next) {
        return std::make_unique<Hosts>(config, next, io, block.name_changes);
    };
    return std::nullopt;
}

}  // namespace velkor::server::hosts
