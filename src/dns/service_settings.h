// The Settings_File keys the DNS service reads and writes, behind a small interface.
#pragma once

#include <string>

namespace velkor {

inline constexpr const char* k_debug_key = "DEBUG";
inline constexpr const char* k_listen_ip_key = "Listen_IP";
// The text of the listen address picked, beside its position: after a change of the network
// the same position may be another address.
inline constexpr const char* k_listen_ip_address_key = "Listen_IP_Address";
inline constexpr const char* k_upstream_dns_key = "UpStream_DNS";

class Service_Settings {
  public:
    virtual ~Service_Settings() = default;
    // The value of `key`, or `default_value` when it is missing.
    virtual std::string Read(const std::string& key, const std::string& default_value) const = 0;
    // Stores `key` = `value`; a failed write goes unnoticed.
    virtual void Write(const std::string& key, const std::string& value) = 0;
};

}  // namespace velkor
