// Log line formatting.
#include "plugin/log/format.h"

#include <array>
#include <cstdlib>

namespace velkor::server::log {

namespace {

// ldns prints a type or class into a buffer it allocates for the purpose; the common values
// are printed once here and looked up.
constexpr std::size_t k_table_size = 300;

// ldns allocates the returned text, so it is copied into a std::string before being freed; when
// ldns returns null the generic form is built instead, e.g. 65280 gives "TYPE65280".
std::string Ldns_Type_Text(std::uint16_t type) {
    char* text = ldns_rr_type2str(static_cast<ldns_rr_type>(type));
    std::string out = text != nullptr ? text : "TYPE" + std::to_string(type);
    std::free(text);
    return out;
}

// Works like Ldns_Type_Text: the ldns buffer is copied, then freed, with "CLASS" plus the number
// as the fallback.
std::string Ldns_Class_Text(std::uint16_t klass) {
    char* text = ldns_rr_class2str(static_cast<ldns_rr_class>(klass));
    std::string out = text != nullptr ? text : "CLASS" + std::to_string(klass);
    std::free(text);
    return out;
}

// Holds the printed text of values 0 to 299. It is built once by calling `print` for each index,
// so later lookups neither call ldns nor allocate there.
struct Text_Table {
    std::array<std::string, k_table_size> text;
    explicit Text_Table(std::string (*print)(std::uint16_t)) {
        for (std::size_t i = 0; i < k_table_size; ++i) {
            text[i] = print(static_cast<std::uint16_t>(i));
        }
    }
};

}  // namespace

// The function-local static is built on first use, and C++ makes that initialisation thread-safe.
// Types of 300 or more, such as 65280, bypass the table and go to ldns on every call.
std::string Type_Text(std::uint16_t type) {
    static const Text_Table table(Ldns_Type_Text);
    return type < k_table_size ? table.text[type] : Ldns_Type_Text(type);
}

// Uses the same split as Type_Text: classes below 300 come from a table built once, and larger
// ones are printed by ldns each time.
std::string Class_Text(std::uint16_t klass) {
    static const Text_Table table(Ldns_Class_Text);
    return klass < k_table_size ? table.text[klass] : Ldns_Class_Text(klass);
}

std::string Remote_Text(const asio::ip::address& address) {
    if (address.is_v4()) {
        // Dotted quad written directly: asio goes through inet_ntop and sprintf.
        asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
        char text[16];
        std::size_t out = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            unsigned value = bytes[i];
            // Leading zeros are skipped: 205 writes '2', then 205/10%10 = 0, then '5'; 42 writes
            // "42"; 7 writes only "7".
            if (value >= 100) {
                text[out++] = static_cast<char>('0' + value / 100);
            }
            if (value >= 10) {
                text[out++] = static_cast<char>('0' + value / 10 % 10);
            }
            text[out++] = static_cast<char>('0' + value % 10);
            if (i < 3) {
                text[out++] = '.';
            }
        }
        return std::string(text, out);
    }
    // IPv6 gets brackets so that the ":port" that follows in the common format stays unambiguous.
    return "[" + address.to_string() + "]";
}

std::string Flags_Text(std::uint16_t flags) {
    struct Bit {
        std::uint16_t mask;
        const char* name;
    };
    // The table order fixes the output order. For example, 0x8180 matches qr, rd and ra, giving
    // "qr,rd,ra".
    static constexpr Bit k_bits[] = {{0x8000, "qr"}, {0x0400, "aa"}, {0x0200, "tc"},
                                     {0x0100, "rd"}, {0x0080, "ra"}, {0x0040, "z"},
                                     {0x0020, "ad"}, {0x0010, "cd"}};
    std::string out;
    for (const Bit& bit : k_bits) {
        if ((flags & bit.mask) != 0) {
            if (!out.empty()) {
                out.push_back(',');
            }
            out += bit.name;
        }
    }
    return out;
}

std::string Duration_Text(std::chrono::nanoseconds duration) {
    long long ns = duration.count();
    // Negative durations are printed as "0s".
    if (ns < 0) {
        ns = 0;
    }
    std::string out = std::to_string(ns / 1'000'000'000);
    long long fraction = ns % 1'000'000'000;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // The fraction is left-padded to nine digits and then stripped of trailing zeros. For
        // 211000 ns: "211000" becomes "000211000", then "000211", so the result is "0.000211s".
        digits.insert(0, 9 - digits.size(), '0');
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
        out += "." + digits;
    }
    return out + "s";
}

std::string Format_Line(std::string_view format, const Request& request, const Wire_Reply& reply,
                        std::chrono::nanoseconds duration) {
    std::string out;
    out.reserve(format.size() + 64);
    std::size_t at = 0;
    while (at < format.size()) {
        // The text between placeholders is copied as is. If a '{' has no later '}', everything
        // from `at` onward, including that brace, is copied literally.
        std::size_t open = format.find('{', at);
        if (open == std::string_view::npos) {
            out.append(format.substr(at));
            break;
        }
        std::size_t close = format.find('}', open);
        if (close == std::string_view::npos) {
            out.append(format.substr(at));
            break;
        }
        out.append(format.substr(at, open - at));
        // The key keeps its braces and runs to the first '}' after the '{'. In "{a{b}" the key is
        // "{a{b}", which matches nothing and is echoed verbatim by the final branch.
        std::string_view key = format.substr(open, close - open + 1);
        if (key == "{remote}") {
            out += Remote_Text(request.client_address);
        } else if (key == "{port}") {
            out += std::to_string(request.client_port);
        } else if (key == "{>id}") {
            out += std::to_string(request.id());
        } else if (key == "{type}") {
            out += Type_Text(request.type);
        } else if (key == "{class}") {
            out += Class_Text(request.klass);
        } else if (key == "{name}") {
            out += request.name;
        } else if (key == "{proto}") {
            out += request.proto();
        } else if (key == "{size}") {
            out += std::to_string(request.wire.size());
        } else if (key == "{>do}") {
            out += request.do_bit ? "true" : "false";
        } else if (key == "{>bufsize}") {
            out += std::to_string(request.size);
        } else if (key == "{rcode}") {
            out += Rcode_Name(reply.rcode);
        } else if (key == "{>rflags}") {
            out += Flags_Text(reply.flags);
        } else if (key == "{rsize}") {
            out += std::to_string(reply.bytes.size());
        } else if (key == "{duration}") {
            out += Duration_Text(duration);
        } else if (key == "{>opcode}") {
            // The opcode's ldns name is used when the table knows it; otherwise the number is
            // written.
            const ldns_lookup_table* opcode = ldns_lookup_by_id(ldns_opcodes, request.opcode());
            out += opcode != nullptr ? opcode->name : std::to_string(request.opcode());
        } else {
            out.append(key);
        }
        at = close + 1;
    }
    return out;
}

}  // namespace velkor::server::log
