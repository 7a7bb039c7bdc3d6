// What a maintainer checks before publishing a catalogue: everything the tool reads from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct Catalogue_Problem {
    std::string section;  // "" for a problem of the file as a whole
    std::string key;      // "" for a problem of the whole section, or a line ("line 12")
    std::string what;
};

struct Catalogue_Summary {
    int groups = 0;
    int rules = 0;
    int guides = 0;
    int resolvers = 0;
    int interface_texts = 0;
    int advertisements = 0;
};

struct Catalogue_Check_Options {
    std::string pass_phrase;  // deciphers the banner's addresses
    // The file is served by a fallback: LF line ends, turned into CR LF when loaded.
    bool fallback = false;
};

// Loads `bytes` as the tool loads a fetched catalogue and reports every problem, in file order
// of the parts checked. `summary` counts what was found.
std::vector<Catalogue_Problem> Check_Catalogue(std::string_view bytes,
                                               const Catalogue_Check_Options& options,
                                               Catalogue_Summary& summary);

// One line for a problem: "[section] key: what", "[section] what" or "file: key: what".
std::string Format_Problem(const Catalogue_Problem& problem);

}  // namespace velkor
