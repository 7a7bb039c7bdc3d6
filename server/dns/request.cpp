// Question facts of a request.
#include "dns/request.h"

#include <cstdlib>

namespace velkor::server {

std::string Name_Text(const ldns_rdf* name) {
    const std::uint8_t* data = ldns_rdf_data(name);
    std::size_t size = ldns_rdf_size(name);
    std::string text;
    text.reserve(size + 1);
    std::size_t at = 0;
    while (at < size && data[at] != 0) {
        std::size_t length = data[at++];
        for (std::size_t i = 0; i < length && at < size; ++i, ++at) {
            unsigned char c = data[at];
            if (c >= 'A' && c <= 'Z') {
                text.push_back(static_cast<char>(c - 'A' + 'a'));
            } else if (c == '.' || c == ';' || c == '(' || c == ')' || c == '\\') {
                text.push_back('\\');
                text.push_back(static_cast<char>(c));
            } else if (c <= 0x20 || c >= 0x7F) {
                char escaped[5] = {'\\', static_cast<char>('0' + c / 100),
                                   static_cast<char>('0' + c / 10 % 10),
                                   static_cast<char>('0' + c % 10), 0};
                text += escaped;
            } else {
                text.push_back(static_cast<char>(c));
            }
        }
        text.push_back('.');
    }
    return text.empty() ? "." : text;
}

bool Fill_Question_Facts(Request& request) {
    const ldns_rr_list* question = ldns_pkt_question(request.query.get());
    if (question == nullptr || ldns_rr_list_rr_count(question) == 0) {
        return false;
    }
    const ldns_rr* q = ldns_rr_list_rr(question, 0);
    request.name = Name_Text(ldns_rr_owner(q));
    request.type = ldns_rr_get_type(q);
    request.klass = ldns_rr_get_class(q);
    const ldns_pkt* query = request.query.get();
    request.edns = Has_Edns(query);
    request.do_bit = request.edns && ldns_pkt_edns_do(query);
    request.cd_bit = ldns_pkt_cd(query);
    if (request.transport == Transport::tcp) {
        request.size = 65535;
    } else {
        std::uint16_t size = request.edns ? ldns_pkt_edns_udp_size(query) : 512;
        request.size = size < 512 ? 512 : size;
    }
    return true;
}

}  // namespace velkor::server
