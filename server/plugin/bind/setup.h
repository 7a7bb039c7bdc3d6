// bind ADDRESS|INTERFACE... [{ except ADDRESS... }]: the addresses a server block listens on.
#pragma once

#include "server/plugin/setup.h"

namespace velkor::server::bind {

Setup_Error Setup(Dispenser& tokens, Setup_Context& context);

}  // namespace velkor::server::bind
