// ready [ADDRESS:PORT]: the readiness page, "/ready" over HTTP (default ":8181").
#pragma once

#include "server/plugin/setup.h"

namespace velkor::server::ready {

Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::ready
