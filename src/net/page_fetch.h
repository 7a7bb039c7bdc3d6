// Blocking HTTP GET of a page or of raw bytes, with the tool's fixed headers and time-outs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velkor {

// What a fetch keeps of a body when its caller names no limit of its own.
inline constexpr std::size_t k_default_body_limit = std::size_t{16} << 20;

struct Fetch_Options {
    // The most a fetch keeps of a body, as received and after decoding: a longer body is a
    // failed fetch, so a hijacked source or a compressed bomb cannot fill the memory.
    std::size_t body_limit = k_default_body_limit;
    // Asked while the transfer runs, on the fetching thread, about once a second or more
    // often; true abandons the transfer as failed.
    std::function<bool()> cancelled;
};

// The body as text: decoded from UTF-8, passed through code page 936 (a character it cannot
// hold becomes "?", the text ends at its first NUL) and returned as UTF-8. "" on any failure
// or a status other than 200. An address that does not begin with "http" (any case) gets
// "http://" put in front, in the caller's variable too. `process_events`, when given, is
// called once before the request so that the window can repaint.
std::string Fetch_Page(std::string& address, const std::function<void()>& process_events = {},
                       const Fetch_Options& options = {});

// The body bytes after decoding; empty on any failure or a status other than 200.
std::vector<std::uint8_t> Fetch_Bytes(std::string& address, const Fetch_Options& options = {});

}  // namespace velkor
