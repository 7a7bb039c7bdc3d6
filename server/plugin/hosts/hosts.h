// The hosts handler: answers A, AAAA and PTR from a hosts file (kept fresh by a timed check
// and a file watch) and from inline entries.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chain/handler.h"
#include "chain/setup.h"
#include "io/file_watch.h"
#include "plugin/hosts/hosts_file.h"
#include "plugin/hosts/hosts_table.h"

namespace velkor::server::hosts {

// The largest hosts file read; a larger one is refused like a file that is not there.
inline constexpr std::size_t k_max_hosts_file_size = 16 * 1024 * 1024;

struct Hosts_Config {
    std::string path = "/etc/hosts";
    std::vector<std::string> origins;  // zones answered (normalised)
    std::vector<std::string> inline_lines;
    std::uint32_t ttl = 3600;
    bool reverse = true;                                        // answer PTR queries
    std::chrono::nanoseconds reload = std::chrono::seconds(5);  // 0: never re-read
    bool fallthrough = false;
    std::vector<std::string> fallthrough_zones;  // empty: every zone
};

class Hosts final : public Handler {
  public:
    // `changes` hears which names changed at each reload (the cache drops them).
    Hosts(Hosts_Config config, Next next, asio::io_context& io, const Name_Changes& changes);
    ~Hosts() override;
    std::string_view Name() const override { return "hosts"; }
    void Serve(const Request_Ptr& request, Reply_Handler done) override;
    void Start() override;
    void Stop() override;

    // Re-reads the file when its signature changed (on the strand in service; direct in tests).
    void Check_File();

  private:
    void Arm_Timer();
    std::shared_ptr<const Hosts_Table> Table() const;
    bool Fall_Through(const std::string& name) const;

    Hosts_Config config_;
    Next next_;
    const Name_Changes& changes_;
    Hosts_Table inline_table_;

    mutable std::mutex mutex_;
    std::shared_ptr<const Hosts_Table> table_;
    std::optional<File_Signature> signature_;

    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer timer_;
    std::shared_ptr<File_Watch> watch_;
    std::shared_ptr<bool> alive_;
};

}  // namespace velkor::server::hosts
