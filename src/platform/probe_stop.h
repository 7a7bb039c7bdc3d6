// A signal that any thread raises once to end the waits of the probes given it at once.
#pragma once

#include <atomic>
#include <memory>

namespace velkor {

class Probe_Stop {
  public:
    Probe_Stop();
    ~Probe_Stop();
    Probe_Stop(const Probe_Stop&) = delete;
    Probe_Stop& operator=(const Probe_Stop&) = delete;

    // Any thread; raising again does nothing.
    void Raise();
    bool Raised() const { return raised_.load(); }
    // Waits up to `wait_ms` milliseconds for the signal; true once it is raised.
    bool Wait_Ms(int wait_ms) const;

    // The system's side of the signal, for the platform's own waits.
    struct System;
    const System& Waitable() const { return *system_; }

  private:
    std::atomic<bool> raised_{false};
    std::unique_ptr<System> system_;
};

}  // namespace velkor
