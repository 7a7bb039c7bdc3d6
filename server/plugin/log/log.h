// The log handler: finishes each reply to measure it, then writes one line per query.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "chain/handler.h"
#include "io/line_writer.h"

namespace velkor::server::log {

// Which replies get a line, by their rcode.
enum Class_Bits : unsigned {
    class_success = 1,  // NOERROR
    class_denial = 2,   // NXDOMAIN, YXDOMAIN, NXRRSET
    class_error = 4,    // every other code
    class_all = 7,
};

struct Log_Config {
    std::vector<std::string> names;  // zones whose queries are logged (normalised)
    std::string format;
    unsigned classes = class_all;
};

class Log final : public Handler {
  public:
    Log(Log_Config config, Next next, Line_Writer& out);
    std::string_view Name() const override { return "log"; }
    void Serve(const Request_Ptr& request, Reply_Handler done) override;

  private:
    std::shared_ptr<const Log_Config> config_;
    Next next_;
    Line_Writer& out_;
};

// The class bit of a reply code.
unsigned Class_Of(std::uint16_t rcode);

}  // namespace velkor::server::log
