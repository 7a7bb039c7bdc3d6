// Opening a web address with the user's default handler (the browser).
#pragma once

#include <string>

namespace velkor {

class Address_Opener {
  public:
    virtual ~Address_Opener() = default;
    // Hands the address to the default handler; false when no handler took it. Never runs a
    // shell: the address cannot become a command.
    virtual bool Open(const std::string& address) = 0;
};

}  // namespace velkor
