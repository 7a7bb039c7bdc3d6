// The maintainer's catalogue tool, run as a process on real files and a loopback web server.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::Run_Program;
using testing::Temp_Dir;

// These paths to the tool, the sample catalogue and the fixtures come from build-time definitions.
const std::string k_tool = VELKOR_CATALOGUE_TOOL;
const std::filesystem::path k_sample = VELKOR_SAMPLE_CATALOGUE;
const std::filesystem::path k_fixtures = VELKOR_TOOL_FIXTURES;

// Runs the tool as a separate process and returns its exit code, standard output and standard
// error.
testing::Program_Run Tool(const std::vector<std::string>& arguments) {
    return Run_Program(k_tool, arguments);
}

// The check prints a one-line summary counting the sample's contents, so any change to the
// sample's contents needs these counts updated.
TEST(CatalogueTool, SampleCataloguePassesTheCheck) {
    auto run = Tool({"check", k_sample.string()});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out,
              "ok: 5 groups, 15 rules, 3 guide entries, 6 resolvers, 3 advertisements, "
              "68 interface texts\n");
}

// The show list gives a banner id for each day. For each id, the size key must equal the byte size
// of the picture that every one of its address keys points at. The addresses are stored
// enciphered, so each is deciphered, must start with the local demo address, and has its path
// resolved relative to the sample's directory. A set checks each distinct address only once.
TEST(CatalogueTool, SampleBannersNamePicturesOfTheirStatedSize) {
    std::string show = Tool({"get", k_sample.string(), "velkor_ad", "show"}).out;
    ASSERT_EQ(show, "velkor_fast,velkor_pick,velkor_fast,null,velkor_plus,velkor_pick,null\n");
    const std::string demo = "http://127.0.0.1:18470/";
    for (const std::string id : {"velkor_fast", "velkor_pick", "velkor_plus"}) {
        std::string size = Tool({"get", k_sample.string(), "velkor_ad", "size_" + id}).out;
        std::set<std::string> addresses;
        for (const std::string prefix : {"img_", "img_git_", "img_jsd_"}) {
            addresses.insert(Tool({"get", k_sample.string(), "velkor_ad", prefix + id}).out);
        }
        for (std::string hex : addresses) {
            // Drops the trailing newline the tool prints after each value.
            hex.pop_back();
            auto address = Tool({"decipher", hex});
            ASSERT_EQ(address.exit_code, 0) << id;
            ASSERT_TRUE(address.out.starts_with(demo)) << address.out;
            std::string relative = address.out.substr(demo.size());
            relative.pop_back();
            std::filesystem::path picture = k_sample.parent_path() / relative;
            EXPECT_EQ(size, std::to_string(std::filesystem::file_size(picture)) + "\n") << id;
        }
    }
}

