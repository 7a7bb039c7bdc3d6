// bind ADDRESS|INTERFACE... [{ except ADDRESS... }]: the addresses a server block listens on.
#pragma once

#include "chain/setup.h"

#include <string>
#include <vector>

namespace velkor::server::bind {

struct Bind_Config {
    // IP texts in order, each once, those under "except" left out.
    std::vector<std::string> addresses;
};

// Reads one bind directive (the dispenser stands before its name), resolving interface names.
Setup_Error Parse_Bind(Dispenser& tokens, Bind_Config& config);

// Registers what the directive configures in the block.
Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::bind
