// The configuration language: tokens, server blocks, the directive cursor, durations, keys.
#include <gtest/gtest.h>

#include "config/corefile.h"
#include "config/dispenser.h"
#include "config/duration.h"
#include "config/token.h"
#include "config/zone.h"

namespace velkor::server {
namespace {

std::string Texts(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& token : tokens) {
        out += (out.empty() ? "" : "|") + token.text + "@" + std::to_string(token.line);
    }
    return out;
}

TEST(Tokenize, SplitsStripsAndCountsLines) {
    struct Case {
        std::string text;
        std::string tokens;
    };
    const Case cases[] = {
        {"a b\tc\n d", "a@1|b@1|c@1|d@2"},
        {"a\r\nb\r\n", "a@1|b@2"},
        {"\xEF\xBB\xBF.:53 {", ".:53@1|{@1"},
        {"forward . 1.1.1.1#x y\nlog", "forward@1|.@1|1.1.1.1@1|log@2"},
        {"# whole line\n  # indented\nlog # tail", "log@3"},
        {"\"a b\" \"x\\\"y\" \"c\\d\" \"#no\"", "a b@1|x\"y@1|c\\d@1|#no@1"},
        {"\"two\nlines\" next", "two\nlines@1|next@2"},
        {"ab\"cd\" e", "ab\"cd\"@1|e@1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(Tokenize(c.text, "f")), c.tokens) << c.text;
    }
}

TEST(Dispenser, WalksArgumentsAndBlocks) {
    // Remaining_Args takes the arguments up to the line end; Next_Block then steps over '{' and
    // stops on each directive inside it.
    Dispenser d(Tokenize("forward . 1.1.1.1 {\n  max_fails 3\n  force_tcp\n}\n", "Corefile"));
    ASSERT_TRUE(d.Next());
    EXPECT_EQ(d.Val(), "forward");
    EXPECT_EQ(d.Remaining_Args(), (std::vector<std::string>{".", "1.1.1.1"}));
    ASSERT_TRUE(d.Next_Block());
    EXPECT_EQ(d.Val(), "max_fails");
    EXPECT_EQ(d.Remaining_Args(), std::vector<std::string>{"3"});
    ASSERT_TRUE(d.Next_Block());
    EXPECT_EQ(d.Val(), "force_tcp");
    // force_tcp has no argument, so Next_Arg is false.
    EXPECT_FALSE(d.Next_Arg());
    EXPECT_EQ(d.Unknown_Property(),
              "Corefile:3 - Error during parsing: unknown property 'force_tcp'");
    // At the closing brace Next_Block returns false and leaves the cursor on '}'.
    EXPECT_FALSE(d.Next_Block());
    EXPECT_EQ(d.Val(), "}");
    EXPECT_FALSE(d.Next());

    Dispenser bare(Tokenize("cache\n", "c"));
    bare.Next();
    EXPECT_TRUE(bare.Remaining_Args().empty());
    EXPECT_FALSE(bare.Next_Block());
    // Arg_Err names the current token and its line.
    EXPECT_EQ(bare.Arg_Err(),
              "c:1 - Error during parsing: Wrong argument count or unexpected line ending after "
              "'cache'");
}

// Shows each block as [keys (tokens of each directive)], or only the error text when one is set,
// so a whole parse compares as one string.
std::string Describe(const Corefile& corefile) {
    if (!corefile.error.empty()) {
        return corefile.error;
    }
    std::string out;
    for (const Server_Block_Text& block : corefile.blocks) {
        out += "[";
        for (const Token& key : block.keys) {
            out += key.text + " ";
        }
        for (const Directive_Tokens& directive : block.directives) {
            out += "(" + Texts(directive.tokens) + ")";
        }
        out += "]";
    }
    return out;
}

TEST(ParseCorefile, BlocksDirectivesAndErrors) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // As traced: a nested block stays inside its directive's tokens; '{' on its own line after the
    // keys opens the block, but after a directive it reads as an unknown directive; a block
    // without braces takes the rest of the file; a comma needs another key.
    const Case cases[] = {
        {".:53 {\n log\n cache 1\n}", "[.:53 (log@2)(cache@3|1@3)]"},
        {".:53\n{\n log\n}", "[.:53 (log@3)]"},
        {"a.example:53, b.example:53 {\n log\n}", "[a.example:53 b.example:53 (log@2)]"},
        {".:53 {\n hosts f {\n  reload 1s\n }\n}\n.:54 {\n log\n}",
         "[.:53 (hosts@2|f@2|{@2|reload@3|1s@3|}@4)][.:54 (log@7)]"},
        {".:53\nlog\ncache", "[.:53 (log@2)(cache@3)]"},
        {".:53 {\n nope\n}", "F:2 - Error during parsing: Unknown directive 'nope'"},
        {".:53 {\n log }\n}",
         "F:2 - Error during parsing: Unexpected '}' because no matching opening brace"},
        {".:53 {\n hosts f\n {\n }\n}", "F:3 - Error during parsing: Unknown directive '{'"},
        {".:53 {\n hosts f {\n reload 1s\n}", "F:4 - Error during parsing: Unexpected EOF"},
        {"}\n", "F:1 - Error during parsing: Unexpected '}' because no matching opening brace"},
        {".:53, {\n}",
         "F:1 - Error during parsing: Expected another address but had '{' - "
         "check for extra comma"},
    };
    // Only these three names are accepted as directives; any other first token of a directive is
    // an error.
    auto known = [](std::string_view name) {
        return name == "log" || name == "cache" || name == "hosts";
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(Parse_Corefile(c.text, "F", known)), c.expected) << c.text;
    }
}

