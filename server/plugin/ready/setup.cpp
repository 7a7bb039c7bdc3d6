// Reading the ready line.
#include "server/plugin/ready/setup.h"

#include "server/plugin/ready/ready_server.h"

namespace velkor::server::ready {

Setup_Error Setup(Dispenser& d, Setup_Context& context) {
    d.Next();
    std::vector<std::string> args = d.Remaining_Args();
    if (args.size() > 1) {
        return d.Arg_Err();
    }
    std::string address = args.empty() ? ":8181" : args[0];
    if (!Parse_Listen_Address(address)) {
        return d.Err("invalid address for ready: '" + address + "'");
    }
    if (d.Next_Block()) {
        return d.Unknown_Property();
    }
    context.block.ready_address = address;
    return std::nullopt;
}

}  // namespace velkor::server::ready
