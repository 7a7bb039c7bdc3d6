// Fuzzes the message path: raw query bytes through the checks, routing, the log, cache and
// hosts handlers, and reply finishing (truncation included), over UDP and TCP; question facts
// read straight from the bytes, messages written without ldns's encoder and cache hits patched
// from stored bytes against the same done with ldns.
#include <fcntl.h>

#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dns/finish.h"
#include "plugin/cache/cache.h"
#include "plugin/hosts/hosts.h"
#include "plugin/log/format.h"
#include "plugin/log/log.h"
#include "serve/dispatcher.h"
#include "util/ascii.h"

using namespace velkor::server;

namespace {

struct Chain {
    asio::io_context io;
    Line_Writer out{open("/dev/null", O_WRONLY | O_CLOEXEC)};
    Name_Changes changes;
    Steady_Clock clock;
    std::unique_ptr<hosts::Hosts> hosts;
    std::unique_ptr<cache::Cache> cache;
    std::unique_ptr<log::Log> log;
    std::unique_ptr<Dispatcher> dispatcher;

    Chain() {
        hosts::Hosts_Config config;
        config.path = "/nonexistent/hosts";
        config.origins = {"."};
        config.inline_lines = {"192.0.2.1 example.com www.example.com", "2001:db8::1 example.com"};
        for (int i = 0; i < 60; ++i) {
            config.inline_lines.push_back("192.0.2." + std::to_string(i) + " big.example");
        }
        config.fallthrough = true;
        hosts = std::make_unique<hosts::Hosts>(config, Next(), io, changes);
        cache::Cache_Config cache_config;
        cache_config.success_ttl = std::chrono::seconds(1);
        cache = std::make_unique<cache::Cache>(cache_config, Next(hosts.get()), clock);
        log::Log_Config log_config;
        log_config.names = {"."};
        log_config.format = std::string(log::k_common_format);
        log = std::make_unique<log::Log>(log_config, Next(cache.get()), out);
        dispatcher = std::make_unique<Dispatcher>(
            std::vector<Zone_Route>{{".", log.get()}, {"example.com.", cache.get()}},
            io.get_executor());
    }
};

}  // namespace

// The question name's text must read as ldns prints it, lowercased.
void Check_Name_Text(const std::vector<std::uint8_t>& wire) {
    Message message = Parse_Message(wire);
    if (!message || ldns_rr_list_rr_count(ldns_pkt_question(message.get())) == 0) {
        return;
    }
    const ldns_rdf* owner = ldns_rr_owner(ldns_rr_list_rr(ldns_pkt_question(message.get()), 0));
    char* text = ldns_rdf2str(owner);
    std::string expected = To_Lower_Ascii(text != nullptr ? text : "");
    std::free(text);
    if (Name_Text(owner) != expected) {
        __builtin_trap();
    }
}

// Messages are written without ldns's encoder; the bytes must be those ldns writes. The input
// read as a message stands for any reply (every record type, names in any case).
void Check_Wire_Writer(const std::vector<std::uint8_t>& wire) {
    Message message = Parse_Message(wire);
    if (message && To_Wire(message.get()) != To_Wire_With_Ldns(message.get())) {
        __builtin_trap();
    }
}

// A query the wire reader takes must be one ldns reads, with the same question facts.
void Check_Question_Facts(const std::vector<std::uint8_t>& wire, Transport transport) {
    Request fast;
    fast.wire = wire;
    fast.transport = transport;
    if (!Read_Question_Facts(fast)) {
        return;
    }
    Request parsed;
    parsed.wire = wire;
    parsed.transport = transport;
    if (parsed.Query() == nullptr || !Fill_Question_Facts(parsed) || fast.name != parsed.name ||
        fast.type != parsed.type || fast.klass != parsed.klass || fast.edns != parsed.edns ||
        fast.do_bit != parsed.do_bit || fast.cd_bit != parsed.cd_bit ||
        fast.udp_size != parsed.udp_size || fast.edns_version != parsed.edns_version ||
        fast.size != parsed.size) {
        __builtin_trap();
    }
}

// A cached answer served from its stored wire bytes must equal the same answer built with
// ldns and finished: the input is both the query and the reply stored for it.
void Check_Cache_Hit(const std::vector<std::uint8_t>& wire, Transport transport) {
    auto request = std::make_shared<Request>();
    request->wire = wire;
    request->transport = transport;
    if (!Fill_Question_Facts(*request)) {
        return;
    }
    std::shared_ptr<cache::Entry> entry =
        cache::Make_Entry(*request, request->Query(), 30, std::chrono::steady_clock::now());
    std::optional<Wire_Reply> patched = cache::Hit_Wire(*entry, *request, 17);
    if (!patched) {
        return;
    }
    Wire_Reply built =
        Finish_Reply(*request, Reply::Answer(cache::Hit_Message(*entry, *request, 17)));
    if (patched->bytes != built.bytes || patched->rcode != built.rcode ||
        patched->flags != built.flags) {
        __builtin_trap();
    }
}

// A hosts answer written straight into wire bytes must finish to the bytes of the same answer
// built as a message (the path taken when ldns read the question).
void Check_Written_Hosts_Answer(Chain& chain, const std::vector<std::uint8_t>& wire,
                                Transport transport) {
    auto written = std::make_shared<Request>();
    written->wire = wire;
    written->transport = transport;
    if (!Read_Question_Facts(*written)) {
        return;
    }
    auto parsed = std::make_shared<Request>();
    parsed->wire = wire;
    parsed->transport = transport;
    if (!Fill_Question_Facts(*parsed)) {
        __builtin_trap();
    }
    auto serve = [&](const std::shared_ptr<Request>& request) {
        std::vector<std::uint8_t> bytes;
        chain.hosts->Serve(
            request, [&](Reply reply) { bytes = Finish_Reply(*request, std::move(reply)).bytes; });
        return bytes;
    };
    if (serve(written) != serve(parsed)) {
        __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Chain chain;
    std::vector<std::uint8_t> wire(data, data + size);
    Check_Name_Text(wire);
    Check_Wire_Writer(wire);
    Transport transport = size % 2 == 0 ? Transport::udp : Transport::tcp;
    Check_Question_Facts(wire, transport);
    Check_Cache_Hit(wire, transport);
    Check_Written_Hosts_Answer(chain, wire, transport);
    chain.dispatcher->Handle(wire, asio::ip::make_address("192.0.2.99"), 4242, transport,
                             [](std::vector<std::uint8_t> reply) {
                                 if (!reply.empty() && reply.size() < 12) {
                                     __builtin_trap();
                                 }
                             });
    return 0;
}