// A number followed by a unit, units may chain, only a bare 0 needs none, and a sign is allowed:
// 1m30s = 60e9 + 30e9 = 90e9 ns. 99999999999 hours is about 3.6e23 ns, beyond a 64-bit count, so
// it fails.
TEST(ParseDuration, GoSyntax) {
    using std::chrono::nanoseconds;
    struct Case {
        const char* text;
        std::optional<long long> ns;
    };
    const Case cases[] = {
        {"0", 0},
        {"1000ms", 1'000'000'000},
        {"1s", 1'000'000'000},
        {"0.5s", 500'000'000},
        {"1m30s", 90'000'000'000},
        {"2h", 7'200'000'000'000},
        {"250us", 250'000},
        {"-1s", -1'000'000'000},
        {"", std::nullopt},
        {"1", std::nullopt},
        {"s", std::nullopt},
        {"1x", std::nullopt},
        {"1.s", 1'000'000'000},
        {"99999999999h", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<nanoseconds> parsed = Parse_Duration(c.text);
        // ASSERT stops on a mismatch, so *c.ns is read only when a value is expected.
        ASSERT_EQ(parsed.has_value(), c.ns.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->count(), *c.ns) << c.text;
        }
    }
}

TEST(ServerKeysAndZones, ReadAndMatch) {
    auto key = [](const char* text) {
        std::optional<Server_Key> parsed = Parse_Server_Key(text);
        return parsed ? parsed->zone + " " + std::to_string(parsed->port) : "invalid";
    };
    EXPECT_EQ(key(".:53"), ". 53");
    EXPECT_EQ(key("."), ". 53");
    EXPECT_EQ(key("dns://Example.ORG:1053"), "example.org. 1053");
    EXPECT_EQ(key("tls://.:853"), "invalid");
    EXPECT_EQ(key(".:99999"), "invalid");
    EXPECT_EQ(key(":53"), "invalid");

    EXPECT_TRUE(In_Zone("a.example.org.", "example.org."));
    EXPECT_TRUE(In_Zone("example.org.", "example.org."));
    // Zones match on label boundaries, so badexample.org. is not inside example.org.
    EXPECT_FALSE(In_Zone("badexample.org.", "example.org."));
    EXPECT_TRUE(In_Zone("anything.", "."));
    // The longest zone that contains the name wins; no match gives an empty string.
    EXPECT_EQ(Match_Zone("a.b.example.", {".", "example.", "b.example."}), "b.example.");
    EXPECT_EQ(Match_Zone("other.", {"example."}), "");
}

}  // namespace
}  // namespace velkor::server
