// Waiting inside an event handler while the interface thread keeps handling window messages.
#pragma once

#include "platform/wait.h"

namespace velkor {

class Win32_Wait final : public Wait_Service {
  public:
    void Process_Events() override;
    // Returns early when the quit message comes (it stays posted for the outer loop).
    void Wait_Ms(int milliseconds) override;
};

}  // namespace velkor
