// Tokens of the configuration language and the lexer that makes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkor::server {

struct Token {
    std::string text;
    std::string file;  // for error messages: "FILE:LINE - Error during parsing: ..."
    int line = 1;
    bool quoted = false;  // written in double quotes ("{" in quotes is no brace)
    int line_breaks = 0;  // line ends inside a quoted token
};

// Splits configuration text into tokens: white space separates, CR is ignored, a leading BOM
// is dropped, '#' starts a comment up to the line end anywhere outside quotes, a token starting
// with '"' runs to the closing quote (\" escapes a quote, other backslashes stay).
std::vector<Token> Tokenize(std::string_view text, std::string_view file);

}  // namespace velkor::server
