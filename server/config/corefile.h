// The server blocks of a configuration: their keys and, per directive, its tokens.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/token.h"

namespace velkor::server {

struct Directive_Tokens {
    std::string name;
    std::vector<Token> tokens;  // the name first, then its arguments and block
};

struct Server_Block_Text {
    std::vector<Token> keys;                   // ".:53", "example.org"
    std::vector<Directive_Tokens> directives;  // in file order
};

struct Corefile {
    std::vector<Server_Block_Text> blocks;
    std::string error;  // "FILE:LINE - Error during parsing: ..." when the text is malformed
};

// Splits configuration text into server blocks. `known_directive` says which names may start
// a directive line; any other is an "Unknown directive" error.
Corefile Parse_Corefile(std::string_view text, std::string_view file,
                        const std::function<bool(std::string_view)>& known_directive);

}  // namespace velkor::server
