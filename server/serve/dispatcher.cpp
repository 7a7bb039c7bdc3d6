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

// Every path ends in exactly one call to `send`. An empty reply means the packet is dropped. Bit
// 0x80 of byte 2 is QR, so responses sent to the server are ignored.
void Dispatcher::Handle(std::vector<std::uint8_t> wire, const asio::ip::address& client_address,
                        std::uint16_t client_port, Transport transport, Send_Reply send) {
    // Too short to answer, or itself a response: drop it.
    if (wire.size() < 12 || (wire[2] & 0x80) != 0) {
        send({});
        return;
    }
    // The opcode sits in bits 3 to 6 of byte 2. For example, 0x28 gives opcode 5, which is not a
    // query, so the answer is NOTIMP.
    std::uint8_t opcode = (wire[2] >> 3) & 0x0F;
    if (opcode != LDNS_PACKET_QUERY) {
        send(Header_Only_Reply(wire, rcode::k_notimp));
        return;
    }
    auto request = std::make_shared<Request>();
    request->wire = std::move(wire);
    request->client_address = client_address;
    request->client_port = client_port;
    request->transport = transport;
    request->executor = executor_;
    request->received = std::chrono::steady_clock::now();

    // A plain query's facts come straight from its bytes; anything else is read by ldns first
    // (it rejects what it cannot read), and then only when it has one question.
    if (!Read_Question_Facts(*request)) {
        const std::vector<std::uint8_t>& bytes = request->wire;
        // The header counts at offsets 4, 6, 8 and 10 are the question, answer, authority and
        // additional counts. More than one in each of the first three, or more than two additional
        // records, gets FORMERR before ldns is run.
        if (Read_16(bytes, 4) > 1 || Read_16(bytes, 6) > 1 || Read_16(bytes, 8) > 1 ||
            Read_16(bytes, 10) > 2 || !Opt_Records_Valid(bytes)) {
            send(Header_Only_Reply(bytes, rcode::k_formerr));
            return;
        }
        Message query = Parse_Message(bytes);
        if (!query) {
            send(Header_Only_Reply(bytes, rcode::k_formerr));
            return;
        }
        request->Set_Query(std::move(query));
        // At this point the header is valid, so failing to pull out the question facts gets a full
        // SERVFAIL reply rather than a header-only one.
        if (!Fill_Question_Facts(*request)) {
            send(Finish_Reply(*request, Reply::Failure(rcode::k_servfail)).bytes);
            return;
        }
    }
    if (request->edns && request->edns_version > 0) {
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

    // The counter is raised before the chain runs and lowered only after the reply is sent, so it
    // counts the queries still being answered. The shared pointer keeps it valid even if the
    // Dispatcher is gone by then.
    in_flight_->fetch_add(1);
    Request_Ptr shared = request;
    auto in_flight = in_flight_;
    Next(chain).Serve(shared, [shared, send = std::move(send), in_flight](Reply reply) {
        send(Finish_Reply(*shared, std::move(reply)).bytes);
        in_flight->fetch_sub(1);
    });
}

}  // namespace velkor::server
