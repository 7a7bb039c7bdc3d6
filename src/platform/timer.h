// A repeating timer of the window, driven by the event loop.
#pragma once

namespace velkor {

class Timer {
  public:
    virtual ~Timer() = default;
    // Ticks every `milliseconds` from now on; 0 stops the timer.
    virtual void Set_Period_Ms(int milliseconds) = 0;
    // The period in force, 0 while stopped.
    virtual int Period_Ms() const = 0;
};

}  // namespace velkor
