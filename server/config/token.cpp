// The configuration lexer.
#include "config/token.h"

namespace velkor::server {

namespace {

bool Is_Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// One pass over the characters, steered by four flags. A token's line is the line it starts on.
// The line counter also counts breaks inside quotes, so later tokens keep their true lines, while
// the token's line_breaks tells readers where a quoted token ends.
std::vector<Token> Tokenize(std::string_view text, std::string_view file) {
    constexpr std::string_view k_bom = "\xEF\xBB\xBF";
    if (text.starts_with(k_bom)) {
        text.remove_prefix(k_bom.size());
    }
    std::vector<Token> tokens;
    Token current;
    bool in_token = false;
    bool quoted = false;
    bool escaped = false;
    bool comment = false;
    int line = 1;

    auto finish = [&] {
        current.file = std::string(file);
        tokens.push_back(std::move(current));
        current = Token{};
        in_token = false;
    };

    for (char c : text) {
        if (quoted) {
            // Inside quotes, white space and '#' are kept as text; only a backslash and the
            // closing quote act.
            if (!escaped) {
                if (c == '\\') {
                    escaped = true;
                    continue;
                }
                if (c == '"') {
                    quoted = false;
                    // Finishing at the closing quote means "a"b gives two tokens, a quoted and b
                    // unquoted, and a pair of quotes with nothing between still gives a quoted
                    // token.
                    finish();
                    continue;
                }
            }
            if (c == '\n') {
                ++line;
                ++current.line_breaks;
            }
            // Only a quote can be escaped; any other backslash stays as written.
            if (escaped && c != '"') {
                current.text.push_back('\\');
            }
            current.text.push_back(c);
            escaped = false;
            continue;
        }
        if (Is_Space(c)) {
            // CR is dropped before any token ends, so a CR between two characters joins them into
            // one token.
            if (c == '\r') {
                continue;
            }
            if (c == '\n') {
                ++line;
                comment = false;
            }
            if (in_token) {
                finish();
            }
            continue;
        }
        // Outside quotes, '#' starts a comment even mid-token: a#b gives the token a, which ends
        // at the next white space.
        if (c == '#') {
            comment = true;
        }
        if (comment) {
            continue;
        }
        if (!in_token) {
            in_token = true;
            current.line = line;
            if (c == '"') {
                quoted = true;
                current.quoted = true;
                continue;
            }
        }
        current.text.push_back(c);
    }
    // An unterminated quote keeps what it collected, like a token ended by the end of text.
    if (in_token) {
        finish();
    }
    return tokens;
}

}  // namespace velkor::server
