// The DNS server program serving a run directory's Hosts_File on a 127.11 address, with a stub
// upstream resolver on another, queried with dig: what a console sees after each change.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "dns/server_config.h"
#include "dns_stub/dns_stub.h"
#include "server/support/server_process.h"
#include "support/await.h"
#include "support/free_port.h"
#include "support/run_program.h"
#include "text/text_rules.h"

namespace velkor::testing {

// bind9-dnsutils installs it here.
inline constexpr const char* k_dig = "/usr/bin/dig";

class Served_Rules {
  public:
    // Serves `run_directory`'s Hosts_File on `address`; every other name goes to a stub on
    // `upstream_address` that answers `upstream_record`.
    Served_Rules(const std::filesystem::path& run_directory, const std::string& address,
                 const std::string& upstream_address, const std::string& upstream_record)
        : address_(address),
          port_(Free_Dns_Port(address)),
          upstream_(Dns_Stub_Options{.address = upstream_address}) {
        upstream_.add_record(upstream_record);
        // The configuration the tool writes, on free ports.
        const std::string config = Replace_All(
            Server_Config_Text(address, upstream_.endpoint(), Free_Dns_Port("127.0.0.1")), ".:53 {",
            ".:" + std::to_string(port_) + " {");
        server_ = server_testing::Start_With_Config(run_directory, config);
        ready_ = server_->Wait_Stdout(" on " + address);
    }

    std::string error() const {
        if (!upstream_.error().empty()) {
            return "upstream: " + upstream_.error();
        }
        return ready_ ? std::string() : "server did not start: " + server_->Stderr();
    }

    // dig's short answer for an A query, without the line end ("" for no answer).
    std::string Dig(const std::string& name) const {
        const Program_Run run = Run_Program(k_dig, {"@" + address_, "-p", std::to_string(port_),
                                                    "+short", "+time=1", "+tries=1", name, "A"});
        std::string answer = run.out;
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
            answer.pop_back();
        }
        return answer;
    }

    // Asks until dig answers `expected`; false when `timeout` passes first.
    bool Eventually(const std::string& name, const std::string& expected,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return Await([&] { return Dig(name) == expected; }, timeout);
    }

    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }

  private:
    std::string address_;
    std::uint16_t port_;
    Dns_Stub upstream_;
    std::unique_ptr<server_testing::Server_Process> server_;
    bool ready_ = false;
};

}  // namespace velkor::testing
