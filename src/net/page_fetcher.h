// Page fetching as a service, so that the modules that fetch can be handed a scripted fetcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/page_fetch.h"

namespace velkor {

// Same contract as the free functions of page_fetch.h.
class Page_Fetcher {
  public:
    virtual ~Page_Fetcher() = default;
    virtual std::string Fetch_Page(std::string& address,
                                   const std::function<void()>& process_events = {},
                                   const Fetch_Options& options = {}) = 0;
    virtual std::vector<std::uint8_t> Fetch_Bytes(std::string& address,
                                                  const Fetch_Options& options = {}) = 0;
};

// The real fetch over HTTP.
class Http_Page_Fetcher final : public Page_Fetcher {
  public:
    std::string Fetch_Page(std::string& address, const std::function<void()>& process_events = {},
                           const Fetch_Options& options = {}) override {
        return velkor::Fetch_Page(address, process_events, options);
    }
    std::vector<std::uint8_t> Fetch_Bytes(std::string& address,
                                          const Fetch_Options& options = {}) override {
        return velkor::Fetch_Bytes(address, options);
    }
};

}  // namespace velkor