// The broken fixture must fail with exit code 1 and report every problem in exactly this order and
// wording, with problems in the file as a whole first. A problem found twice, such as the one in
// GUIDE 901, is printed twice.
TEST(CatalogueTool, BrokenCatalogueListsEveryProblem) {
    auto run = Tool({"check", (k_fixtures / "broken_catalogue.ini").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(
        run.out,
        "file: line 70: holds characters that code page 936 cannot hold (users see \"?\"), "
        "ill-formed UTF-8 or a NUL byte\n"
        "file: line 95: ends with LF alone: the primary source's lines end with CR LF\n"
        "file: the end marker \"#end_velkor\" is missing: the tool refuses the text\n"
        "[language] Check_SC: missing or empty\n"
        "[language] Exit_EN: missing or empty\n"
        "[Announcement] SC: missing or empty: the announcement box is bare\n"
        "[velkor_ad] show: needs 7 ids, Monday to Sunday, separated by \",\" (has 6): no "
        "banner is shown\n"
        "[DNS_UPStream] b: has 2 fields, 3 needed: English name|Chinese name|forward "
        "target\n"
        "[DNS_UPStream] c: forward target: the option block holds one option: "
        "\"tls_servername\" takes 1 argument\n"
        "[DNS_UPStream] ID: lists \"a\" twice\n"
        "[One] ZH: missing: the Chinese menu shows no name\n"
        "[One] ICO: not an ICO, BMP or PNG picture\n"
        "[One] 1: candidate \"300.1.1.1\" is not an IPv4 or IPv6 address\n"
        "[One] 1: port \"http\" is not a number from 1 to 65535\n"
        "[One] ID: \"07\" is not a plain decimal id from 1 to 2147483647 (no leading zero)\n"
        "[One] 07: listed in ID but has no entry: the menu stops there\n"
        "[One] 2: has 3 fields, at least 7 needed: choosing it only shows \"Data exception\"\n"
        "[One] ID: id 60000 is taken by one of the tool's own menu commands\n"
        "[Two] 3: listed in ID but has no entry: the menu stops there\n"
        "[Two] 4: certificate host \"bad host\" is not a host name\n"
        "[Two] 4: speed-test address \"ftp://four.example/file\" is not an http(s) "
        "address\n"
        "[velkor] Group: lists \"One\" twice\n"
        "[Missing] ZH: missing: the Chinese menu shows no name\n"
        "[Missing] ICO: missing: the group's menu entries get no picture\n"
        "[Missing] ID: lists no rules\n"
        "[GUIDE] 901: address \"www.example.com\" is not an http(s) address\n"
        "[GUIDE] 5: has 2 fields, 3 needed: English name|Chinese name|address\n"
        "[GUIDE] ID: id 1 is also used in [One]\n"
        "[GUIDE] 1: has 0 fields, 3 needed: English name|Chinese name|address\n"
        "[GUIDE] ID: lists id 901 twice\n"
        "[GUIDE] 901: address \"www.example.com\" is not an http(s) address\n");
}

TEST(CatalogueTool, FallbackFormIsCheckedWithLFLineEnds) {
    Temp_Dir dir;
    std::string text = Temp_Dir::read(k_sample);
    std::string lf;
    // Strips every CR to make an LF-only copy of the sample.
    for (char c : text) {
        if (c != '\r') {
            lf += c;
        }
    }
    auto file = dir.write("fallback.ini", lf).string();
    EXPECT_EQ(Tool({"check", "--fallback", file}).exit_code, 0);
    auto as_primary = Tool({"check", file});
    EXPECT_EQ(as_primary.exit_code, 1);
    EXPECT_TRUE(as_primary.out.starts_with("file: line 1: ends with LF alone")) << as_primary.out;
    auto crlf_fallback = Tool({"check", "--fallback", k_sample.string()});
    EXPECT_EQ(crlf_fallback.exit_code, 1);
    EXPECT_TRUE(crlf_fallback.out.starts_with("file: line 1: CR in a fallback's text"))
        << crlf_fallback.out;
}

// get prints the value and a newline, or only a newline when the key is absent. Keys match
// case-sensitively, as "Check_sc" shows, and a missing file exits with 2.
TEST(CatalogueTool, GetReadsAFileAsAFetchedCatalogueIsLoaded) {
    Temp_Dir dir;
    auto lf_file = dir.write("lf.ini", "[S]\nk=v\n").string();
    struct Case {
        std::string file, section, key, out;
    };
    const std::vector<Case> cases = {
        {k_sample.string(), "velkor", "Group",
         "Arcadia One,Lumen Station,Kestrel Switch,|,Game Stores,Reverse proxy\n"},
        {k_sample.string(), "language", "Check_SC", "测速\n"},
        {k_sample.string(), "DNS_UPStream", "cloudflare_tls",
         "Cloudflare DNS-over-TLS|Cloudflare 加密DNS (DoT)|tls://1.1.1.1 tls://1.0.0.1 "
         "{tls_servername cloudflare-dns.com}\n"},
        {k_sample.string(), "language", "Check_sc", "\n"},
        {lf_file, "S", "k", "\n"},  // lines end only at CR LF
    };
    for (const Case& c : cases) {
        auto run = Tool({"get", c.file, c.section, c.key});
        EXPECT_EQ(run.exit_code, 0) << c.key;
        EXPECT_EQ(run.out, c.out) << c.key;
    }
    EXPECT_EQ(Tool({"get", (dir / "missing.ini").string(), "S", "k"}).exit_code, 2);
}

// encipher prints uppercase hex, and deciphering with the same pass phrase returns the text.
// Another pass phrase gives different hex, and deciphering that hex without the phrase prints an
// empty line and exits 1.
TEST(CatalogueTool, EncipherAndDecipherRoundTrip) {
    for (const std::string text : {"http://127.0.0.1:18470/console_rules.ini", "x", "中文 地址"}) {
        auto hex = Tool({"encipher", text});
        ASSERT_EQ(hex.exit_code, 0);
        ASSERT_EQ(hex.out.find_first_not_of("0123456789ABCDEF\n"), std::string::npos) << hex.out;
        hex.out.pop_back();
        EXPECT_EQ(Tool({"decipher", hex.out}).out, text + "\n");

        auto own = Tool({"encipher", text, "--pass-phrase", "Other12"}).out;
        own.pop_back();
        EXPECT_NE(own, hex.out);
        EXPECT_EQ(Tool({"decipher", own, "--pass-phrase", "Other12"}).out, text + "\n");
        auto wrong = Tool({"decipher", own});
        EXPECT_EQ(wrong.out, "\n");
        EXPECT_EQ(wrong.exit_code, 1);
    }
}

// fetch prints the page body byte for byte, CR LF included. On a 404 it prints nothing and exits
// 1.
TEST(CatalogueTool, FetchPrintsThePageOrNothing) {
    testing::Http_Server server;
    server.Serve("/console_rules.ini", testing::Http_Response::Text("[velkor]\r\nGroup=A\r\n"));
    server.Serve("/gone", testing::Http_Response::Status(404, "not here"));
    auto page = Tool({"fetch", server.Url("/console_rules.ini")});
    EXPECT_EQ(page.exit_code, 0);
    EXPECT_EQ(page.out, "[velkor]\r\nGroup=A\r\n");
    auto gone = Tool({"fetch", server.Url("/gone")});
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.out, "");
}

// Missing, extra or empty arguments, an unknown command or option, and an option the command does
// not take each exit with 2, print usage on standard error and print nothing on standard output.
TEST(CatalogueTool, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> misuses = {
        {},
        {"unknown"},
        {"encipher"},
        {"encipher", "a", "b"},
        {"encipher", "a", "--pass-phrase"},
        {"encipher", "a", "--pass-phrase", ""},
        {"fetch", "http://127.0.0.1/", "--pass-phrase", "x"},
        {"get", "file", "section"},
        {"check", "file", "--bogus"},
    };
    for (const auto& arguments : misuses) {
        auto run = Tool(arguments);
        EXPECT_EQ(run.exit_code, 2) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace velkor
