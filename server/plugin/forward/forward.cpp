// Query handling of the forward plugin: upstream choice, retries and reply checks.
#include "plugin/forward/forward.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <asio/ssl/context.hpp>
#include <cstring>
#include <utility>

#include "dns/message.h"
#include "io/descriptor_limit.h"
#include "io/random.h"
#include "io/tls_roots.h"

namespace velkor::server::forward {
namespace {

using Clock = std::chrono::steady_clock;

// "." contains every name. Otherwise the name must end with the zone and either equal it or have a
// '.' just before it, so "a.example.org." is in "example.org." but "badexample.org." is not.
bool In_Zone(const std::string& name, const std::string& zone) {
    if (zone == ".") {
        return true;
    }
    if (name.size() < zone.size() ||
        name.compare(name.size() - zone.size(), zone.size(), zone) != 0) {
        return false;
    }
    return name.size() == zone.size() || name[name.size() - zone.size() - 1] == '.';
}

// The reply answers our question: a response with the one question we asked.
bool Matches(const Request& request, const ldns_pkt* reply) {
    // Requires the QR bit and exactly one question. Type, class and owner text must equal the
    // request's; the name is compared as exact text.
    if (!ldns_pkt_qr(reply) || ldns_pkt_qdcount(reply) != 1) {
        return false;
    }
    const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(reply), 0);
    return question != nullptr && ldns_rr_get_type(question) == request.type &&
           ldns_rr_get_class(question) == request.klass &&
           Name_Text(ldns_rr_owner(question)) == request.name;
}

std::shared_ptr<asio::ssl::context> Make_Tls_Context() {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    // Sets TLS 1.2 as the lowest version and peer verification; any error from setting the verify
    // mode is discarded.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    // The system's roots; OpenSSL honours SSL_CERT_FILE and SSL_CERT_DIR here.
    Load_System_Roots(context->native_handle());
    asio::error_code ignored;
    context->set_verify_mode(asio::ssl::verify_peer, ignored);
    return context;
}

}  // namespace

struct Forward::State {
    Forward_Config config;
    std::vector<std::shared_ptr<Upstream>> upstreams;
    std::atomic<int> in_flight{0};
    std::atomic<unsigned> round_robin{0};

    // Each query works on its own copy of the list. Random shuffles it by swapping each position
    // i-1 with a random index below i. Round_Robin rotates by a shared counter: with 3 upstreams
    // and a counter of 4, the order starts at index 1. The list must not be empty, which Serve
    // ensures.
    std::vector<std::shared_ptr<Upstream>> Order() {
        std::vector<std::shared_ptr<Upstream>> order = upstreams;
        switch (config.policy) {
            case Policy::Random:
                for (std::size_t i = order.size(); i > 1; --i) {
                    std::swap(order[i - 1], order[Random_Below(static_cast<std::uint32_t>(i))]);
                }
                break;
            case Policy::Round_Robin:
                std::rotate(order.begin(),
                            order.begin() + static_cast<std::ptrdiff_t>(round_robin.fetch_add(1) %
                                                                        order.size()),
                            order.end());
                break;
            case Policy::Sequential:
                break;
        }
        return order;
    }
};

namespace {

// One client query on its way through the upstreams.
struct Forward_Query : std::enable_shared_from_this<Forward_Query> {
    std::shared_ptr<Forward::State> state;
    Request_Ptr request;
    Reply_Handler done;
    std::vector<std::shared_ptr<Upstream>> order;
    std::size_t next_index = 0;
    std::size_t skipped_down = 0;
    std::size_t tried = 0;
    Clock::time_point deadline;
    bool tcp_after_truncation = false;

    // Gives SERVFAIL once the deadline passes or after 2×count sends, so 3 upstreams allow at most
    // 6. Down upstreams are skipped, and `skipped_down` resets at each wrap.
    void Try_Next() {
        std::size_t count = order.size();
        while (true) {
            if (Clock::now() >= deadline || tried >= 2 * count) {
                Finish(Reply::Failure(rcode::k_servfail));
                return;
            }
            if (next_index >= count) {
                next_index = 0;
                skipped_down = 0;
            }
            std::shared_ptr<Upstream> upstream = order[next_index++];
            if (upstream->Down()) {
                if (++skipped_down < count) {
                    continue;
                }
                // Every upstream looks down: health checks may be what is broken, so try one.
                upstream = order[Random_Below(static_cast<std::uint32_t>(count))];
            }
            ++tried;
            Send(upstream);
            return;
        }
    }

