// dnsmasq as a child of the test: an upstream resolver, or a program holding port 53.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velkor::testing {

class Dnsmasq {
  public:
    // Starts dnsmasq with `options` added to a configuration that reads no system files and
    // stays in the foreground as root; waits until it accepts TCP on `probe_address`:53.
    Dnsmasq(const std::vector<std::string>& options, const std::string& probe_address);
    ~Dnsmasq();
    Dnsmasq(const Dnsmasq&) = delete;
    Dnsmasq& operator=(const Dnsmasq&) = delete;

    bool running() const { return running_; }
    pid_t pid() const { return pid_; }

    static bool Installed();

  private:
    pid_t pid_ = -1;
    bool running_ = false;
};

}  // namespace velkor::testing
