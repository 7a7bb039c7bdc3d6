// The message path in-process: checks on raw query bytes, routing by zone, reply finishing;
// the cache handler's rules; the log line's fields.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "dns/finish.h"
#include "dns/message.h"
#include "plugin/cache/cache.h"
#include "plugin/hosts/hosts.h"
#include "plugin/log/format.h"
#include "serve/dispatcher.h"
#include "util/clock.h"

namespace velkor::server {
namespace {

// A handler that answers every query with what `make` builds, and counts them.
class Scripted final : public Handler {
  public:
    // `make` runs once per Serve call, on the caller's thread. Its reply goes straight to `done`,
    // so any test sees it before Serve returns.
    explicit Scripted(std::function<Reply(const Request&)> make) : make_(std::move(make)) {}
    std::string_view Name() const override { return "scripted"; }
    // The count goes up before the reply is built, so it equals the number of queries that reached
    // this handler. Tests compare it to tell whether a cache or the dispatcher answered without
    // asking.
    void Serve(const Request_Ptr& request, Reply_Handler done) override {
        ++count;
        done(make_(*request));
    }
    std::atomic<int> count{0};

  private:
    std::function<Reply(const Request&)> make_;
};

Reply Answer_A(const Request& request, std::uint32_t ttl = 300) {
    Message reply = Make_Reply(request.Query());
    ldns_rr* rr = nullptr;
    std::string text = request.name + " " + std::to_string(ttl) + " IN A 192.0.2.1";
    ldns_rr_new_frm_str(&rr, text.c_str(), 0, nullptr, nullptr);
    ldns_pkt_push_rr(reply.get(), LDNS_SECTION_ANSWER, rr);
    return Reply::Answer(std::move(reply));
}

// Wire bytes of a query.
std::vector<std::uint8_t> Query_Wire(const std::string& name, ldns_rr_type type = LDNS_RR_TYPE_A,
                                     std::optional<std::uint16_t> edns = std::nullopt,
                                     std::uint16_t id = 0x1234) {
    // RD is set, and the ID defaults to 0x1234, which Summary prints as id=4660.
    ldns_pkt* packet = nullptr;
    ldns_pkt_query_new_frm_str(&packet, name.c_str(), type, LDNS_RR_CLASS_IN, LDNS_RD);
    ldns_pkt_set_id(packet, id);
    // The UDP size is set and the OPT-present field is marked as well, so the packet carries an
    // OPT record whatever its other EDNS fields hold.
    if (edns) {
        ldns_pkt_set_edns_udp_size(packet, *edns);
        packet->_edns_present = 1;
    }
    std::vector<std::uint8_t> wire = To_Wire(packet);
    ldns_pkt_free(packet);
    return wire;
}

// Runs `wire` through a dispatcher over `routes` and returns the reply bytes (empty: none).
std::vector<std::uint8_t> Dispatch(std::vector<Zone_Route> routes, std::vector<std::uint8_t> wire,
                                   Transport transport = Transport::udp) {
    // The io_context is never run, so only a reply that Handle delivers before it returns is
    // captured. Even a dropped query must call back (with empty bytes), because the EXPECT below
    // requires a value.
    asio::io_context io;
    Dispatcher dispatcher(std::move(routes), io.get_executor());
    std::optional<std::vector<std::uint8_t>> reply;
    dispatcher.Handle(std::move(wire), asio::ip::make_address("192.0.2.50"), 5353, transport,
                      [&](std::vector<std::uint8_t> bytes) { reply = std::move(bytes); });
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(std::vector<std::uint8_t>{});
}

// Gives the rcode name, ID, opcode, and the set flags among qr, aa, tc and rd in that order. Then
// come the question and answer counts, and the UDP size only when the reply has an OPT record. For
// example: "NOERROR id=4660 op=0 qr rd qd=1 an=1 udp=1232".
std::string Summary(const std::vector<std::uint8_t>& wire) {
    if (wire.empty()) {
        return "no reply";
    }
    Message m = Parse_Message(wire);
    if (!m) {
        return "unparsable";
    }
    std::string flags;
    if (ldns_pkt_qr(m.get()))
        flags += " qr";
    if (ldns_pkt_aa(m.get()))
        flags += " aa";
    if (ldns_pkt_tc(m.get()))
        flags += " tc";
    if (ldns_pkt_rd(m.get()))
        flags += " rd";
    // BADVERS is 16, beyond the header's four rcode bits, so Rcode_Of has to take the OPT record's
    // extended bits into account for the BADVERS test below.
    return Rcode_Name(Rcode_Of(m.get())) + " id=" + std::to_string(ldns_pkt_id(m.get())) +
           " op=" + std::to_string(ldns_pkt_get_opcode(m.get())) + flags +
           " qd=" + std::to_string(ldns_pkt_qdcount(m.get())) +
           " an=" + std::to_string(ldns_pkt_ancount(m.get())) +
           (Has_Edns(m.get()) ? " udp=" + std::to_string(ldns_pkt_edns_udp_size(m.get())) : "");
}

// Each name holds characters that ldns prints escaped: a dot inside a label, a space, bytes above
// 127, the characters ; ( ), and a backslash. Name_Text must give ldns's text with only ASCII
// letters lowercased.
TEST(MessagePath, QuestionNameTextIsLdnsTextLowercased) {
    for (const char* name : {".", "Example.COM.", "a\\.b.example.", "sp\\032ace.x.",
                             "\\200\\001.x.", "semi\\;(paren\\).x.", "back\\\\slash."}) {
        ldns_rdf* rdf = ldns_dname_new_frm_str(name);
        ASSERT_NE(rdf, nullptr) << name;
        char* text = ldns_rdf2str(rdf);
        std::string expected = text;
        std::free(text);
        // The char is cast to unsigned char first, because passing a negative char other than EOF
        // to tolower is undefined behaviour, and bytes above 127 are negative where char is
        // signed.
        for (char& c : expected) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(Name_Text(rdf), expected) << name;
        ldns_rdf_deep_free(rdf);
    }
}

// Header byte 2 holds QR, opcode and RD. The counts are big-endian pairs at bytes 4, 6, 8 and 10,
// so bytes 5, 7, 9 and 11 are the low bytes of QDCOUNT, ANCOUNT, NSCOUNT and ARCOUNT. A message
// under 12 bytes or one with QR set gets no reply at all. Another opcode gets NOTIMP with no
// question echoed. A header without a question gets SERVFAIL, and a malformed question or
// misplaced OPT record gets FORMERR.
TEST(MessagePath, RejectsWhatIsNoPlainQuery) {
    // An OPT record: root owner, UDP size 1232, no flags, no options.
    static constexpr std::uint8_t k_opt[] = {0, 0, 41, 4, 208, 0, 0, 0, 0, 0, 0};
    Scripted answer([](const Request& r) { return Answer_A(r); });
    std::vector<Zone_Route> routes = {{".", &answer}};
    std::vector<std::uint8_t> good = Query_Wire("example.com.");

    // Each case starts from a copy of the good query and applies one byte edit to it.
    auto with = [&](auto change) {
        std::vector<std::uint8_t> wire = good;
        change(wire);
        return wire;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> wire;
        std::string expected;
    };
    const Case cases[] = {
        {"plain query", good, "NOERROR id=4660 op=0 qr rd qd=1 an=1"},
        {"shorter than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 11),
         "no reply"},
        {"a response", with([](auto& w) { w[2] |= 0x80; }), "no reply"},
        {"update opcode", with([](auto& w) { w[2] = static_cast<std::uint8_t>(5 << 3); }),
         "NOTIMP id=4660 op=5 qr qd=0 an=0"},
        {"no question", with([](auto& w) {
             // Only the 12-byte header is kept, and the low byte of QDCOUNT is cleared.
             w.resize(12);
             w[5] = 0;
         }),
         "SERVFAIL id=4660 op=0 qr rd qd=0 an=0"},
        {"two questions", with([](auto& w) { w[5] = 2; }), "FORMERR id=4660 op=0 qr rd qd=0 an=0"},
        {"question cut short", with([](auto& w) { w.resize(w.size() - 3); }),
         "FORMERR id=4660 op=0 qr rd qd=0 an=0"},
        {"garbage name", with([](auto& w) {
             // A compression pointer as the first byte of the question name, aimed far past the
             // end of this short message.
             w[12] = 0xC0;
             w[13] = 0xFF;
         }),
         "FORMERR id=4660 op=0 qr rd qd=0 an=0"},
        // RFC 6891 section 6.1.1: one OPT record at most, owned by the root, in the additional
        // section.
        {"two OPT records", with([&](auto& w) {
             w.insert(w.end(), std::begin(k_opt), std::end(k_opt));
             w.insert(w.end(), std::begin(k_opt), std::end(k_opt));
             // ARCOUNT is raised to 2 to match the two appended records, so the reader sees both
             // as additional records.
             w[11] = 2;
         }),
         "FORMERR id=4660 op=0 qr rd qd=0 an=0"},
        {"OPT record not owned by the root", with([&](auto& w) {
             // The same OPT fields, owned by the one-label name "a" instead of the root.
             const std::uint8_t owned[] = {1, 'a', 0, 0, 41, 4, 208, 0, 0, 0, 0, 0, 0};
             w.insert(w.end(), std::begin(owned), std::end(owned));
             w[11] = 1;
         }),
         "FORMERR id=4660 op=0 qr rd qd=0 an=0"},
        {"OPT record in the answer section", with([&](auto& w) {
             w.insert(w.end(), std::begin(k_opt), std::end(k_opt));
             // ANCOUNT is set to 1, so the appended OPT record is read as an answer record.
             w[7] = 1;
         }),
         "FORMERR id=4660 op=0 qr rd qd=0 an=0"},
        {"OPT record in the authority section", with([&](auto& w) {
             w.insert(w.end(), std::begin(k_opt), std::end(k_opt));
             // NSCOUNT is set to 1, so the record lands in the authority section.
             w[9] = 1;
         }),
         "FORMERR id=4660 op=0 qr rd qd=0 an=0"},
    };
    // Every case goes through one root route whose handler answers with an A record. Only the
    // plain query gets that far, so an=1 appears only there.
    for (const Case& c : cases) {
        EXPECT_EQ(Summary(Dispatch(routes, c.wire)), c.expected) << c.what;
    }
}

// The question facts as one line, to compare the wire reader's with ldns's.
std::string Facts_Text(const Request& r) {
    return r.name + " " + std::to_string(r.type) + " " + std::to_string(r.klass) +
           " edns=" + std::to_string(r.edns) + " do=" + std::to_string(r.do_bit) +
           " cd=" + std::to_string(r.cd_bit) + " udp=" + std::to_string(r.udp_size) +
           " version=" + std::to_string(r.edns_version) + " size=" + std::to_string(r.size);
}

// A query written byte by byte: header (ID 0x1234, RD, the given counts), `body` after it.
std::vector<std::uint8_t> Raw_Query(std::vector<std::uint8_t> body, std::uint16_t qd = 1,
                                    std::uint16_t ar = 0, std::uint8_t flags_low = 0) {
    // Byte 2 is 0x01 (RD only), and `flags_low` fills byte 3, where 0x10 is CD. Only the low byte
    // of each count is written, so `qd` and `ar` must stay below 256.
    std::vector<std::uint8_t> wire = {
        0x12, 0x34, 0x01, flags_low, 0, static_cast<std::uint8_t>(qd),
        0,    0,    0,    0,         0, static_cast<std::uint8_t>(ar)};
    wire.insert(wire.end(), body.begin(), body.end());
    return wire;
}

// Joins wire pieces, so cases can be written as name + type/class + OPT.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A name of labels of these lengths ('a' each), root label included.
std::vector<std::uint8_t> Long_Name(std::initializer_list<std::uint8_t> lengths) {
    std::vector<std::uint8_t> name;
    for (std::uint8_t length : lengths) {
        name.push_back(length);
        name.insert(name.end(), length, 'a');
    }
    name.push_back(0);
    return name;
}

// Plain queries are read without ldns; the facts must be those ldns gives, and whatever the
// reader takes ldns must read.
TEST(MessagePath, WireReaderGivesLdnsFactsForPlainQueries) {
    const std::vector<std::uint8_t> example = {7,   'E', 'x', 'a', 'm', 'p', 'l',
                                               'e', 3,   'c', 'o', 'm', 0};
    const std::vector<std::uint8_t> a_in = {0, 1, 0, 1};
    // OPT: root owner, type 41, UDP size 1232, extended rcode 0, version 0, flags, no options.
    const std::vector<std::uint8_t> opt = {0, 0, 41, 4, 208, 0, 0, 0, 0, 0, 0};
    // The final check shows how this variant reads: UDP size 4096 with DO set.
    const std::vector<std::uint8_t> opt_do = {0, 0, 41, 0x10, 0, 0, 0, 0x80, 0, 0, 0};
    const std::vector<std::uint8_t> opt_small = {0, 0, 41, 0, 100, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> opt_version = {0, 0, 41, 4, 208, 0, 1, 0, 0, 0, 0};
    const std::vector<std::uint8_t> opt_cookie = {0,  0, 41, 4, 208, 0, 0, 0, 0, 0, 12, 0,
                                                  10, 0, 8,  1, 2,   3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> opt_bad_option = {0, 0, 41, 4, 208, 0, 0, 0, 0, 0, 3, 0, 10, 9};
    const std::vector<std::uint8_t> opt_past_end = {0, 0, 41, 4, 208, 0, 0, 0, 0, 0, 9, 1};
    const std::vector<std::uint8_t> opt_owned = {1, 'a', 0, 0, 41, 4, 208, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> tsig = {0, 0, 250, 0, 255, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> wire;
        bool read;  // by the wire reader
    };
    // The reader declines anything outside a plain query: oversized names or labels, compression
    // pointers, trailing bytes, records other than one root-owned OPT, and counts that do not
    // match the bytes. A cut option inside OPT data it still reads, but OPT data running past the
    // message end it does not. Only the cases marked true are compared with ldns.
    const Case cases[] = {
        {"A", Raw_Query(example + a_in), true},
        {"AAAA, class CH", Raw_Query(example + std::vector<std::uint8_t>{0, 28, 0, 3}), true},
        {"root", Raw_Query(std::vector<std::uint8_t>{0, 0, 2, 0, 1}), true},
        {"odd characters",
         Raw_Query(std::vector<std::uint8_t>{5, 'a', '.', ' ', 0x80, '\\', 3, ';', '(', ')', 0} +
                   a_in),
         true},
        {"63-byte label", Raw_Query(Long_Name({63}) + a_in), true},
        {"255-byte name", Raw_Query(Long_Name({63, 63, 63, 61}) + a_in), true},
        {"256-byte name", Raw_Query(Long_Name({63, 63, 63, 62}) + a_in), false},
        {"64-byte label", Raw_Query(Long_Name({64}) + a_in), false},
        {"CD", Raw_Query(example + a_in, 1, 0, 0x10), true},
        {"OPT", Raw_Query(example + a_in + opt, 1, 1), true},
        {"OPT with DO", Raw_Query(example + a_in + opt_do, 1, 1), true},
        {"OPT below 512", Raw_Query(example + a_in + opt_small, 1, 1), true},
        {"OPT version 1", Raw_Query(example + a_in + opt_version, 1, 1), true},
        {"OPT with a cookie", Raw_Query(example + a_in + opt_cookie, 1, 1), true},
        {"OPT with a cut option", Raw_Query(example + a_in + opt_bad_option, 1, 1), true},
        {"OPT running past the end", Raw_Query(example + a_in + opt_past_end, 1, 1), false},
        {"OPT not owned by the root", Raw_Query(example + a_in + opt_owned, 1, 1), false},
        {"OPT counted, missing", Raw_Query(example + a_in, 1, 1), false},
        {"TSIG in the additional section", Raw_Query(example + a_in + tsig, 1, 1), false},
        {"bytes after the question", Raw_Query(example + a_in + std::vector<std::uint8_t>{0}),
         false},
        {"compressed name", Raw_Query(std::vector<std::uint8_t>{1, 'x', 0xC0, 18} + a_in), false},
        {"pointer to the header", Raw_Query(std::vector<std::uint8_t>{0xC0, 4} + a_in), false},
        {"name without an end", Raw_Query(std::vector<std::uint8_t>{3, 'a', 'b', 'c'}), false},
        {"question cut short", Raw_Query(example + std::vector<std::uint8_t>{0, 1, 0}), false},
        {"no question", Raw_Query({}, 0), false},
        {"two questions", Raw_Query(example + a_in + example + a_in, 2), false},
    };
    // Both transports are run, because the transport is set on the request before the facts are
    // read, so it is one of the reader's inputs.
    for (Transport transport : {Transport::udp, Transport::tcp}) {
        for (const Case& c : cases) {
            Request fast;
            fast.wire = c.wire;
            fast.transport = transport;
            // ASSERT stops the test at the first wrong verdict, since every later case would
            // repeat the failure.
            ASSERT_EQ(Read_Question_Facts(fast), c.read) << c.what;
            if (!c.read) {
                continue;
            }
            Request parsed;
            parsed.wire = c.wire;
            parsed.transport = transport;
            // Query() has ldns parse the same bytes. It must succeed for every case the reader
            // took, which is the second half of the rule above.
            ASSERT_NE(parsed.Query(), nullptr) << c.what;
            ASSERT_TRUE(Fill_Question_Facts(parsed)) << c.what;
            EXPECT_EQ(Facts_Text(fast), Facts_Text(parsed)) << c.what;
        }
    }
    // A fixed example shows the actual values: the name is lowercased from "Example", the type and
    // class are 1, DO is set, the UDP size is 4096, and size equals that UDP size.
    Request example_request;
    example_request.wire = Raw_Query(example + a_in + opt_do, 1, 1);
    ASSERT_TRUE(Read_Question_Facts(example_request));
    EXPECT_EQ(Facts_Text(example_request),
              "example.com. 1 1 edns=1 do=1 cd=0 udp=4096 version=0 size=4096");
}

// A message built from record lines ("SECTION owner ttl class type data").
Message Build_Message(const std::vector<std::string>& lines) {
    Message message(ldns_pkt_new());
    ldns_pkt_set_id(message.get(), 0xBEEF);
    ldns_pkt_set_qr(message.get(), true);
    for (const std::string& line : lines) {
        std::size_t space = line.find(' ');
        std::string section = line.substr(0, space);
        ldns_rr* rr = nullptr;
        bool question = section == "Q";
        std::string text = line.substr(space + 1);
        ldns_status status = question
                                 ? ldns_rr_new_question_frm_str(&rr, text.c_str(), nullptr, nullptr)
                                 : ldns_rr_new_frm_str(&rr, text.c_str(), 0, nullptr, nullptr);
        EXPECT_EQ(status, LDNS_STATUS_OK) << line;
        ldns_pkt_push_rr(message.get(),
                         question          ? LDNS_SECTION_QUESTION
                         : section == "AN" ? LDNS_SECTION_ANSWER
                         : section == "NS" ? LDNS_SECTION_AUTHORITY
                                           : LDNS_SECTION_ADDITIONAL,
                         rr);
    }
    return message;
}

// Replies are written without ldns's encoder; the bytes must be those it writes.
TEST(MessagePath, WireWriterWritesWhatLdnsWrites) {
    // 1200 answers for one owner, with the last address byte repeating after 256 values.
    std::vector<std::string> many_addresses = {"Q big.example. IN A"};
    for (int i = 0; i < 1200; ++i) {
        many_addresses.push_back("AN big.example. 60 IN A 192.0.2." + std::to_string(i % 256));
    }
    std::vector<std::string> many_names = {"Q list.example. IN PTR"};
    // 300 PTR answers, each pointing to a distinct name.
    for (int i = 0; i < 300; ++i) {
        many_names.push_back("AN list.example. 60 IN PTR n" + std::to_string(i) + ".example.");
    }
    const std::vector<std::vector<std::string>> messages = {
        {},
        {"Q example.com. IN A"},
        {"Q WWW.Example.COM. IN A", "AN www.example.com. 300 IN CNAME web.Example.COM.",
         "AN web.Example.COM. 300 IN A 192.0.2.1", "AN web.example.com. 300 IN A 192.0.2.2"},
        {"Q example.com. IN MX", "AN example.com. 60 IN MX 10 mail.example.com.",
         "NS example.com. 60 IN NS ns1.example.com.",
         "NS example.com. 60 IN SOA ns1.example.com. host.example.com. 1 2 3 4 5",
         "AR ns1.example.com. 60 IN A 192.0.2.53", "AR ns1.example.com. 60 IN AAAA 2001:db8::53"},
        {"Q _sip._udp.example. IN SRV", "AN _sip._udp.example. 60 IN SRV 1 2 5060 sip.example.",
         "AN _sip._udp.example. 60 IN TXT \"some text\" \"more\"",
         "AN 1.2.0.192.in-addr.arpa. 60 IN PTR host.example."},
        {"Q . IN NS", "AN . 60 IN NS a.root-servers.net.", "AN a\\.b.example. 60 IN A 192.0.2.9"},
        many_addresses,
        many_names,
    };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        Message message = Build_Message(messages[i]);
        EXPECT_EQ(To_Wire(message.get()), To_Wire_With_Ldns(message.get())) << "message " << i;
        // With an OPT record: UDP size, DO, an extended rcode, options as raw data.
        ldns_pkt_set_edns_udp_size(message.get(), 1232);
        ldns_pkt_set_edns_do(message.get(), true);
        Set_Rcode(message.get(), rcode::k_badvers);
        message->_edns_present = 1;
        EXPECT_EQ(To_Wire(message.get()), To_Wire_With_Ldns(message.get())) << "message " << i;
        // The option bytes are set as raw data, so both encoders must copy them unchanged.
        const std::uint8_t cookie[] = {0, 10, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};
        ldns_pkt_set_edns_data(message.get(),
                               ldns_rdf_new_frm_data(LDNS_RDF_TYPE_UNKNOWN, sizeof cookie, cookie));
        EXPECT_EQ(To_Wire(message.get()), To_Wire_With_Ldns(message.get())) << "message " << i;
    }
}

// The longest matching zone wins: "a.example." goes to the example. handler, and root is never
// asked. A name under no configured zone is REFUSED, and a zone route with no handler gets
// SERVFAIL. The client's EDNS size 1232 is echoed in the reply.
TEST(MessagePath, RoutesByLongestZoneAndRefusesOthers) {
    Scripted root([](const Request& r) { return Answer_A(r); });
    Scripted example([](const Request&) { return Reply::Failure(rcode::k_nxdomain); });
    EXPECT_EQ(Summary(Dispatch({{"example.", &example}, {".", &root}},
                               Query_Wire("a.example.", LDNS_RR_TYPE_A, 1232))),
              "NXDOMAIN id=4660 op=0 qr rd qd=1 an=0 udp=1232");
    EXPECT_EQ(root.count, 0);
    EXPECT_EQ(Summary(Dispatch({{"example.", &example}, {".", &root}}, Query_Wire("other."))),
              "NOERROR id=4660 op=0 qr rd qd=1 an=1");
    EXPECT_EQ(Summary(Dispatch({{"example.", &example}}, Query_Wire("other."))),
              "REFUSED id=4660 op=0 qr rd qd=1 an=0");
    // A block without any handler cannot answer.
    EXPECT_EQ(Summary(Dispatch({{".", nullptr}}, Query_Wire("other."))),
              "SERVFAIL id=4660 op=0 qr rd qd=1 an=0");
}

// Finishing puts the query's ID (4660) back in place of the plugin's 999. The OPT record follows
// the client: it is dropped when the query had none, and it carries the client's 700 instead of
// the plugin's 4096 when it did.
TEST(MessagePath, FinishingRestoresIdAndMirrorsTheClientsOpt) {
    // The plugin's message carries another ID and an OPT record the client did not send.
    Scripted sloppy([](const Request& r) {
        Reply reply = Answer_A(r);
        ldns_pkt_set_id(reply.message(), 999);
        ldns_pkt_set_edns_udp_size(reply.message(), 4096);
        reply.message()->_edns_present = 1;
        return reply;
    });
    EXPECT_EQ(Summary(Dispatch({{".", &sloppy}}, Query_Wire("x."))),
              "NOERROR id=4660 op=0 qr rd qd=1 an=1");
    EXPECT_EQ(Summary(Dispatch({{".", &sloppy}}, Query_Wire("x.", LDNS_RR_TYPE_A, 700))),
              "NOERROR id=4660 op=0 qr rd qd=1 an=1 udp=700");
}

// The handler is never called (count 0), and the reply has no answer but keeps the client's UDP
// size.
TEST(MessagePath, BadversForANewerEdnsVersion) {
    Scripted answer([](const Request& r) { return Answer_A(r); });
    std::vector<std::uint8_t> wire = Query_Wire("x.", LDNS_RR_TYPE_A, 1232);
    // OPT record at the end: name 0, type 41, class size, TTL = ext-rcode, version, flags.
    wire[wire.size() - 11 + 6] = 1;  // version 1
    std::vector<std::uint8_t> reply = Dispatch({{".", &answer}}, wire);
    EXPECT_EQ(Summary(reply), "BADVERS id=4660 op=0 qr rd qd=1 an=0 udp=1232");
    EXPECT_EQ(answer.count, 0);
}

// ---- cache

std::shared_ptr<Request> Make_Request(const std::string& name, bool do_bit = false,
                                      bool cd_bit = false) {
    // The request bytes are edited before Fill_Question_Facts, so the facts reflect DO and CD.
    // Filling first would leave them stale. With no options, the OPT's last four bytes are its two
    // flag bytes and RDLENGTH, so size-4 is the flag byte whose top bit is DO. Byte 3's 0x10 is
    // CD.
    auto request = std::make_shared<Request>();
    request->wire = Query_Wire(name, LDNS_RR_TYPE_A,
                               do_bit ? std::optional<std::uint16_t>(1232) : std::nullopt);
    if (do_bit) {
        request->wire[request->wire.size() - 4] |= 0x80;  // the OPT record's flags
    }
    if (cd_bit) {
        request->wire[3] |= 0x10;
    }
    Fill_Question_Facts(*request);
    return request;
}

// Serves `request` through `handler` and returns the finished reply's summary and TTLs.
std::string Serve(Handler& handler, const std::shared_ptr<Request>& request) {
    std::string out = "no reply";
    handler.Serve(request, [&](Reply reply) {
        Wire_Reply wire = Finish_Reply(*request, std::move(reply));
        Message m = Parse_Message(wire.bytes);
        out = Summary(wire.bytes);
        for (ldns_rr_list* list : {ldns_pkt_answer(m.get()), ldns_pkt_authority(m.get()),
                                   ldns_pkt_additional(m.get())}) {
            for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
                out += " ttl=" + std::to_string(ldns_rr_ttl(ldns_rr_list_rr(list, i)));
            }
        }
    });
    return out;
}

using cache::Cache;
using cache::Cache_Config;

// A reply with records in every section, each with its own TTL.
Reply Full_Answer(const Request& request) {
    // TTLs are 300, 100 and 50 across the three sections, so the cache's cap and its smallest-TTL
    // rule can be seen separately. RA is set.
    Message reply = Make_Reply(request.Query());
    const std::pair<const char*, ldns_pkt_section> records[] = {
        {" 300 IN A 192.0.2.1", LDNS_SECTION_ANSWER},
        {" 100 IN NS ns.example.", LDNS_SECTION_AUTHORITY},
        {" 50 IN A 192.0.2.53", LDNS_SECTION_ADDITIONAL},
    };
    for (const auto& [text, section] : records) {
        ldns_rr* rr = nullptr;
        std::string owner = section == LDNS_SECTION_ADDITIONAL ? "ns.example." : request.name;
        ldns_rr_new_frm_str(&rr, (owner + text).c_str(), 0, nullptr, nullptr);
        ldns_pkt_push_rr(reply.get(), section, rr);
    }
    ldns_pkt_set_ra(reply.get(), true);
    return Reply::Answer(std::move(reply));
}

// A first answer passes through without aa, but every TTL is already capped to 30. The second ask,
// in another letter case, is a hit with aa added, and upstream is still asked once. After 12
// seconds the hit shows 30 - 12 = 18. After 18 more seconds the entry has reached zero, so
// upstream is asked again and fresh TTLs of 30 appear.
TEST(Cache, CapsEveryTtlAndServesRepeatsAuthoritatively) {
    Manual_Clock clock;
    Scripted upstream(Full_Answer);
    Cache_Config config;
    config.success_ttl = std::chrono::seconds(30);
    Cache cache(config, Next(&upstream), clock);
    EXPECT_EQ(Serve(cache, Make_Request("a.example.")),
              "NOERROR id=4660 op=0 qr rd qd=1 an=1 ttl=30 ttl=30 ttl=30");
    EXPECT_EQ(Serve(cache, Make_Request("A.Example.")),
              "NOERROR id=4660 op=0 qr aa rd qd=1 an=1 ttl=30 ttl=30 ttl=30");
    EXPECT_EQ(upstream.count, 1);

    // The TTL counts down with the clock; at zero the entry is gone.
    clock.Advance(std::chrono::seconds(12));
    EXPECT_EQ(Serve(cache, Make_Request("a.example.")),
              "NOERROR id=4660 op=0 qr aa rd qd=1 an=1 ttl=18 ttl=18 ttl=18");
    clock.Advance(std::chrono::seconds(18));
    EXPECT_EQ(Serve(cache, Make_Request("a.example.")),
              "NOERROR id=4660 op=0 qr rd qd=1 an=1 ttl=30 ttl=30 ttl=30");
    EXPECT_EQ(upstream.count, 2);

    // Below the cap the smallest TTL of the reply applies to every record.
    Cache roomy(Cache_Config{}, Next(&upstream), clock);
    EXPECT_EQ(Serve(roomy, Make_Request("b.example.")),
              "NOERROR id=4660 op=0 qr rd qd=1 an=1 ttl=50 ttl=50 ttl=50");
}

// Letter case does not split keys: both spellings share one upstream query. DO and CD each make a
// separate entry, which brings the count to 3. Drop with the name then removes the plain entry, so
// the next ask goes upstream (count 4).
TEST(Cache, KeysHoldNameTypeClassDoAndCd) {
    Manual_Clock clock;
    Scripted upstream([](const Request& r) { return Answer_A(r); });
    Cache cache(Cache_Config{}, Next(&upstream), clock);
    Serve(cache, Make_Request("k.example."));
    Serve(cache, Make_Request("K.EXAMPLE."));
    EXPECT_EQ(upstream.count, 1);
    Serve(cache, Make_Request("k.example.", true));
    Serve(cache, Make_Request("k.example.", false, true));
    EXPECT_EQ(upstream.count, 3);
    cache.Drop({"k.example."});
    Serve(cache, Make_Request("k.example."));
    EXPECT_EQ(upstream.count, 4);
}

// Each reply is asked for twice. A count of 1 means the second ask was served from the cache, and
// 2 means the reply was not stored. A fresh clock, upstream and cache per case keep entries from
// carrying over.
TEST(Cache, WhatIsNotKept) {
    struct Case {
        const char* what;
        std::function<Reply(const Request&)> reply;
        int upstream_queries;  // after asking twice
    };
    const Case cases[] = {
        {"SERVFAIL written by a plugin is kept (5 s)",
         [](const Request& r) {
             return Reply::Answer(Make_Error_Reply(r.Query(), rcode::k_servfail));
         },
         1},
        {"a failure nobody wrote is not", [](const Request&) { return Reply::Failure(2); }, 2},
        {"a truncated reply is not",
         [](const Request& r) {
             Reply reply = Answer_A(r);
             ldns_pkt_set_tc(reply.message(), true);
             return reply;
         },
         2},
        {"REFUSED is not",
         [](const Request& r) {
             return Reply::Answer(Make_Error_Reply(r.Query(), rcode::k_refused));
         },
         2},
        {"a reply to another question is not",
         [](const Request&) {
             std::shared_ptr<Request> other = Make_Request("other.example.");
             return Answer_A(*other);
         },
         2},
    };
    for (const Case& c : cases) {
        Manual_Clock clock;
        Scripted upstream(c.reply);
        Cache cache(Cache_Config{}, Next(&upstream), clock);
        Serve(cache, Make_Request("q.example."));
        Serve(cache, Make_Request("q.example."));
        EXPECT_EQ(upstream.count, c.upstream_queries) << c.what;
    }
}

// The capacity bounds the entries of the whole store, not of each shard: as many names as
// the capacity all stay, however the shards share them out.
TEST(Cache, StoreHoldsItsWholeCapacity) {
    auto now = std::chrono::steady_clock::now();
    // Every entry is stored now with TTL 60, so Find at the same instant never treats one as
    // expired.
    auto entry = [&] {
        auto e = std::make_shared<cache::Entry>();
        e->stored = now;
        e->ttl = 60;
        return e;
    };
    auto key = [](int i) {
        return cache::Make_Key("n" + std::to_string(i) + ".", 1, 1, false, false);
    };
    // A capacity of 1 checks the smallest store. The loop after the fill inserts capacity + 5 more
    // keys, so every shard has to make room at least once.
    for (std::size_t capacity : {1u, 100u, 1000u}) {
        cache::Store store(capacity);
        for (std::size_t i = 0; i < capacity; ++i) {
            store.Insert(key(static_cast<int>(i)), entry());
        }
        EXPECT_EQ(store.Size(), capacity);
        std::size_t found = 0;
        for (std::size_t i = 0; i < capacity; ++i) {
            found += store.Find(key(static_cast<int>(i)), now) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(found, capacity);
        // Beyond it, an entry makes room for the next and the newest is kept.
        for (std::size_t i = capacity; i < 2 * capacity + 5; ++i) {
            store.Insert(key(static_cast<int>(i)), entry());
            EXPECT_NE(store.Find(key(static_cast<int>(i)), now), nullptr);
        }
        EXPECT_EQ(store.Size(), capacity);
    }
}

// Cache hits are patched from stored wire bytes; they must read byte for byte as the same
// answer built with ldns and finished.
TEST(Cache, StoredWireHitsMatchFinishedMessages) {
    auto with_soa = [](const Request& r) {
        Message reply = Make_Error_Reply(r.Query(), rcode::k_nxdomain);
        ldns_rr* rr = nullptr;
        ldns_rr_new_frm_str(&rr, "example. 60 IN SOA ns.example. host.example. 1 2 3 4 5", 0,
                            nullptr, nullptr);
        ldns_pkt_push_rr(reply.get(), LDNS_SECTION_AUTHORITY, rr);
        ldns_pkt_set_ad(reply.get(), true);
        return Reply::Answer(std::move(reply));
    };
    const std::pair<const char*, std::function<Reply(const Request&)>> replies[] = {
        {"one record", [](const Request& r) { return Answer_A(r); }},
        {"every section", Full_Answer},
        {"nxdomain with soa", with_soa},
        {"servfail", [](const Request& r) {
             return Reply::Answer(Make_Error_Reply(r.Query(), rcode::k_servfail));
         }}};
    struct Asker {
        const char* what;
        std::string name;
        std::optional<std::uint16_t> edns;
        bool do_bit;
        bool rd;
        bool patched;  // served from the stored bytes
    };
    const Asker askers[] = {
        {"same spelling", "w.example.", std::nullopt, false, true, true},
        {"other case", "W.Example.", std::nullopt, false, true, false},
        {"edns", "w.example.", 1232, false, true, true},
        {"edns below 512", "w.example.", 100, false, true, true},
        {"edns with do", "w.example.", 1232, true, true, true},
        {"no rd", "w.example.", std::nullopt, false, false, true},
    };
    for (const auto& [what, make] : replies) {
        for (const Asker& asker : askers) {
            std::shared_ptr<Request> first = Make_Request("w.example.");
            // The reply is always made for "w.example." in lowercase, so the other-case asker
            // differs from the stored question.
            Reply reply = make(*first);
            std::shared_ptr<cache::Entry> entry =
                cache::Make_Entry(*first, reply.message(), 30, std::chrono::steady_clock::now());
            ASSERT_FALSE(entry->wire.empty()) << what;

            auto request = std::make_shared<Request>();
            request->wire = Query_Wire(asker.name, LDNS_RR_TYPE_A, asker.edns, 0xBEEF);
            // Clears RD in header byte 2, so the patched reply has to follow the new request's RD.
            if (!asker.rd) {
                request->wire[2] &= static_cast<std::uint8_t>(~0x01);
            }
            if (asker.do_bit) {
                request->wire[request->wire.size() - 4] |= 0x80;  // the OPT record's flags
            }
            Fill_Question_Facts(*request);
            std::optional<Wire_Reply> patched = cache::Hit_Wire(*entry, *request, 17);
            Wire_Reply built =
                Finish_Reply(*request, Reply::Answer(cache::Hit_Message(*entry, *request, 17)));
            ASSERT_EQ(patched.has_value(), asker.patched) << what << ", " << asker.what;
            if (patched) {
                EXPECT_EQ(patched->bytes, built.bytes) << what << ", " << asker.what;
                EXPECT_EQ(patched->rcode, built.rcode) << what << ", " << asker.what;
                EXPECT_EQ(patched->flags, built.flags) << what << ", " << asker.what;
            }
        }
    }
}

// ---- hosts answers written as wire bytes

// A plain query's hosts answer is written straight into wire bytes; finished, alone or through
// the cache (a miss, a hit, another spelling, a reply too large for the client), the bytes must
// be those of the answer built as a message.
TEST(Hosts, WrittenAnswersReadAsMessagesWould) {
    asio::io_context io;
    Name_Changes changes;
    hosts::Hosts_Config config;
    config.path = "/nonexistent/hosts";
    config.origins = {"."};
    config.inline_lines = {"192.0.2.1 example.com www.example.com", "2001:db8::1 example.com",
                           "192.0.2.2 a\\.b.example"};
    for (int i = 0; i < 1000; ++i) {
        config.inline_lines.push_back("10.0." + std::to_string(i / 256) + "." +
                                      std::to_string(i % 256) + " big.example");
    }
    config.fallthrough = true;
    hosts::Hosts hosts(config, Next(), io, changes);

    struct Ask {
        std::string name;
        ldns_rr_type type;
        std::optional<std::uint16_t> edns;
        bool do_bit;
        Transport transport;
    };
    // Every name and type is asked four ways: without EDNS, with EDNS 1232 and DO, with EDNS 100,
    // and over TCP. The names include other letter cases and one unlisted name.
    std::vector<Ask> asks;
    for (const char* name : {"example.com.", "EXAMPLE.Com.", "www.example.com.", "big.example.",
                             "Big.Example.", "not.listed."}) {
        for (ldns_rr_type type : {LDNS_RR_TYPE_A, LDNS_RR_TYPE_AAAA, LDNS_RR_TYPE_MX}) {
            asks.push_back({name, type, std::nullopt, false, Transport::udp});
            asks.push_back({name, type, 1232, true, Transport::udp});
            asks.push_back({name, type, 100, false, Transport::udp});
            asks.push_back({name, type, std::nullopt, false, Transport::tcp});
        }
    }
    // `written` chooses how the facts are read: the wire reader (true) or ldns (false). Everything
    // else in the request, including ID 0x4242, is the same.
    auto request_for = [](const Ask& ask, bool written) {
        auto request = std::make_shared<Request>();
        request->wire = Query_Wire(ask.name, ask.type, ask.edns, 0x4242);
        if (ask.do_bit) {
            request->wire[request->wire.size() - 4] |= 0x80;
        }
        request->transport = ask.transport;
        // The ldns path is the one taken by queries whose facts ldns read.
        EXPECT_TRUE(written ? Read_Question_Facts(*request) : Fill_Question_Facts(*request));
        return request;
    };
    auto serve = [](Handler& handler, const std::shared_ptr<Request>& request) {
        std::vector<std::uint8_t> bytes;
        handler.Serve(request,
                      [&](Reply reply) { bytes = Finish_Reply(*request, std::move(reply)).bytes; });
        return bytes;
    };
    Manual_Clock clock;
    Cache_Config cache_config;
    cache_config.success_ttl = std::chrono::seconds(60);
    // Two caches share the hosts handler and the clock. One only ever sees wire-read requests and
    // the other ldns-read ones. Both therefore hold the same entries at the same ages, so their
    // hits must match byte for byte.
    Cache written_cache(cache_config, Next(&hosts), clock);
    Cache message_cache(cache_config, Next(&hosts), clock);
    for (const Ask& ask : asks) {
        std::string what = ask.name + " " + std::to_string(ask.type) + " " +
                           std::to_string(ask.edns.value_or(0)) +
                           (ask.transport == Transport::tcp ? " tcp" : " udp");
        std::vector<std::uint8_t> expected = serve(hosts, request_for(ask, false));
        EXPECT_EQ(serve(hosts, request_for(ask, true)), expected) << what;
        EXPECT_EQ(serve(written_cache, request_for(ask, true)),
                  serve(message_cache, request_for(ask, false)))
            << what << ", through the cache";
        // Advancing one second per ask makes repeated names later in the list come back as cache
        // hits with aged TTLs.
        clock.Advance(std::chrono::seconds(1));
    }
}

// ---- log line

// Types, classes and addresses are written without ldns's and asio's printers; the text must
// be theirs.
TEST(LogLine, TypesClassesAndAddressesReadAsLdnsAndAsioPrintThem) {
    // ldns returns an allocated string or null. The text is copied, the string is freed, and the
    // TYPEnnn or CLASSnnn fallback is used when ldns gives null.
    auto ldns_text = [](char* text, const std::string& fallback) {
        std::string out = text != nullptr ? text : fallback;
        std::free(text);
        return out;
    };
    // An unsigned loop variable is used because a uint16_t one could never exceed 0xFFFF, so the
    // loop would not end. ASSERT stops at the first mismatch instead of reporting thousands.
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        auto v = static_cast<std::uint16_t>(value);
        ASSERT_EQ(log::Type_Text(v), ldns_text(ldns_rr_type2str(static_cast<ldns_rr_type>(v)),
                                               "TYPE" + std::to_string(v)))
            << value;
        ASSERT_EQ(log::Class_Text(v), ldns_text(ldns_rr_class2str(static_cast<ldns_rr_class>(v)),
                                                "CLASS" + std::to_string(v)))
            << value;
    }
    for (const char* text :
         {"0.0.0.0", "255.255.255.255", "192.0.2.1", "10.0.100.9", "1.20.3.40"}) {
        // IPv4 addresses print bare. IPv6 addresses are bracketed so a port can follow them.
        EXPECT_EQ(log::Remote_Text(asio::ip::make_address(text)), text);
    }
    EXPECT_EQ(log::Remote_Text(asio::ip::make_address("2001:db8::7")), "[2001:db8::7]");
}

TEST(LogLine, Fields) {
    // 0x8580 sets qr (0x8000), aa (0x0400), rd (0x0100) and ra (0x0080). 0xFFF0 also sets tc, z,
    // ad, cd and every opcode bit, but only flag names are printed.
    EXPECT_EQ(log::Flags_Text(0x8580), "qr,aa,rd,ra");
    EXPECT_EQ(log::Flags_Text(0xFFF0), "qr,aa,tc,rd,ra,z,ad,cd");
    EXPECT_EQ(log::Flags_Text(0), "");
    // Fractions of a second keep their digits up to the last nonzero one: 211000 ns gives
    // "0.000211s", and a whole 2 s gives "2s" with no point.
    EXPECT_EQ(log::Duration_Text(std::chrono::nanoseconds(211000)), "0.000211s");
    EXPECT_EQ(log::Duration_Text(std::chrono::seconds(2)), "2s");
    EXPECT_EQ(log::Duration_Text(std::chrono::nanoseconds(1500000001)), "1.500000001s");

    // The logged name is lowercased. The request size is 29 bytes: a 12-byte header, a 13-byte
    // name, and 4 bytes of type and class.
    std::shared_ptr<Request> request = Make_Request("Example.COM.");
    request->client_address = asio::ip::make_address("2001:db8::7");
    request->client_port = 53712;
    request->transport = Transport::tcp;
    // The facts are filled again now that the transport is TCP, because Make_Request filled them
    // before the transport was set.
    Fill_Question_Facts(*request);
    // Only the size, rcode and flags of the reply are logged: 66 bytes, NXDOMAIN, and 0x8180
    // printed as qr,rd,ra.
    Wire_Reply reply;
    reply.bytes.resize(66);
    reply.rcode = rcode::k_nxdomain;
    reply.flags = 0x8180;
    EXPECT_EQ(
        log::Format_Line(log::k_common_format, *request, reply, std::chrono::nanoseconds(211000)),
        "[2001:db8::7]:53712 - 4660 \"A IN example.com. tcp 29 false 65535\" NXDOMAIN "
        "qr,rd,ra 66 0.000211s");
}

}  // namespace
}  // namespace velkor::server
