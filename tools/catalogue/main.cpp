// catalogue: the maintainer's tool for enciphering addresses and checking a catalogue.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/cipher.h"
#include "catalogue/ini_text.h"
#include "catalogue_check.h"
#include "net/page_fetch.h"

namespace {

constexpr const char* k_usage =
    "usage:\n"
    "  catalogue encipher TEXT [--pass-phrase P]   upper-case hex that deciphers to TEXT\n"
    "  catalogue decipher HEX [--pass-phrase P]    the text HEX deciphers to\n"
    "  catalogue fetch URL                         the page as the tool fetches it\n"
    "  catalogue get FILE SECTION KEY              a value of a catalogue file\n"
    "  catalogue check FILE [--fallback] [--pass-phrase P]\n"
    "                                              problems to mend before publishing\n";

// Prints the complaint and the usage text to stderr and returns 2. Status 2 means the command was
// misused, which keeps it apart from 1, the status for a check that found problems or a decipher
// or fetch that gave nothing.
int Usage_Error(const std::string& what) {
    std::cerr << "catalogue: " << what << "\n" << k_usage;
    return 2;
}

struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> pass_phrase;
    bool fallback = false;
    std::string error;
};

// Starts at argv[2] because argv[1] is the command. Options may come before, between or after the
// positional words, and after "--" every word is positional, even one that begins with "--". The
// first error stops the scan, so any later words are never looked at.
Arguments Parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--pass-phrase") {
            if (i + 1 >= argc) {
                arguments.error = "--pass-phrase needs a value";
                break;
            }
            // The next word is taken as the value even if it begins with "--".
            arguments.pass_phrase = argv[++i];
        } else if (argument == "--fallback") {
            arguments.fallback = true;
        } else if (argument == "--") {
            for (++i; i < argc; ++i) {
                arguments.positional.emplace_back(argv[i]);
            }
        } else if (argument.starts_with("--")) {
            arguments.error = "unknown option " + argument;
            break;
        } else {
            arguments.positional.push_back(std::move(argument));
        }
    }
    return arguments;
}

// Binary mode keeps every byte as it is. The result is nullopt when the file cannot be opened or
// the read goes bad. An empty file gives an empty string, not nullopt.
std::optional<std::string> Read_File(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// The rules are checked in a fixed order and the first one that fails fills `error`, so a parse
// error always wins. `pass_phrase` and `fallback` say whether the command accepts those options.
// An empty --pass-phrase is refused instead of falling back to the built-in one.
bool Wants(const Arguments& arguments, std::size_t count, bool pass_phrase, bool fallback,
           std::string& error) {
    if (!arguments.error.empty()) {
        error = arguments.error;
    } else if (arguments.positional.size() != count) {
        error = "wrong number of arguments";
    } else if (arguments.pass_phrase && !pass_phrase) {
        error = "--pass-phrase does not apply here";
    } else if (arguments.fallback && !fallback) {
        error = "--fallback does not apply here";
    } else if (arguments.pass_phrase && arguments.pass_phrase->empty()) {
        error = "the pass phrase is empty";
    }
    return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    if (argc < 2) {
        return Usage_Error("no command");
    }
    const std::string command = argv[1];
    const Arguments arguments = Parse(argc, argv);
    // With no --pass-phrase the built-in phrase is used. It is worked out for every command,
    // including those that never use it.
    const std::string pass_phrase = arguments.pass_phrase.value_or(Built_In_Pass_Phrase());
    std::string error;

    if (command == "encipher") {
        if (!Wants(arguments, 1, true, false, error)) {
            return Usage_Error(error);
        }
        if (arguments.positional[0].empty()) {
            return Usage_Error("nothing to encipher");
        }
        std::cout << Encipher_Text(arguments.positional[0], pass_phrase) << "\n";
        return 0;
    }
    if (command == "decipher") {
        if (!Wants(arguments, 1, true, false, error)) {
            return Usage_Error(error);
        }
        std::string text = Decipher_Hex_Text(arguments.positional[0], pass_phrase);
        std::cout << text << "\n";
        // An empty result still prints a blank line, but the command exits with 1.
        return text.empty() ? 1 : 0;
    }
    if (command == "fetch") {
        if (!Wants(arguments, 1, false, false, error)) {
            return Usage_Error(error);
        }
        std::string address = arguments.positional[0];
        std::string page = Fetch_Page(address);
        // The page is printed as fetched, with no newline added, so the output matches the fetched
        // bytes.
        std::cout << page;
        return page.empty() ? 1 : 0;
    }
    if (command == "get") {
        if (!Wants(arguments, 3, false, false, error)) {
            return Usage_Error(error);
        }
        std::optional<std::string> bytes = Read_File(arguments.positional[0]);
        if (!bytes) {
            std::cerr << "catalogue: cannot read " << arguments.positional[0] << "\n";
            return 2;
        }
        Ini_Text catalogue;
        catalogue.Load_Text(*bytes);
        // Whatever Get_Value gives is printed, even if it is empty, and the status stays 0.
        std::cout << catalogue.Get_Value(arguments.positional[1], arguments.positional[2]) << "\n";
        return 0;
    }
    if (command == "check") {
        if (!Wants(arguments, 1, true, true, error)) {
            return Usage_Error(error);
        }
        std::optional<std::string> bytes = Read_File(arguments.positional[0]);
        if (!bytes) {
            std::cerr << "catalogue: cannot read " << arguments.positional[0] << "\n";
            return 2;
        }
        Catalogue_Summary summary;
        std::vector<Catalogue_Problem> problems =
            Check_Catalogue(*bytes, {pass_phrase, arguments.fallback}, summary);
        for (const Catalogue_Problem& problem : problems) {
            std::cout << Format_Problem(problem) << "\n";
        }
        // Any problem at all gives status 1, and the summary line is left out.
        if (!problems.empty()) {
            return 1;
        }
        std::cout << "ok: " << summary.groups << " groups, " << summary.rules << " rules, "
                  << summary.guides << " guide entries, " << summary.resolvers << " resolvers, "
                  << summary.advertisements << " advertisements, " << summary.interface_texts
                  << " interface texts\n";
        return 0;
    }
    // Help is recognised only as the command word, so "catalogue --help" works.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << k_usage;
        return 0;
    }
    return Usage_Error("unknown command " + command);
}
