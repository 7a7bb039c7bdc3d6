// Question facts of a request.
#include "server/dns/request.h"

#include <cstdlib>

namespace velkor::server {

bool Fill_Question_Facts(Request& request) {
    const ldns_rr_list* question = ldns_pkt_question(request.query.get());
    if (question == nullptr || ldns_rr_list_rr_count(question) == 0) {
        return false;
    }
    const ldns_rr* q = ldns_rr_list_rr(question, 0);
    char* text = ldns_rdf2str(ldns_rr_owner(q));
    request.name = text != nullptr ? text : ".";
    std::free(text);
    for (char& c : request.name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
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
