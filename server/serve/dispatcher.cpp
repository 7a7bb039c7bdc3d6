// Query checks and routing.
#include "serve/dispatcher.h"

#include <memory>

#include "config/zone.h"
#include "dns/finish.h"

namespace velkor::server {

Dispatcher::Dispatcher(std::vector<Zone_Route> routes, asio::any_io_executor executor)
    : routes_(std::move(routes)),
      executor_(std::move(executor)),
      in_flight_(std::make_shared<std::atomic<std::size_t>>(0)) {}

void Dispatcher::Handle(std::vector<std::uint8_t> wire, const asio::ip::address& client_address,
                        std::uint16_t client_port, Transport transport, Send_Reply send) {
    // Too short to answer, or itself a response: drop it.
    if (wire.size() < 12 || (wire[2] & 0x80) != 0) {
        send({});
        return;
    }
    std::uint8_t opcode = (wire[2] >> 3) & 0x0F;
    if (opcode != LDNS_PACKET_QUERY) {
        send(Header_Only_Reply(wire, rcode::k_notimp));
        return;
    }
    auto count = [&](std::size_t at) {
        return static_cast<unsigned>((wire[at] << 8) | wire[at + 1]);
    };
    unsigned qdcount = count(4);
    if (qdcount > 1 || count(6) > 1 || count(8) > 1 || count(10) > 2 || !Opt_Records_Valid(wire)) {
        send(Header_Only_Reply(wire, rcode::k_formerr));
        return;
    }

    auto request = std::make_shared<Request>();
    request->query = Parse_Message(wire);
    if (!request->query) {
        send(Header_Only_Reply(wire, rcode::k_formerr));
        return;
    }
    request->wire = std::move(wire);
    request->client_address = client_address;
    request->client_port = client_port;
    request->transport = transport;
    request->executor = executor_;
    request->received = std::chrono::steady_clock::now();

    if (!Fill_Question_Facts(*request)) {
        request->edns = Has_Edns(request->query.get());
        request->do_bit = request->edns && ldns_pkt_edns_do(request->query.get());
        request->size = transport == Transport::tcp ? 65535 : 512;
        if (request->edns && transport == Transport::udp) {
            std::uint16_t size = ldns_pkt_edns_udp_size(request->query.get());
            request->size = size < 512 ? 512 : size;
        }
        send(Finish_Reply(*request, Reply::Failure(rcode::k_servfail)).bytes);
        return;
    }
    if (request->edns && ldns_pkt_edns_version(request->query.get()) > 0) {
        send(Finish_Reply(*request, Reply::Failure(rcode::k_badvers)).bytes);
        return;
    }

    Handler* chain = nullptr;
    bool routed = false;
    std::size_t best = 0;
    for (const Zone_Route& route : routes_) {
        if (In_Zone(request->name, route.zone) && (!routed || route.zone.size() > best)) {
            chain = route.chain;
            best = route.zone.size();
            routed = true;
        }
    }
    if (!routed) {
        send(Finish_Reply(*request, Reply::Failure(rcode::k_refused)).bytes);
        return;
    }

    in_flight_->fetch_add(1);
    Request_Ptr shared = request;
    auto in_flight = in_flight_;
    Next(chain).Serve(shared, [shared, send = std::move(send), in_flight](Reply reply) {
        send(Finish_Reply(*shared, std::move(reply)).bytes);
        in_flight->fetch_sub(1);
    });
}

}  // namespace velkor::server
