// Blocking HTTP GET of a page or of raw bytes, with the tool's fixed headers and time-outs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velkor {

// The body as text: decoded from UTF-8, passed through code page 936 (a character it cannot
// hold becomes "?", the text ends at its first NUL) and returned as UTF-8. "" on any failure
// or a status other than 200. An address that does not begin with "http" (any case) gets
// "http://" put in front, in the caller's variable too. `process_events`, when given, is
// called once before the request so that the window can repaint.
std::string Fetch_Page(std::string& address, const std::function<void()>& process_events = {});

// The body bytes after gzip decoding; empty on any failure or a status other than 200.
std::vector<std::uint8_t> Fetch_Bytes(std::string& address);

}  // namespace velkor
