// ready [ADDRESS:PORT]: the readiness page, "/ready" over HTTP (default ":8181").
#pragma once

#include <string>

#include "chain/setup.h"

namespace velkor::server::ready {

struct Ready_Config {
    std::string address = ":8181";  // as written: "127.0.0.1:8181", ":8181", "[::1]:8181"
};

// Reads one ready directive (the dispenser stands before its name) into `config`.
Setup_Error Parse_Ready(Dispenser& tokens, Ready_Config& config);

// Adds the page as a service of the server (one page per address, whatever the number of
// blocks naming it).
Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::ready
