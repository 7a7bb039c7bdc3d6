// Owning handles for ldns packets and records, and the reply skeletons every plugin builds on.
#pragma once

#include "dns/ldns.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velkor::server {

struct Packet_Deleter {
    void operator()(ldns_pkt* packet) const noexcept { ldns_pkt_free(packet); }
};
struct Record_Deleter {
    void operator()(ldns_rr* record) const noexcept { ldns_rr_free(record); }
};

// A DNS message parsed or built with ldns; null means "none".
using Message = std::unique_ptr<ldns_pkt, Packet_Deleter>;
using Record = std::unique_ptr<ldns_rr, Record_Deleter>;

// Response codes used across the server, extended ones included (BADVERS needs the OPT record).
namespace rcode {
inline constexpr std::uint16_t k_noerror = 0;
inline constexpr std::uint16_t k_formerr = 1;
inline constexpr std::uint16_t k_servfail = 2;
inline constexpr std::uint16_t k_nxdomain = 3;
inline constexpr std::uint16_t k_notimp = 4;
inline constexpr std::uint16_t k_refused = 5;
inline constexpr std::uint16_t k_badvers = 16;
}  // namespace rcode

// Big-endian fields of wire bytes; the caller has checked the bounds.
inline std::uint16_t Read_16(std::span<const std::uint8_t> wire, std::size_t at) {
    return static_cast<std::uint16_t>((wire[at] << 8) | wire[at + 1]);
}
inline std::uint32_t Read_32(std::span<const std::uint8_t> wire, std::size_t at) {
    return static_cast<std::uint32_t>(Read_16(wire, at)) << 16 | Read_16(wire, at + 2);
}
inline void Write_16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
inline void Append_16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// Parses wire bytes; null when ldns cannot read them.
Message Parse_Message(std::span<const std::uint8_t> wire);

// False when the message's OPT records break RFC 6891 section 6.1.1: more than one, an owner
// other than the root, or one outside the additional section. True when there is none, or
// when the records cannot be walked (the parser then rejects the message).
bool Opt_Records_Valid(std::span<const std::uint8_t> wire);

// Moves `at` past the name that starts there (labels, or a compression pointer ending it);
// false when the name runs past the end of `wire` or uses a reserved label type.
bool Skip_Name(std::span<const std::uint8_t> wire, std::size_t& at);

// The wire form of `message` (names compressed, a name only against the same bytes); empty
// when ldns cannot write it.
std::vector<std::uint8_t> To_Wire(const ldns_pkt* message);
// Writes domain names into a message being built, compressed as To_Wire (and ldns) does: each
// suffix of a name, longest first, is looked up among the names written before at offsets
// below 16384, byte for byte; the first found becomes a pointer, the labels before it are
// written out.
class Name_Compression {
  public:
    explicit Name_Compression(std::vector<std::uint8_t>& out) : out_(out) {}
    // Appends `name` (uncompressed wire form; its bytes must outlive this object). False, with
    // part of it maybe written, when it is no plain label sequence ending in the root label
    // or too many names were written.
    bool Write(std::span<const std::uint8_t> name);

  private:
    // A name (suffix) written at `offset`, as its uncompressed bytes.
    struct Written_Name {
        const std::uint8_t* data;
        std::size_t size;
        std::uint16_t offset;
    };
    static constexpr std::size_t k_max_names = 128;
    std::vector<std::uint8_t>& out_;
    Written_Name names_[k_max_names];
    std::size_t count_ = 0;
};

// The same bytes as written by ldns itself (To_Wire writes them its own way for the messages
// it knows how to, and checks are held to this).
std::vector<std::uint8_t> To_Wire_With_Ldns(const ldns_pkt* message);

// A reply to `query`: its ID and opcode, QR set, RD and CD copied, the question copied (client's
// case kept), rcode NOERROR, no records and no OPT record (the server adds the OPT record the
// client asked for when the reply leaves).
Message Make_Reply(const ldns_pkt* query);

// Make_Reply with `code` set (extended codes go into the OPT record).
Message Make_Error_Reply(const ldns_pkt* query, std::uint16_t code);

// The full response code: header rcode plus the OPT record's extended bits.
std::uint16_t Rcode_Of(const ldns_pkt* message);
void Set_Rcode(ldns_pkt* message, std::uint16_t code);

// "NOERROR", "SERVFAIL", "BADVERS", ... and "RCODE<n>" for codes without a name.
std::string Rcode_Name(std::uint16_t code);

// Whether the message carries an OPT record.
bool Has_Edns(const ldns_pkt* message);
// Removes the OPT record and every EDNS field.
void Clear_Edns(ldns_pkt* message);

}  // namespace velkor::server
