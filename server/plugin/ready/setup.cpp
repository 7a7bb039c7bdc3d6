// Reading the ready line.
#include "plugin/ready/setup.h"

#include "plugin/ready/ready_server.h"

namespace velkor::server::ready {

// The address is checked here, so a malformed one fails while the configuration is read, before
// Open ever runs. A second argument, or any property inside a block, is rejected.
Setup_Error Parse_Ready(Dispenser& d, Ready_Config& config) {
    d.Next();
    std::vector<std::string> args = d.Remaining_Args();
    if (args.size() > 1) {
        return d.Arg_Err();
    }
    if (!args.empty()) {
        config.address = args[0];
    }
    if (!Parse_Listen_Address(config.address)) {
        return d.Err("invalid address for ready: '" + config.address + "'");
    }
    if (d.Next_Block()) {
        return d.Unknown_Property();
    }
    return std::nullopt;
}

Setup_Error Setup(Dispenser& d, Setup_Context& context) {
    Ready_Config config;
    if (Setup_Error error = Parse_Ready(d, config)) {
        return error;
    }
    // The service is registered under a name that includes the address text, with the address
    // passed as written.
    context.services.Add(
        "ready " + config.address, "ready",
        std::make_shared<Ready_Server>(context.io, context.status, config.address));
    return std::nullopt;
}

}  // namespace velkor::server::ready
