// The Server_Config template and its file.
#include "dns/server_config.h"

#include <array>
#include <utility>

#include "platform/file_write.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// The bare braces, as in ".:53 {" and the hosts line with its closing "    }", belong to the
// configuration language; only the three names in braces are placeholders replaced later.
constexpr std::array<std::string_view, 11> k_template = {
    ".:53 {",
    "    bind {bind_ip}",
    "    forward . {dns_server}",
    "    cache 1 #ttl 1sec",
    "    log",
    "    hosts Velkor_Consoles_DNS.hosts {",
    "    reload 1000ms",
    "    fallthrough",
    "    }",
    "    ready 127.0.0.1:{ready_port}  #http://127.0.0.1:port/ready",
    "}",
};

}  // namespace

std::string Server_Config_Text(std::string_view bind_ip, std::string_view dns_server,
                               int ready_port) {
    std::string text;
    for (std::size_t i = 0; i < k_template.size(); ++i) {
        if (i > 0) {
            text += "\r\n";
        }
        text += k_template[i];
    }
    text = Replace_All(std::move(text), "{bind_ip}", bind_ip);
    text = Replace_All(std::move(text), "{dns_server}", dns_server);
    return Replace_All(std::move(text), "{ready_port}", std::to_string(ready_port));
}

bool Write_Server_Config(const std::filesystem::path& directory, const std::string& text,
                         std::string* reason) {
    std::string failure = Write_Whole_File(directory / k_server_config_name, text);
    // reason receives the outcome even on success, so any earlier text in it is overwritten with
    // the empty result.
    if (reason != nullptr) {
        *reason = failure;
    }
    return failure.empty();
}

}  // namespace velkor
