// Scripted stand-in for the page fetcher: fixed bodies per address, every request recorded.
//
//   velkor::testing::Scripted_Page_Fetcher fetcher;
//   fetcher.Serve("http://rules.test/console_rules.ini", "[velkor]\r\n#end_velkor\r\n");
//   ... the module under test fetches through `fetcher` ...
//   fetcher.Requests()   // the addresses asked for, in order
//
// An address without a body fails as an unreachable or refusing server does ("" or no
// bytes). The fetcher keeps the real fetch's contract where the modules can see it: an address
// that does not begin with "http" (any case) gets "http://" put in front, `process_events` runs
// once before each page request, and a page passes through code page 936 (Utf8_To_Local) as
// the real fetch hands it over, and a body longer than the request's limit fails. Status
// codes, redirects and gzip are the real fetch's business and are tested against a loopback
// server in tests/net. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/code_page.h"
#include "net/page_fetcher.h"
#include "text/text_rules.h"

namespace velkor::testing {

class Scripted_Page_Fetcher final : public Page_Fetcher {
  public:
    // From now on `address` answers with `body` (bytes as a server would send them).
    void Serve(const std::string& address, std::string_view body) {
        std::lock_guard lock(mutex_);
        bodies_[address].assign(body.begin(), body.end());
    }
    // From now on `address` fails.
    void Refuse(const std::string& address) {
        std::lock_guard lock(mutex_);
        bodies_.erase(address);
    }

    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t Requests_For(std::string_view address) const {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const std::string& request : requests_) {
            count += request == address ? 1 : 0;
        }
        return count;
    }

    std::string Fetch_Page(std::string& address, const std::function<void()>& process_events = {},
                           const Fetch_Options& options = {}) override {
        if (process_events) {
            process_events();
        }
        std::optional<std::vector<std::uint8_t>> body = Answer(address, options);
        if (!body) {
            return "";
        }
        return Utf8_To_Local(std::span<const std::uint8_t>(*body));
    }

    std::vector<std::uint8_t> Fetch_Bytes(std::string& address,
                                          const Fetch_Options& options = {}) override {
        return Answer(address, options).value_or(std::vector<std::uint8_t>{});
    }

    // The limit named by the last request.
    std::size_t Last_Body_Limit() const {
        std::lock_guard lock(mutex_);
        return last_body_limit_;
    }

  private:
    std::optional<std::vector<std::uint8_t>> Answer(std::string& address,
                                                    const Fetch_Options& options) {
        if (!Starts_With_No_Case(address, "http")) {
            address.insert(0, "http://");
        }
        std::lock_guard lock(mutex_);
        requests_.push_back(address);
        last_body_limit_ = options.body_limit;
        auto found = bodies_.find(address);
        if (found == bodies_.end() || found->second.size() > options.body_limit) {
            return std::nullopt;
        }
        return found->second;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::uint8_t>> bodies_;
    std::vector<std::string> requests_;
    std::size_t last_body_limit_ = 0;
};

}  // namespace velkor::testing
