// A small scriptable DNS server on loopback (UDP, TCP and DNS over TLS) that tests and
// benchmarks use as the upstream resolver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::testing {

enum class Stub_Transport { Udp, Tcp, Tls };

// What the stub does with each query it receives.
enum class Stub_Mode {
    Answer,          // records of the name, NXDOMAIN when it has none (the default)
    Silent,          // never replies (TCP connections stay open)
    Servfail,        // rcode SERVFAIL
    Nxdomain,        // rcode NXDOMAIN whatever the name
    Refused,         // rcode REFUSED
    Wrong_Question,  // a reply whose question names another domain
};

// The stub's record of one query as it arrived.
struct Stub_Query {
    Stub_Transport transport = Stub_Transport::Udp;
    std::vector<std::uint8_t> wire;
    std::uint16_t id = 0;
    std::string name;  // lowercased, fully qualified
    std::uint16_t type = 0;
    bool rd = false;
    bool cd = false;
    bool ad = false;
    bool has_opt = false;
    std::uint16_t udp_size = 0;
    bool do_bit = false;
};

struct Dns_Stub_Options {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // UDP and TCP share it; 0 picks a free one
    bool tls = false;        // also serve DNS over TLS on tls_port
    std::uint16_t tls_port = 0;
    // Names the TLS certificate is issued for (also valid for the address itself).
    std::vector<std::string> tls_names = {"dns.test"};
};

// A throwaway certificate authority and a server certificate it signed, all PEM.
struct Test_Pki {
    std::string ca_pem;
    std::string cert_pem;
    std::string key_pem;
};

// Makes a fresh CA and a server certificate for `names` (DNS names or IP literals).
// Empty texts on failure.
Test_Pki Make_Test_Pki(const std::vector<std::string>& names);

class Dns_Stub {
  public:
    explicit Dns_Stub(Dns_Stub_Options options = {});
    ~Dns_Stub();
    Dns_Stub(const Dns_Stub&) = delete;
    Dns_Stub& operator=(const Dns_Stub&) = delete;

    // Empty while serving; otherwise why the stub could not start.
    const std::string& error() const { return error_; }

    const std::string& address() const { return options_.address; }
    std::uint16_t port() const { return port_; }
    std::uint16_t tls_port() const { return tls_port_; }
    // "127.0.0.1:5353" or "[::1]:5353", as a forward target takes it.
    std::string endpoint() const;
    std::string tls_endpoint() const;
    // The CA that signed the TLS certificate (PEM); trust it through SSL_CERT_FILE.
    const std::string& ca_pem() const { return pki_.ca_pem; }

    // Adds a record in zone-file form: "example.com. 60 IN A 192.0.2.1". An owner of "*."
    // answers every name that has no records of its own. False when the text does not parse.
    bool add_record(std::string_view text);
    void clear_records();

    void set_mode(Stub_Mode mode);
    // Replies wait this long (queries keep being read meanwhile).
    void set_delay(std::chrono::milliseconds delay);
    // UDP replies carry TC and no records; TCP and TLS replies stay whole.
    void set_truncate_udp(bool on);

    std::size_t query_count(Stub_Transport transport) const;
    std::size_t query_count(std::string_view name) const;
    std::size_t connection_count(Stub_Transport transport) const;
    std::optional<Stub_Query> last_query() const;
    void reset_counts();

    // Waits until `condition` holds (checked after each query and connection), or times out.
    bool wait_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    struct Engine;

  private:
    friend struct Engine;
    Dns_Stub_Options options_;
    std::string error_;
    Test_Pki pki_;
    std::uint16_t port_ = 0;
    std::uint16_t tls_port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<Engine> engine_;

    // Called by the network side: the reply to `query` (empty: stay silent) and its delay.
    std::vector<std::uint8_t> Reply_To(Stub_Transport transport, const std::uint8_t* data,
                                       std::size_t size, std::chrono::milliseconds& delay);
    void Note_Connection(Stub_Transport transport);
};

}  // namespace velkor::testing
