// Catalogue checks: line ends, code page, end marker, groups and rules, guide, interface texts,
// announcement, banner advertisements and upstream resolvers.
#include "catalogue_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "app/apply_interface_texts.h"
#include "catalogue/cipher.h"
#include "catalogue/ini_text.h"
#include "dns/forward_target.h"
#include "image_header.h"
#include "net/code_page.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

// The marker Run looks for. A text without it is reported as refused, and the marker must also
// stand on a line with nothing but spaces beside it.
constexpr std::string_view k_end_marker = "#end_velkor";
// Group name whose rules take no per-rule IP list and no speed-test check. The group carries an
// IPLIST key instead, which Check_Groups checks.
constexpr std::string_view k_reverse_proxy = "Reverse proxy";

// Interface texts looked up where they are shown rather than applied at start-up.
constexpr std::string_view k_directly_looked_up_keys[] = {"Stop_Service"};

// Ids the tool's own menu entries carry; a catalogue id equal to one runs that command instead.
constexpr std::uint32_t k_fixed_ids[] = {60000, 60002, 60003, 60005, 60006,
                                         60099, 61456, 61472, 61536};

// True when inet_pton accepts the text as an IPv4 or an IPv6 address; the 16-byte buffer fits
// either. Text such as "1.2.3" or a host name fails both.
bool Is_Ip(const std::string& text) {
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool Is_Web_Address(std::string_view text) {
    std::string lower = To_Lower_Ascii(text);
    std::string_view rest = lower;
    if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
    } else {
        return false;
    }
    return !rest.empty() && rest.front() != '/' && text.find_first_of(" \t\r\n") == text.npos;
}

