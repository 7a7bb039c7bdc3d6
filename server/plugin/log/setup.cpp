// Reading log lines.
#include "plugin/log/setup.h"

#include "config/zone.h"
#include "plugin/log/format.h"
#include "plugin/log/log.h"

namespace velkor::server::log {

Setup_Error Parse_Log(Dispenser& d, Log_Config& config) {
    d.Next();
    std::vector<std::string> args = d.Remaining_Args();
    config.format = std::string(k_common_format);
    // A last argument holding a placeholder is the format; the others are names.
    if (!args.empty() && args.back().find('{') != std::string::npos) {
        config.format = args.back() == "{common}" ? std::string(k_common_format) : args.back();
        args.pop_back();
    }
    for (const std::string& name : args) {
        config.names.push_back(Normalize_Name(name));
    }
    if (config.names.empty()) {
        config.names.push_back(".");
    }
    unsigned classes = 0;
    while (d.Next_Block()) {
        if (d.Val() != "class") {
            return d.Unknown_Property();
        }
        std::vector<std::string> values = d.Remaining_Args();
        if (values.empty()) {
            return d.Arg_Err();
        }
        for (const std::string& value : values) {
            if (value == "all") {
                classes |= class_all;
            } else if (value == "success") {
                classes |= class_success;
            } else if (value == "denial") {
                classes |= class_denial;
            } else if (value == "error") {
                classes |= class_error;
            } else {
                return d.Err("invalid class '" + value + "'");
            }
        }
    }
    if (classes != 0) {
        config.classes = classes;
    }
    return std::nullopt;
}

Setup_Error Setup(Dispenser& d, Setup_Context& context) {
    Log_Config config;
    if (Setup_Error error = Parse_Log(d, config)) {
        return error;
    }
    Line_Writer& out = context.out;
    // Output nobody reads (the tool hands the server the null device unless it shows the
    // log): no handler, so queries pay nothing for lines that would be dropped.
    if (out.Discards()) {
        return std::nullopt;
    }
    context.block.handlers["log"] = [config, &out](Next next) {
        return std::make_unique<Log>(config, next, out);
    };
    return std::nullopt;
}

}  // namespace velkor::server::log
