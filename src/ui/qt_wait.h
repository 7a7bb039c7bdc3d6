// Waiting inside an event handler on a nested Qt event loop.
#pragma once

#include "platform/wait.h"

namespace velkor {

class Qt_Wait final : public Wait_Service {
  public:
    void Process_Events() override;
    void Wait_Ms(int milliseconds) override;
};

}  // namespace velkor
