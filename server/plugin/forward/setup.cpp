// Parsing of "forward FROM TO... { options }".
#include "plugin/forward/setup.h"

#include <charconv>

#include "config/duration.h"
#include "config/zone.h"

namespace velkor::server::forward {
namespace {

// The one argument of the option the dispenser stands on.
Setup_Error One_Arg(Dispenser& d, std::string& value) {
    // Exactly one argument is accepted; none, or two or more, gives the dispenser's argument error
    // and leaves `value` untouched.
    std::vector<std::string> args = d.Remaining_Args();
    if (args.size() != 1) {
        return d.Arg_Err();
    }
    value = args.front();
    return std::nullopt;
}

// Used by the flag options; any argument after the flag name is an argument error.
Setup_Error No_Args(Dispenser& d) {
    if (!d.Remaining_Args().empty()) {
        return d.Arg_Err();
    }
    return std::nullopt;
}

Setup_Error Read_Count(Dispenser& d, const std::string& option, int& value) {
    std::string text;
    if (auto error = One_Arg(d, text)) {
        return error;
    }
    long number = 0;
    // from_chars takes an optional minus sign but no plus sign or spaces, so "-3" reaches the sign
    // check below, while "+3", "3x" and "" fail here. Values above one billion get the same
    // message, which keeps the cast to int in range.
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failure != std::errc() || end != text.data() + text.size() || number > 1'000'000'000) {
        return d.Err(option + " needs a whole number: '" + text + "'");
    }
    if (number < 0) {
        return d.Err(option + " can't be negative: " + text);
    }
    value = static_cast<int>(number);
    return std::nullopt;
}

Setup_Error Read_Duration(Dispenser& d, const std::string& option,
                          std::chrono::milliseconds& value) {
    std::string text;
    if (auto error = One_Arg(d, text)) {
        return error;
    }
    // The duration is parsed as nanoseconds; rounding up below keeps 0s at 0 ms and turns 1µs into
    // 1 ms.
    std::optional<std::chrono::nanoseconds> duration = Parse_Duration(text);
    if (!duration) {
        return d.Err(option + " needs a duration such as 500ms or 10s: '" + text + "'");
    }
    if (duration->count() < 0) {
        return d.Err(option + " can't be negative: " + text);
    }
    // Sub-millisecond durations round up, so that a tiny one never means "off".
    value = std::chrono::ceil<std::chrono::milliseconds>(*duration);
    return std::nullopt;
}

}  // namespace

Setup_Error Parse_Forward(Dispenser& d, Forward_Config& config) {
    d.Next();
    std::vector<std::string> args = d.Remaining_Args();
    // At least FROM and one TO are required; a directive with only FROM is an argument error.
    if (args.size() < 2) {
        return d.Arg_Err();
    }
    config.from = Normalize_Name(args.front());
    // The count is checked before any target is parsed, so sixteen TOs are refused even when each
    // one is well formed.
    if (args.size() - 1 > k_max_upstreams) {
        return "more than " + std::to_string(k_max_upstreams) +
               " TOs configured: " + std::to_string(args.size() - 1);
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::optional<Upstream_Target> target = Parse_Target(args[i]);
        if (!target) {
            // The first bad TO ends parsing; targets already pushed stay in `config`.
            return "not an IP address or file: \"" + args[i] + "\"";
        }
        config.targets.push_back(*target);
    }

    // Each pass handles one line inside the braces. An option given twice is assigned again, so
    // the last one wins.
    while (d.Next_Block()) {
        const std::string option = d.Val();
        Setup_Error error;
        if (option == "tls_servername") {
            error = One_Arg(d, config.tls_servername);
        } else if (option == "policy") {
            std::string name;
            error = One_Arg(d, name);
            if (!error) {
                if (name == "random") {
                    config.policy = Policy::Random;
                } else if (name == "round_robin") {
                    config.policy = Policy::Round_Robin;
                } else if (name == "sequential") {
                    config.policy = Policy::Sequential;
                } else {
                    error = d.Err("unknown policy '" + name + "'");
                }
            }
        } else if (option == "max_fails") {
            error = Read_Count(d, option, config.upstream.max_fails);
        } else if (option == "health_check") {
            error = Read_Duration(d, option, config.upstream.health_interval);
        } else if (option == "expire") {
            error = Read_Duration(d, option, config.upstream.expire);
        } else if (option == "force_tcp") {
            error = No_Args(d);
            config.upstream.force_tcp = true;
        } else if (option == "prefer_udp") {
            error = No_Args(d);
            config.prefer_udp = true;
        } else if (option == "max_concurrent") {
            error = Read_Count(d, option, config.max_concurrent);
        } else {
            // An unrecognised option ends parsing at once, before later lines are read.
            return d.Unknown_Property();
        }
        if (error) {
            return error;
        }
    }
    return std::nullopt;
}

Setup_Error Setup(Dispenser& tokens, Setup_Context& context) {
    Forward_Config config;
    if (Setup_Error error = Parse_Forward(tokens, config)) {
        return error;
    }
    asio::io_context* io = &context.io;
    // The config is captured by value, so the factory does not depend on this local. The
    // io_context is captured by pointer and dereferenced each time a Forward is built.
    context.block.handlers["forward"] = [config, io](Next next) {
        return std::make_unique<Forward>(config, *io, next);
    };
    return std::nullopt;
}

}  // namespace velkor::server::forward
