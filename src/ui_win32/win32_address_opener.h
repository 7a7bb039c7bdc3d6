// Opening a web page with the user's default browser (ShellExecuteW with the "open" verb).
#pragma once

#include <optional>
#include <string>

#include "platform/open_address.h"

namespace velkor {

class Win32_Address_Opener final : public Address_Opener {
  public:
    bool Open(const std::string& address) override;
};

// The address as handed to the browser: only http and https addresses, every character outside
// those an address may hold (spaces, quotes, non-ASCII) percent-encoded, so the address stays
// one argument of the browser's command line. None for another scheme, no host, or a control
// character.
std::optional<std::wstring> Web_Address_For_Opening(const std::string& address);

}  // namespace velkor
