// Question facts of a request.
#include "dns/request.h"

#include <cstdlib>

namespace velkor::server {

std::string Name_Text(const ldns_rdf* name) {
    const std::uint8_t* data = ldns_rdf_data(name);
    std::size_t size = ldns_rdf_size(name);
    // Written into a stack buffer first (a byte takes at most 4 characters, "\032"), then
    // copied once: appending character by character costs more than the rest of the work.
    constexpr std::size_t k_room = 4 * 255 + 1;
    char text[k_room];
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < size && data[at] != 0 && out + 1 < k_room) {
        std::size_t length = data[at++];
        for (std::size_t i = 0; i < length && at < size && out + 5 < k_room; ++i, ++at) {
            unsigned char c = data[at];
            if (c >= 'A' && c <= 'Z') {
                text[out++] = static_cast<char>(c - 'A' + 'a');
            } else if (c == '.' || c == ';' || c == '(' || c == ')' || c == '\\') {
                text[out++] = '\\';
                text[out++] = static_cast<char>(c);
            } else if (c <= 0x20 || c >= 0x7F) {
                text[out++] = '\\';
                text[out++] = static_cast<char>('0' + c / 100);
                text[out++] = static_cast<char>('0' + c / 10 % 10);
                text[out++] = static_cast<char>('0' + c % 10);
            } else {
                text[out++] = static_cast<char>(c);
            }
        }
        text[out++] = '.';
    }
    return out == 0 ? std::string(".") : std::string(text, out);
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
