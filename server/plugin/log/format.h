// The query log line: placeholders filled from a request and its finished reply.
#pragma once

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/reply.h"
#include "dns/request.h"

namespace velkor::server::log {

// {remote}:{port} - {>id} "{type} {class} {name} {proto} {size} {>do} {>bufsize}" {rcode}
// {>rflags} {rsize} {duration}
inline constexpr std::string_view k_common_format =
    "{remote}:{port} - {>id} \"{type} {class} {name} {proto} {size} {>do} {>bufsize}\" "
    "{rcode} {>rflags} {rsize} {duration}";

// Replaces the placeholders of `format`; unknown ones stay as written.
std::string Format_Line(std::string_view format, const Request& request, const Wire_Reply& reply,
                        std::chrono::nanoseconds duration);

// A record type and class as ldns prints them ("A", "TYPE65280"; "IN", "CLASS7").
std::string Type_Text(std::uint16_t type);
std::string Class_Text(std::uint16_t klass);

// The client's address as logged: IPv4 dotted, IPv6 in brackets.
std::string Remote_Text(const asio::ip::address& address);

// "qr,aa,rd": the header flags set, in the order qr,aa,tc,rd,ra,z,ad,cd.
std::string Flags_Text(std::uint16_t flags);

// Seconds with up to nine decimals and no trailing zeros: "0.000211s", "1s".
std::string Duration_Text(std::chrono::nanoseconds duration);

}  // namespace velkor::server::log
