// The Settings_File: section "Velkor" of "Velkor_Consoles_DNS.ini" in the tool's files folder.
#pragma once

#include <filesystem>
#include <string>

namespace velkor {

class Settings_File {
  public:
    static constexpr const char* k_file_name = "\\Velkor_Consoles_DNS.ini";
    static constexpr const char* k_section = "Velkor";
    // The keys the tool knows: the listen address by its position and by its text.
    static constexpr const char* k_debug = "DEBUG";
    static constexpr const char* k_listen_ip = "Listen_IP";
    static constexpr const char* k_listen_ip_address = "Listen_IP_Address";
    static constexpr const char* k_upstream_dns = "UpStream_DNS";
    // How Find the fastest and the background re-checks choose.
    static constexpr const char* k_recheck_seconds = "Recheck_Seconds";
    static constexpr const char* k_prefer_ipv6 = "Prefer_IPv6";
    static constexpr const char* k_minimum_speed_mbps = "Minimum_Speed_Mbps";

    explicit Settings_File(const std::filesystem::path& directory);

    // The value of `key`, or `default_value` when the file or the key is missing. Values are
    // cut at 10239 bytes, the size of the reader's buffer.
    std::string Read(const std::string& key, const std::string& default_value) const;

    // Merges `key` = `value` into the file, creating it on first write; false when it could
    // not be written (callers do not report it).
    bool Write(const std::string& key, const std::string& value) const;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace velkor
