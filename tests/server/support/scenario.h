// Readable server scenarios: a Corefile, a hosts file, upstream records, then steps (queries
// with the answers expected, clock moves, hosts rewrites, log lines) run against the server
// in this process over real loopback sockets, on a clock only the steps move.
//
//   corefile:
//       .:{port} {
//           bind {address}
//           hosts {hosts} {
//               fallthrough
//           }
//           forward . {upstream}
//       }
//   hosts:
//       192.0.2.1 example.com
//   upstream:
//       other.test. 300 IN A 192.0.2.7
//   query: A EXAMPLE.com +tcp +bufsize=512 +noedns +do +edns=1 +nord +cd
//       rcode: NOERROR
//       flags: qr aa rd
//       question: EXAMPLE.com. IN A
//       answer: example.com. 3600 IN A 192.0.2.1     (one line per record in order, or "none")
//       authority: none
//       edns: udp=512 do=false version=0             (or "none")
//       upstream: 1                                  (queries the upstream has seen so far)
//   advance: 1100ms                                  (moves the server's clock: cache expiry)
//   write hosts:
//       192.0.2.2 example.com
//   log: regular expression a stdout line must match
//
// {address} and {port} are the server's own loopback endpoint, {upstream} the stub's, {hosts}
// the hosts file's path. Lines
// starting with '#' are comments. Sections are indented by four spaces.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace velkor::server_testing {

struct Scenario_Step {
    enum class Kind { query, advance, write_hosts, log };
    Kind kind = Kind::query;
    int line = 0;
    std::string argument;           // query text, clock move, log pattern
    std::vector<std::string> body;  // expectations, or the new hosts text lines
};

struct Scenario {
    std::string corefile;
    std::string hosts;
    bool has_hosts = false;
    std::vector<std::string> upstream;
    std::vector<Scenario_Step> steps;
    std::string error;  // why the fixture does not parse
};

Scenario Parse_Scenario(const std::string& text);

// Runs the scenario; the failures found, each naming the fixture line (empty: all passed).
std::vector<std::string> Run_Scenario(const Scenario& scenario);

}  // namespace velkor::server_testing
