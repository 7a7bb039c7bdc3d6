// Opening web addresses with the desktop's default handler.
#pragma once

#include "platform/open_address.h"

namespace velkor {

class Qt_Address_Opener final : public Address_Opener {
  public:
    bool Open(const std::string& address) override;
};

}  // namespace velkor
