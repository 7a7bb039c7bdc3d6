// Server block parsing: keys up to "{", then one directive per line until "}".
#include "config/corefile.h"

#include <cstddef>

namespace velkor::server {

namespace {

class Parser {
  public:
    Parser(std::vector<Token> tokens, std::string_view file,
           const std::function<bool(std::string_view)>& known)
        : tokens_(std::move(tokens)), file_(file), known_(known) {}

    Corefile Run() {
        Corefile result;
        while (at_ < tokens_.size()) {
            Server_Block_Text block;
            if (!Keys(block) || !Contents(block)) {
                result.blocks.clear();
                result.error = error_;
                return result;
            }
            result.blocks.push_back(std::move(block));
        }
        return result;
    }

  private:
    const Token& Here() const { return tokens_[at_]; }
    bool At_End() const { return at_ >= tokens_.size(); }
    bool Is(const Token& token, std::string_view text) const {
        return !token.quoted && token.text == text;
    }
    // Whether the token at `index` starts a new line (the first token does).
    bool Starts_Line(std::size_t index) const {
        if (index == 0) {
            return true;
        }
        const Token& before = tokens_[index - 1];
        return before.line + before.line_breaks < tokens_[index].line;
    }

    bool Fail(const Token& where, const std::string& message) {
        error_ =
            where.file + ":" + std::to_string(where.line) + " - Error during parsing: " + message;
        return false;
    }
    bool Fail_At_End(const std::string& message) {
        const Token& last = tokens_.back();
        error_ = last.file + ":" + std::to_string(last.line + last.line_breaks) +
                 " - Error during parsing: " + message;
        return false;
    }

    // Keys run up to "{" or the end of their line; a trailing comma asks for another key,
    // which may stand on the next line.
    bool Keys(Server_Block_Text& block) {
        bool expecting_another = false;
        while (!At_End()) {
            const Token& token = Here();
            if (Is(token, "{")) {
                if (expecting_another) {
                    return Fail(token,
                                "Expected another address but had '{' - check for extra "
                                "comma");
                }
                break;
            }
            if (block.keys.size() > 0 && !expecting_another && Starts_Line(at_)) {
                break;
            }
            if (Is(token, "}")) {
                return Fail(token, "Unexpected '}' because no matching opening brace");
            }
            Token key = token;
            expecting_another = false;
            if (!key.text.empty() && key.text.back() == ',') {
                key.text.pop_back();
                expecting_another = true;
            }
            if (!key.text.empty()) {
                block.keys.push_back(std::move(key));
            }
            ++at_;
        }
        if (expecting_another) {
            return Fail_At_End("Unexpected EOF");
        }
        return true;
    }

    // "{" directives "}", or, for a configuration of one block, directives up to the end.
    bool Contents(Server_Block_Text& block) {
        bool braced = !At_End() && Is(Here(), "{");
        if (braced) {
            ++at_;
        }
        while (!At_End()) {
            const Token& token = Here();
            if (Is(token, "}")) {
                if (!braced) {
                    return Fail(token, "Unexpected '}' because no matching opening brace");
                }
                ++at_;
                return true;
            }
            if (!Directive(block)) {
                return false;
            }
        }
        if (braced) {
            return Fail_At_End("Unexpected EOF");
        }
        return true;
    }

    // A directive: its name, the rest of its line, and any "{ ... }" opened on that line.
    bool Directive(Server_Block_Text& block) {
        const Token& name = Here();
        if (!known_(name.text) || name.quoted) {
            return Fail(name, "Unknown directive '" + name.text + "'");
        }
        Directive_Tokens directive{name.text, {name}};
        ++at_;
        int nesting = 0;
        while (!At_End()) {
            const Token& token = Here();
            if (nesting == 0 && Starts_Line(at_)) {
                break;  // a "{" here would open nothing: it must stand on the directive's line
            }
            if (Is(token, "{")) {
                ++nesting;
            } else if (Is(token, "}")) {
                if (nesting == 0) {
                    return Fail(token, "Unexpected '}' because no matching opening brace");
                }
                --nesting;
            }
            directive.tokens.push_back(token);
            ++at_;
        }
        if (nesting > 0) {
            return Fail_At_End("Unexpected EOF");
        }
        block.directives.push_back(std::move(directive));
        return true;
    }

    std::vector<Token> tokens_;
    std::string_view file_;
    const std::function<bool(std::string_view)>& known_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

Corefile Parse_Corefile(std::string_view text, std::string_view file,
                        const std::function<bool(std::string_view)>& known_directive) {
    // A NUL byte would end the token early wherever it reaches a C interface.
    if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < nul; ++i) {
            line += text[i] == '\n' ? 1 : 0;
        }
        Corefile result;
        result.error = std::string(file) + ":" + std::to_string(line) +
                       " - Error during parsing: NUL byte in the configuration";
        return result;
    }
    return Parser(Tokenize(text, file), file, known_directive).Run();
}

}  // namespace velkor::server