    void Send(const std::shared_ptr<Upstream>& upstream) {
        // The upstream picks the transport from the client's. prefer_udp turns TCP into UDP unless
        // force_tcp is set or a truncated reply has already forced TCP.
        bool client_tcp = request->transport == Transport::tcp;
        Exchange_Transport transport = upstream->Transport_For(client_tcp);
        if (transport == Exchange_Transport::Tcp && state->config.prefer_udp &&
            !state->config.upstream.force_tcp && !tcp_after_truncation) {
            transport = Exchange_Transport::Udp;
        }
        // The upstream sees a random ID instead of the client's. The client's ID is put back
        // before replying.
        std::vector<std::uint8_t> query = request->wire;
        std::uint32_t id = Random_Number();
        query[0] = static_cast<std::uint8_t>(id >> 8);
        query[1] = static_cast<std::uint8_t>(id);
        // Each send waits for read_timeout, but no longer than the time left and at least 1 ms.
        // With read_timeout 2000 ms and 700 ms left, the wait is 700 ms.
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto timeout = std::max(std::chrono::milliseconds(1),
                                std::min(state->config.upstream.read_timeout, remaining));
        // The captured `self` keeps the query alive until the exchange calls back.
        auto self = shared_from_this();
        upstream->Exchange(std::move(query), transport, timeout,
                           [self, upstream, transport, client_tcp](Exchange_Result result) {
                               self->On_Result(upstream, transport, client_tcp, std::move(result));
                           });
    }

    void On_Result(const std::shared_ptr<Upstream>& upstream, Exchange_Transport transport,
                   bool client_tcp, Exchange_Result result) {
        // An empty reply or one that fails to parse starts a health check on that upstream and
        // moves on to the next try.
        Message reply;
        if (!result.reply.empty()) {
            reply = Parse_Message(result.reply);
        }
        if (!reply) {
            upstream->Start_Health_Check();
            Try_Next();
            return;
        }
        // prefer_udp sent a TCP client's query over UDP; a truncated answer needs TCP.
        if (ldns_pkt_tc(reply.get()) && transport == Exchange_Transport::Udp && client_tcp &&
            !tcp_after_truncation) {
            // The retry over TCP goes to the same upstream and counts as a try. The flag allows it
            // only once per query. Past the deadline, the truncated reply falls through and is
            // relayed.
            tcp_after_truncation = true;
            if (Clock::now() < deadline) {
                ++tried;
                Send(upstream);
                return;
            }
        }
        // A response to a different question ends the query with FORMERR rather than trying
        // another upstream.
        if (!Matches(*request, reply.get())) {
            Finish(Reply::Answer(Make_Error_Reply(request->Query(), rcode::k_formerr)));
            return;
        }
        ldns_pkt_set_id(reply.get(), request->id());
        Finish(Reply::Answer(std::move(reply)));
    }

    // Undoes the in-flight increment made in Serve. Moving the handler out leaves `done` empty.
    void Finish(Reply reply) {
        --state->in_flight;
        Reply_Handler handler = std::move(done);
        handler(std::move(reply));
    }
};

}  // namespace

// One TLS context is built, only when some target uses TLS, and it is shared by every TLS
// upstream.
Forward::Forward(const Forward_Config& config, asio::io_context& io, Next next)
    : state_(std::make_shared<State>()), next_(next) {
    state_->config = config;
    std::shared_ptr<asio::ssl::context> tls;
    for (const Upstream_Target& target : config.targets) {
        if (target.protocol == Upstream_Protocol::Tls && !tls) {
            tls = Make_Tls_Context();
        }
    }
    // Every query in flight holds a descriptor; the upstreams of one forward line share a
    // quarter of the process's descriptors.
    Upstream_Settings settings = config.upstream;
    if (!config.targets.empty()) {
        // With a limit of 1024 descriptors and 2 targets, each upstream may have 1024/4/2 = 128
        // exchanges in flight, and never fewer than 8.
        settings.max_in_flight =
            std::max<std::size_t>(8, Descriptor_Limit() / 4 / config.targets.size());
    }
    for (const Upstream_Target& target : config.targets) {
        bool is_tls = target.protocol == Upstream_Protocol::Tls;
        // A target's own server name wins over the line's tls_servername. Plain upstreams get
        // neither a context nor a name.
        std::string server_name =
            !target.server_name.empty() ? target.server_name : config.tls_servername;
        state_->upstreams.push_back(
            std::make_shared<Upstream>(io.get_executor(), target, is_tls ? tls : nullptr,
                                       is_tls ? server_name : "", settings));
    }
}

Forward::~Forward() {
    Stop();
}

void Forward::Serve(const Request_Ptr& request, Reply_Handler done) {
    // Queries outside the zone, or any query when there are no upstreams, go on down the chain.
    if (!In_Zone(request->name, state_->config.from) || state_->upstreams.empty()) {
        next_.Serve(request, std::move(done));
        return;
    }
    int limit = state_->config.max_concurrent;
    // The counter is raised before the check. With a limit of 2, a third concurrent query sees 2,
    // is refused, and its increment is undone. With a limit of 0 queries are still counted but
    // never refused.
    if (state_->in_flight.fetch_add(1) >= limit && limit > 0) {
        --state_->in_flight;
        done(Reply::Failure(rcode::k_refused));
        return;
    }
    auto query = std::make_shared<Forward_Query>();
    query->state = state_;
    query->request = request;
    query->done = std::move(done);
    query->order = state_->Order();
    // One deadline covers every attempt and retry of this query.
    query->deadline = Clock::now() + state_->config.query_timeout;
    query->Try_Next();
}

void Forward::Stop() {
    for (const auto& upstream : state_->upstreams) {
        upstream->Stop();
    }
}

}  // namespace velkor::server::forward
