// Query logging.
#include "plugin/log/log.h"

#include "config/zone.h"
#include "dns/finish.h"
#include "plugin/log/format.h"

namespace velkor::server::log {

// Maps an rcode to one Class_Bits value so that Serve can test it against the configured mask;
// every unlisted code, including refused and servfail, falls to class_error.
unsigned Class_Of(std::uint16_t rcode) {
    switch (rcode) {
        case rcode::k_noerror:
            return class_success;
        case rcode::k_nxdomain:
        case 6:  // YXDOMAIN
        case 8:  // NXRRSET
            return class_denial;
        default:
            return class_error;
    }
}

Log::Log(Log_Config config, Next next, Line_Writer& out)
    : config_(std::make_shared<const Log_Config>(std::move(config))), next_(next), out_(out) {}

// A query is logged when its name lies in any configured zone. Otherwise the reply handler is
// passed on untouched, and the reply is never finished or timed here.
void Log::Serve(const Request_Ptr& request, Reply_Handler done) {
    bool logged = false;
    for (const std::string& zone : config_->names) {
        logged = logged || In_Zone(request->name, zone);
    }
    if (!logged) {
        next_.Serve(request, std::move(done));
        return;
    }
    next_.Serve(
        request, [config = config_, out = &out_, request, done = std::move(done)](Reply reply) {
            Wire_Reply wire = Finish_Reply(*request, std::move(reply));
            if ((config->classes & Class_Of(wire.rcode)) != 0) {
                auto duration = std::chrono::steady_clock::now() - request->received;
                out->Write("[INFO] " + Format_Line(config->format, *request, wire, duration));
            }
            done(Reply::Wire(std::move(wire)));
        });
}

}  // namespace velkor::server::log
