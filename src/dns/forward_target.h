// The forward target of an upstream resolver entry: what the server's forward directive
// takes, and how a one-line option block is spread over lines for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor {

// The forward directive takes at most this many resolver addresses.
inline constexpr std::size_t k_max_forward_addresses = 15;

// True when `name` is a host name: labels of 1 to 63 letters, digits, '-' and '_' that neither
// start nor end with '-', 253 characters at most, no trailing dot.
bool Is_Host_Name(std::string_view name);

// "" when `target` is what the forward directive takes once reformatted: 1 to 15 resolver
// addresses separated by spaces or tabs (IPv4, IPv6, IPv4:port, [IPv6]:port, each optionally
// after "dns://" or "tls://", a tls:// address optionally followed by "%" and a host name),
// then optionally one "{...}" block at the end holding at most one option the server knows,
// with its arguments. Otherwise a short English sentence that says what is wrong. Line
// breaks, control characters, quotes, comments, a second block or text after the block are
// always wrong: the text lands inside the server's configuration.
std::string Forward_Target_Problem(std::string_view target);

// Every "{" becomes "{" CR LF and every "}" becomes CR LF "}" CR LF, so that an option block
// written on one line stands as the configuration language wants it.
std::string Reformat_Forward_Target(std::string_view target);

}  // namespace velkor