// Parses text made only of decimal digits into a 32-bit unsigned value; anything else gives none.
std::optional<std::uint32_t> Decimal(std::string_view text) {
    std::uint32_t value = 0;
    // The first character must be a digit, so "", "+5" and " 5" give none before from_chars is
    // tried.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters and values above 4294967295 (out of range for from_chars) give none, so
    // "80x" and "4294967296" both fail.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An empty result means the port is fine; "0", "65536" and "http" each give the message.
std::string Port_Problem(std::string_view port) {
    auto value = Decimal(port);
    if (!value || *value == 0 || *value > 65535) {
        return "port \"" + std::string(port) + "\" is not a number from 1 to 65535";
    }
    return "";
}

// One Checker serves one call of Check_Catalogue. Run fills problems_ and the summary counters,
// and ids_ carries ids from the group checks over to the guide check.
class Checker {
  public:
    Checker(const Catalogue_Check_Options& options, Catalogue_Summary& summary)
        : options_(options), summary_(summary) {}

    // Problems come out in check order: line faults from Prepare, then the end marker, then each
    // section check. Run moves problems_ out, so a Checker gives its result once.
    std::vector<Catalogue_Problem> Run(std::string_view bytes) {
        std::string text = Prepare(bytes);
        if (text.find(k_end_marker) == std::string::npos) {
            Add("", "", "the end marker \"#end_velkor\" is missing: the tool refuses the text");
        } else if (!Marker_On_Own_Line(text)) {
            Add("", "", "the end marker \"#end_velkor\" is not on a line of its own");
        }
        // Load_Text is given a copy of the prepared text.
        std::string loading = text;
        catalogue_.Load_Text(loading);
        Check_Interface_Texts();
        Check_Announcement();
        Check_Advertisements();
        Check_Resolvers();
        // Groups must be checked before the guide. Check_Id records each rule id in ids_, so a
        // guide id that a rule already uses is reported under [GUIDE].
        Check_Groups();
        Check_Guide();
        return std::move(problems_);
    }

  private:
    void Add(std::string section, std::string key, std::string what) {
        problems_.push_back({std::move(section), std::move(key), std::move(what)});
    }

    std::string Get(const std::string& section, const std::string& key) {
        return catalogue_.Get_Value(section, key);
    }

    // The text as the loader hands it to Load_Text, with the file's own faults reported.
    std::string Prepare(std::string_view bytes) {
        // Walks the raw bytes line by line, counting from 1, so each fault names its line; the
        // last line may lack an LF.
        std::size_t line_number = 0;
        std::size_t start = 0;
        while (start < bytes.size()) {
            ++line_number;
            std::size_t end = bytes.find('\n', start);
            std::string_view line =
                bytes.substr(start, end == bytes.npos ? bytes.npos : end - start);
            std::string where = "line " + std::to_string(line_number);
            // A fallback's file must hold bare LF, since loading adds CR before each LF; in a
            // primary file every LF must follow a CR. A final line without an LF is never reported
            // as ending with LF alone.
            if (options_.fallback && line.find('\r') != line.npos) {
                Add("", where, "CR in a fallback's text: the tool adds CR before every LF");
            } else if (!options_.fallback && end != bytes.npos &&
                       (line.empty() || line.back() != '\r')) {
                Add("", where, "ends with LF alone: the primary source's lines end with CR LF");
            }
            if (line_number == 1 && line.starts_with("\xEF\xBB\xBF")) {
                line.remove_prefix(3);  // the loader drops what the byte order mark becomes
            }
            auto raw = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
            // A line is reported when converting it does not give back its own bytes, whichever of
            // the listed causes is behind it.
            if (Utf8_To_Local(raw) != line) {
                Add("", where,
                    "holds characters that code page 936 cannot hold (users see \"?\"), "
                    "ill-formed UTF-8 or a NUL byte");
            }
            if (end == bytes.npos) {
                break;
            }
            start = end + 1;
        }
        // After the per-line checks the whole text is converted in one piece. In fallback mode a
        // CR then goes before each LF, so "a\nb" becomes "a\r\nb".
        auto raw = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::string text = Utf8_To_Local(raw);
        if (options_.fallback) {
            std::string converted;
            // The reserve allows one added CR per sixteen characters and is only a capacity hint.
            converted.reserve(text.size() + text.size() / 16);
            for (char c : text) {
                if (c == '\n') {
                    converted += '\r';
                }
                converted += c;
            }
            text = std::move(converted);
        }
        // A leading '?' is removed from the converted text, whatever character it came from.
        if (!text.empty() && text.front() == '?') {
            text.erase(0, 1);
        }
        return text;
    }

    // Looks at each occurrence in turn and succeeds at the first whose line holds only spaces
    // besides the marker; lines are split at CR LF only. "  #end_velkor \r\n" succeeds, while
    // "x#end_velkor" moves on to the next occurrence.
    static bool Marker_On_Own_Line(std::string_view text) {
        std::size_t at = 0;
        while ((at = text.find(k_end_marker, at)) != text.npos) {
            std::size_t line_start = text.rfind("\r\n", at);
            line_start = line_start == text.npos ? 0 : line_start + 2;
            std::size_t line_end = text.find("\r\n", at);
            std::string_view before = text.substr(line_start, at - line_start);
            std::string_view after = text.substr(
                at + k_end_marker.size(),
                line_end == text.npos ? text.npos : line_end - at - k_end_marker.size());
            if (before.find_first_not_of(' ') == before.npos &&
                after.find_first_not_of(' ') == after.npos) {
                return true;
            }
            at += k_end_marker.size();
        }
        return false;
    }

    // Each applied key and each directly looked-up key needs a non-empty value in [language] for
    // every interface language, under the key, "_" and the language. Each value found adds one to
    // the summary.
    void Check_Interface_Texts() {
        std::vector<std::string_view> keys = Applied_Interface_Text_Keys();
        keys.insert(keys.end(), std::begin(k_directly_looked_up_keys),
                    std::end(k_directly_looked_up_keys));
        for (std::string_view key : keys) {
            for (std::string_view language : k_interface_languages) {
                std::string full = std::string(key) + "_" + std::string(language);
                if (Get("language", full).empty()) {
                    Add("language", full, "missing or empty");
                } else {
                    ++summary_.interface_texts;
                }
            }
        }
    }

    // Every interface language needs a non-empty value under [Announcement], keyed by the language
    // itself.
    void Check_Announcement() {
        for (std::string_view language : k_interface_languages) {
            if (Get("Announcement", std::string(language)).empty()) {
                Add("Announcement", std::string(language),
                    "missing or empty: the announcement box is bare");
            }
        }
    }

    void Check_Advertisements() {
        std::vector<std::string> show = Split_Text(Get("velkor_ad", "show"), ",");
        // Any count other than 7 ends the check here, so none of the ids are looked at.
        if (show.size() != 7) {
            Add("velkor_ad", "show",
                "needs 7 ids, Monday to Sunday, separated by \",\" (has " +
                    std::to_string(show.size()) + "): no banner is shown");
            return;
        }
        std::set<std::string> seen;
        for (const std::string& id : show) {
            // "null" marks a day without a banner. An id repeated on several days is checked and
            // counted only the first time, so "a,a,null,b,b,b,b" counts 2 advertisements.
            if (id == "null" || !seen.insert(id).second) {
                continue;
            }
            // An empty id is reported once, since it already entered `seen` above.
            if (id.empty()) {
                Add("velkor_ad", "show", "an empty id");
                continue;
            }
            ++summary_.advertisements;
            // Each advertisement needs four enciphered addresses. Each one is deciphered with the
            // pass phrase, and an empty result counts as a failed decipher.
            for (const char* prefix : {"url_", "img_", "img_git_", "img_jsd_"}) {
                std::string key = prefix + id;
                std::string hex = Get("velkor_ad", key);
                if (hex.empty()) {
                    Add("velkor_ad", key, "missing");
                    continue;
                }
                std::string address = Decipher_Hex_Text(hex, options_.pass_phrase);
                if (address.empty()) {
                    Add("velkor_ad", key, "does not decipher with the pass phrase");
                } else if (!Is_Web_Address(address)) {
                    Add("velkor_ad", key,
                        "deciphers to \"" + address + "\", not an http(s) address");
                }
            }
            // The size must be a positive decimal byte count; "0", "" and "12k" are all reported.
            std::string size_key = "size_" + id;
            auto size = Decimal(Get("velkor_ad", size_key));
            if (!size || *size == 0) {
                Add("velkor_ad", size_key,
                    "missing or not a byte count: the picture is never shown");
            }
        }
    }

    // The ID list names the resolvers, and each named id needs its own key in [DNS_UPStream].
    void Check_Resolvers() {
        std::vector<std::string> ids = Split_Text(Get("DNS_UPStream", "ID"), ",");
        if (ids.empty()) {
            Add("DNS_UPStream", "ID", "lists no resolvers: the DNS service cannot start");
        }
        std::set<std::string> seen;
        for (const std::string& id : ids) {
            // Each repeat of an id is reported, and its entry is not checked again.
            if (!seen.insert(id).second) {
                Add("DNS_UPStream", "ID", "lists \"" + id + "\" twice");
                continue;
            }
            std::vector<std::string> fields = Split_Text(Get("DNS_UPStream", id), "|");
            if (fields.size() < 3) {
                Add("DNS_UPStream", id,
                    "has " + std::to_string(fields.size()) +
                        " fields, 3 needed: English name|Chinese name|forward target");
                continue;
            }
            // Only entries with at least three fields are counted, and fields after the third are
            // not checked.
            ++summary_.resolvers;
            if (fields[0].empty() || fields[1].empty()) {
                Add("DNS_UPStream", id, "a display name is empty");
            }
            if (std::string problem = Forward_Target_Problem(fields[2]); !problem.empty()) {
                Add("DNS_UPStream", id, "forward target: " + problem);
            }
        }
    }

    // Ids compare as numbers in the menu, so every id must be a plain positive number that no
    // fixed command and no entry of another kind uses.
    void Check_Id(const std::string& section, const std::string& id) {
        // "42" is accepted. "0", "042", "2147483648" (above 0x7FFFFFFF) and "-1" are rejected. A
        // rejected id is never recorded in ids_, so it cannot also cause a clash report.
        auto value = Decimal(id);
        if (!value || *value == 0 || *value > 0x7FFFFFFF || (id.size() > 1 && id.front() == '0')) {
            Add(section, "ID",
                "\"" + id + "\" is not a plain decimal id from 1 to 2147483647 (no leading zero)");
            return;
        }
        if (std::find(std::begin(k_fixed_ids), std::end(k_fixed_ids), *value) !=
            std::end(k_fixed_ids)) {
            Add(section, "ID", "id " + id + " is taken by one of the tool's own menu commands");
            return;
        }
        // A rule may be listed in several groups (it shows in each submenu); a guide entry and
        // a rule must not share an id, and no section lists an id twice.
        std::vector<std::string>& sections = ids_[*value];
        // The repeat within one section is reported and not recorded a second time.
        if (std::find(sections.begin(), sections.end(), section) != sections.end()) {
            Add(section, "ID", "lists id " + id + " twice");
            return;
        }
        // Two groups may share an id without a report. A clash is reported only when one side is
        // [GUIDE], once per check thanks to the break. The section is recorded even after a clash.
        const bool guide = section == "GUIDE";
        for (const std::string& other : sections) {
            if (guide || other == "GUIDE") {
                Add(section, "ID", "id " + id + " is also used in [" + other + "]");
                break;
            }
        }
        sections.push_back(section);
    }

    // Each comma-separated candidate must be an IPv4 or IPv6 literal; an empty list is reported
    // once.
    void Check_Ip_List(const std::string& section, const std::string& key, std::string_view list) {
        std::vector<std::string> ips = Split_Text(list, ",");
        if (ips.empty()) {
            Add(section, key, "no candidate IP");
        }
        for (const std::string& ip : ips) {
            if (!Is_Ip(ip)) {
                Add(section, key, "candidate \"" + ip + "\" is not an IPv4 or IPv6 address");
            }
        }
    }

    // Each comma-separated name must pass Is_Host_Name. `what` names the kind in the message, such
    // as "domain" or "certificate host".
    void Check_Names(const std::string& section, const std::string& key, std::string_view list,
                     const char* what) {
        std::vector<std::string> names = Split_Text(list, ",");
        if (names.empty()) {
            Add(section, key, std::string("no ") + what);
        }
        for (const std::string& name : names) {
            if (!Is_Host_Name(name)) {
                Add(section, key, std::string(what) + " \"" + name + "\" is not a host name");
            }
        }
    }

    // Fields by position: 0 and 1 are display names, 2 the candidate IPs, 3 the domains, 4 is
    // searched for "sponsored", 6 the port, 7 optional certificate hosts, 8 an optional speed-test
    // address. Field 5 is not checked.
    void Check_Rule(const std::string& group, const std::string& id, const std::string& entry) {
        std::vector<std::string> fields = Split_Text(entry, "|");
        if (fields.size() < 7) {
            Add(group, id,
                "has " + std::to_string(fields.size()) +
                    " fields, at least 7 needed: choosing it only shows \"Data exception\"");
            return;
        }
        // A rule is counted once it has 7 fields, even when later checks report faults in it.
        ++summary_.rules;
        if (fields.size() > 9) {
            Add(group, id,
                "has " + std::to_string(fields.size()) +
                    " fields, at most 9 are read (a \"|\" "
                    "inside a field?)");
        }
        if (fields[0].empty() || fields[1].empty()) {
            Add(group, id, "a display name is empty");
        }
        bool reverse_proxy = group == k_reverse_proxy;
        // A field 4 containing "sponsored" in any letter case marks a sponsored entry. Only field
        // 3 is checked then: it must be non-empty, hold no scheme and no space, such as
        // "example.org/page".
        if (To_Lower_Ascii(fields[4]).find("sponsored") != std::string::npos) {
            std::string lower = To_Lower_Ascii(fields[3]);
            if (fields[3].empty() || lower.starts_with("http://") ||
                lower.starts_with("https://") || fields[3].find(' ') != std::string::npos) {
                Add(group, id, "a sponsored entry's field 4 is a web address without its scheme");
            }
            return;
        }
        // Rules of the reverse proxy group skip the IP list, because Check_Groups checks the
        // group's IPLIST.
        if (!reverse_proxy) {
            Check_Ip_List(group, id, fields[2]);
        }
        Check_Names(group, id, fields[3], "domain");
        if (std::string problem = Port_Problem(fields[6]); !problem.empty()) {
            Add(group, id, problem);
        }
        // Fields 7 and 8 may be absent or empty, and are skipped then.
        if (fields.size() >= 8 && !fields[7].empty()) {
            Check_Names(group, id, fields[7], "certificate host");
        }
        if (fields.size() >= 9 && !fields[8].empty() && !reverse_proxy &&
            !Is_Web_Address(fields[8])) {
            Add(group, id, "speed-test address \"" + fields[8] + "\" is not an http(s) address");
        }
    }

    // ICO holds the group's picture as hexadecimal text. Its digits are checked first, so
    // Hex_To_Bytes only sees an even count of hex digits ("ABC" is refused for its odd length);
    // the bytes then go to Image_Header_Problem.
    void Check_Icon(const std::string& group) {
        std::string hex = Get(group, "ICO");
        if (hex.empty()) {
            Add(group, "ICO", "missing: the group's menu entries get no picture");
            return;
        }
        if (hex.size() % 2 != 0 ||
            hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
            Add(group, "ICO", "is not hexadecimal text of whole bytes");
            return;
        }
        if (std::string problem = Image_Header_Problem(Hex_To_Bytes(hex)); !problem.empty()) {
            Add(group, "ICO", problem);
        }
    }

    // [velkor] Group lists the group sections by name. Each group gets its Chinese name, icon, id
    // list and rules checked, and the reverse proxy group gets its IPLIST checked too.
    void Check_Groups() {
        std::vector<std::string> groups = Split_Text(Get("velkor", "Group"), ",");
        if (groups.empty()) {
            Add("velkor", "Group", "lists no groups: the menu holds no rules");
        }
        std::set<std::string> seen;
        for (const std::string& group : groups) {
            // A "|" entry is skipped, neither checked nor counted.
            if (group == "|") {
                continue;
            }
            // Empty and all-space names are reported before the duplicate test, so they never
            // enter `seen`.
            if (group.find_first_not_of(' ') == std::string::npos) {
                Add("velkor", "Group", "a blank group name");
                continue;
            }
            if (!seen.insert(group).second) {
                Add("velkor", "Group", "lists \"" + group + "\" twice");
                continue;
            }
            ++summary_.groups;
            if (Get(group, "ZH").empty()) {
                Add(group, "ZH", "missing: the Chinese menu shows no name");
            }
            Check_Icon(group);
            if (group == k_reverse_proxy) {
                Check_Ip_List(group, "IPLIST", Get(group, "IPLIST"));
            }
            std::vector<std::string> ids = Split_Text(Get(group, "ID"), ",");
            if (ids.empty()) {
                Add(group, "ID", "lists no rules");
            }
            for (const std::string& id : ids) {
                // Each listed id is checked as an id even when its entry is missing.
                Check_Id(group, id);
                std::string entry = Get(group, id);
                if (entry.empty()) {
                    Add(group, id, "listed in ID but has no entry: the menu stops there");
                    continue;
                }
                Check_Rule(group, id, entry);
            }
        }
    }

    void Check_Guide() {
        // Unlike the group list, an empty or missing guide ID list is not reported.
        for (const std::string& id : Split_Text(Get("GUIDE", "ID"), ",")) {
            Check_Id("GUIDE", id);
            std::vector<std::string> fields = Split_Text(Get("GUIDE", id), "|");
            if (fields.size() < 3) {
                Add("GUIDE", id,
                    "has " + std::to_string(fields.size()) +
                        " fields, 3 needed: English name|Chinese name|address");
                continue;
            }
            ++summary_.guides;
            if (fields[0].empty() || fields[1].empty()) {
                Add("GUIDE", id, "a display name is empty");
            }
            if (!Is_Web_Address(fields[2])) {
                Add("GUIDE", id, "address \"" + fields[2] + "\" is not an http(s) address");
            }
        }
    }

    // options_ and summary_ are references, so a Checker must not outlive what it was given;
    // Check_Catalogue keeps it a temporary.
    const Catalogue_Check_Options& options_;
    Catalogue_Summary& summary_;
    Ini_Text catalogue_;
    std::vector<Catalogue_Problem> problems_;
    // For each id value, the sections that have listed it so far, in check order.
    std::map<std::uint32_t, std::vector<std::string>> ids_;  // sections listing each id
};

}  // namespace

std::vector<Catalogue_Problem> Check_Catalogue(std::string_view bytes,
                                               const Catalogue_Check_Options& options,
                                               Catalogue_Summary& summary) {
    // Every counter is reset first, so a reused summary carries no counts from an earlier call.
    summary = {};
    return Checker(options, summary).Run(bytes);
}

std::string Format_Problem(const Catalogue_Problem& problem) {
    std::string line = problem.section.empty() ? "file:" : "[" + problem.section + "]";
    if (!problem.key.empty()) {
        line += " " + problem.key + ":";
    }
    return line + " " + problem.what;
}

}  // namespace velkor
