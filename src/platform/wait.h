// Waiting inside an event handler while window events keep being processed.
#pragma once

namespace velkor {

class Wait_Service {
  public:
    virtual ~Wait_Service() = default;
    // Processes pending window events once and returns.
    virtual void Process_Events() = 0;
    // Returns after about `milliseconds`, processing window events meanwhile.
    virtual void Wait_Ms(int milliseconds) = 0;
};

}  // namespace velkor
