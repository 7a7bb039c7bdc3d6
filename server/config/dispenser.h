// A cursor over the tokens of one directive, as a plugin's setup reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/token.h"

namespace velkor::server {

// The cursor starts before the directive's name: call Next() once to stand on it.
//
//   forward . 1.1.1.1 {        Next()      -> "forward"
//       max_fails 3            Next_Arg()  -> "." then "1.1.1.1", then false at "{"
//   }                          Next_Block()-> "max_fails" ... false at "}"
//
// Error texts follow one format: "FILE:LINE - Error during parsing: MESSAGE", with FILE and
// LINE of the current token. The server puts "plugin/NAME: " in front.
class Dispenser {
  public:
    explicit Dispenser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Moves to the next token, whatever line it is on.
    bool Next();
    // Moves to the next token when it stands on the same line as the current one.
    bool Next_Arg();
    // Inside a "{ ... }" block after the current token: moves to the next token of the block
    // and returns true, or stops on the closing "}" and returns false. Call it in a loop:
    //   while (d.Next_Block()) { switch on d.Val() ... }
    bool Next_Block();
    // The remaining tokens on the current line, stopping before a "{".
    std::vector<std::string> Remaining_Args();

    const std::string& Val() const;
    int Line() const;
    const std::string& File() const;

    // "FILE:LINE - Error during parsing: message"
    std::string Err(std::string_view message) const;
    // "... Wrong argument count or unexpected line ending after 'VAL'"
    std::string Arg_Err() const;
    // "... Unexpected token 'VAL', expecting 'expected'"
    std::string Syntax_Err(std::string_view expected) const;
    // "... Unexpected EOF"
    std::string Eof_Err() const;

    // The unknown property error of every plugin: "... unknown property 'VAL'".
    std::string Unknown_Property() const;

  private:
    bool Same_Line_As_Next() const;

    std::vector<Token> tokens_;
    std::ptrdiff_t cursor_ = -1;
    int nesting_ = 0;
};

}  // namespace velkor::server
