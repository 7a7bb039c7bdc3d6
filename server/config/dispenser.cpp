// The directive token cursor.
#include "config/dispenser.h"

namespace velkor::server {

namespace {
// Val returns a reference to this when the cursor stands before the first token or past the last,
// so callers never read outside tokens_.
const std::string empty_text;
// File reports this name only when the directive has no tokens at all.
const std::string unknown_file = "Corefile";
}  // namespace

// Crosses line breaks freely; at the last token it leaves the cursor where it is and returns
// false, so repeated calls at the end stay put.
bool Dispenser::Next() {
    if (cursor_ + 1 < static_cast<std::ptrdiff_t>(tokens_.size())) {
        ++cursor_;
        return true;
    }
    return false;
}

bool Dispenser::Same_Line_As_Next() const {
    if (cursor_ < 0 || cursor_ + 1 >= static_cast<std::ptrdiff_t>(tokens_.size())) {
        return false;
    }
    const Token& here = tokens_[static_cast<std::size_t>(cursor_)];
    const Token& next = tokens_[static_cast<std::size_t>(cursor_) + 1];
    return here.file == next.file && here.line + here.line_breaks == next.line;
}

bool Dispenser::Next_Arg() {
    if (!Same_Line_As_Next()) {
        return false;
    }
    ++cursor_;
    return true;
}

// Works in two states. With nesting_ at zero it wants an unquoted "{" as the next token on the
// same line, then steps into the block. Inside, each call moves across lines until an unquoted
// "}", which closes the block and lowers nesting_.
bool Dispenser::Next_Block() {
    if (nesting_ > 0) {
        if (!Next()) {
            return false;
        }
        if (Val() == "}" && !tokens_[static_cast<std::size_t>(cursor_)].quoted) {
            --nesting_;
            return false;
        }
        return true;
    }
    if (!Next_Arg()) {
        return false;
    }
    const Token& here = tokens_[static_cast<std::size_t>(cursor_)];
    if (here.text != "{" || here.quoted) {
        // Steps back so the token that was not a brace is still there for the next Next_Arg or
        // Remaining_Args.
        --cursor_;
        return false;
    }
    if (!Next()) {
        return false;
    }
    // An empty "{ }" returns false at once without raising nesting_, leaving the cursor on the
    // "}".
    if (Val() == "}" && !tokens_[static_cast<std::size_t>(cursor_)].quoted) {
        return false;
    }
    ++nesting_;
    return true;
}

std::vector<std::string> Dispenser::Remaining_Args() {
    std::vector<std::string> args;
    while (Next_Arg()) {
        const Token& here = tokens_[static_cast<std::size_t>(cursor_)];
        // Stepping back before the brace lets a following Next_Block still find it.
        if (here.text == "{" && !here.quoted) {
            --cursor_;
            break;
        }
        args.push_back(here.text);
    }
    return args;
}

const std::string& Dispenser::Val() const {
    if (cursor_ < 0 || cursor_ >= static_cast<std::ptrdiff_t>(tokens_.size())) {
        return empty_text;
    }
    return tokens_[static_cast<std::size_t>(cursor_)].text;
}

// Clamps a cursor before the first token to the first token, and one past the end to the last, so
// errors raised before Next or after running out still name a real line.
int Dispenser::Line() const {
    if (tokens_.empty()) {
        return 0;
    }
    std::ptrdiff_t at = cursor_ < 0 ? 0 : cursor_;
    if (at >= static_cast<std::ptrdiff_t>(tokens_.size())) {
        at = static_cast<std::ptrdiff_t>(tokens_.size()) - 1;
    }
    return tokens_[static_cast<std::size_t>(at)].line;
}

const std::string& Dispenser::File() const {
    if (tokens_.empty()) {
        return unknown_file;
    }
    std::ptrdiff_t at = cursor_ < 0 ? 0 : cursor_;
    if (at >= static_cast<std::ptrdiff_t>(tokens_.size())) {
        at = static_cast<std::ptrdiff_t>(tokens_.size()) - 1;
    }
    return tokens_[static_cast<std::size_t>(at)].file;
}

std::string Dispenser::Err(std::string_view message) const {
    return File() + ":" + std::to_string(Line()) +
           " - Error during parsing: " + std::string(message);
}

std::string Dispenser::Arg_Err() const {
    return Err("Wrong argument count or unexpected line ending after '" + Val() + "'");
}

std::string Dispenser::Syntax_Err(std::string_view expected) const {
    return Err("Syntax error: Unexpected token '" + Val() + "', expecting '" +
               std::string(expected) + "'");
}

std::string Dispenser::Eof_Err() const {
    return Err("Unexpected EOF");
}

std::string Dispenser::Unknown_Property() const {
    return Err("unknown property '" + Val() + "'");
}

}  // namespace velkor::server
