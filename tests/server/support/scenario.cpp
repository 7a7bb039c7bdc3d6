// Scenario parsing and running.
#include "server/support/scenario.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "dns_stub/dns_stub.h"
#include "io/line_writer.h"
#include "plugin/registry.h"
#include "serve/server.h"
#include "server/support/dns_client.h"
#include "server/support/server_process.h"
#include "support/temp_dir.h"
#include "util/clock.h"

namespace velkor::server_testing {

namespace {

// Strips spaces, tabs and carriage returns at both ends. Text made only of these gives "".
std::string Trim(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
        return "";
    }
    std::size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(start, end - start + 1));
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. For example, "a{x}b{x}" with "{x}" → "1" gives "a1b1".
std::string Replace_All(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Splits on any run of whitespace, so empty words never appear.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// An empty first element adds no separator before the next one: {"", "a"} joins to "a".
std::string Join(const std::vector<std::string>& lines, const std::string& separator) {
    std::string out;
    for (const std::string& line : lines) {
        out += (out.empty() ? "" : separator) + line;
    }
    return out;
}

// A trailing "ms" means milliseconds and anything else means seconds: "1100ms" gives 1100 ms,
// while "2" or "2s" gives 2000 ms. from_chars stops at the first non-digit and leaves 0 when there
// are no digits.
std::chrono::milliseconds Parse_Millis(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.ends_with("ms")) {
        return std::chrono::milliseconds(value);
    }
    return std::chrono::milliseconds(value * 1000);
}

// "A EXAMPLE.com +tcp ..." into a query.
Query Parse_Query(const std::string& text) {
    // The first word is the type and the second the name. With fewer than two words the defaults
    // stay and the name is empty. Options from the third word on that are not listed below are
    // ignored.
    std::vector<std::string> words = Words(text);
    Query query;
    if (words.size() >= 2) {
        query.type = words[0];
        query.name = words[1];
    }
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string& option = words[i];
        // Reads the digits after the option's prefix, giving 0 when there are none. The casts
        // below truncate, so +bufsize=70000 becomes 4464.
        auto number = [&](std::size_t prefix) {
            int value = 0;
            std::from_chars(option.data() + prefix, option.data() + option.size(), value);
            return value;
        };
        if (option == "+tcp") {
            query.tcp = true;
        } else if (option == "+noedns") {
            query.edns = false;
        } else if (option == "+do") {
            query.do_bit = true;
        } else if (option == "+nord") {
            query.rd = false;
        } else if (option == "+cd") {
            query.cd = true;
        } else if (option.starts_with("+bufsize=")) {
            query.bufsize = static_cast<std::uint16_t>(number(9));
        } else if (option.starts_with("+edns=")) {
            query.edns_version = static_cast<std::uint8_t>(number(6));
        } else if (option.starts_with("+class=")) {
            query.klass = option.substr(7);
        }
    }
    return query;
}

}  // namespace

// Reads line by line: a "keyword:" line picks the section, and lines indented four spaces feed the
// current one. At the first bad line it sets `error` with the fixture line number and returns what
// was read so far.
Scenario Parse_Scenario(const std::string& text) {
    Scenario scenario;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    enum class Section { none, corefile, hosts, upstream, step } section = Section::none;
    while (std::getline(in, line)) {
        ++number;
        // Accepts CRLF fixtures.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Blank and '#' lines, indented ones included, become an empty line in the corefile, so
        // the corefile keeps one line per fixture line.
        if (Trim(line).empty() || Trim(line)[0] == '#') {
            if (section == Section::corefile) {
                scenario.corefile += "\n";
            }
            continue;
        }
        // Only the first four spaces are removed, so deeper corefile and hosts indentation is
        // kept. Upstream records and step bodies are trimmed.
        if (line.starts_with("    ")) {
            std::string body = line.substr(4);
            switch (section) {
                case Section::corefile:
                    scenario.corefile += body + "\n";
                    break;
                case Section::hosts:
                    scenario.hosts += body + "\n";
                    break;
                case Section::upstream:
                    scenario.upstream.push_back(Trim(body));
                    break;
                case Section::step:
                    // steps.back() exists here because Section::step is set only right after a
                    // step is pushed.
                    scenario.steps.back().body.push_back(Trim(body));
                    break;
                case Section::none:
                    scenario.error = "line " + std::to_string(number) + ": text outside a section";
                    return scenario;
            }
            continue;
        }
        // Any other line that is not blank must be "keyword: argument". Only the first colon
        // splits it, so the argument may hold colons.
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            scenario.error = "line " + std::to_string(number) + ": expected 'keyword:'";
            return scenario;
        }
        std::string keyword = Trim(line.substr(0, colon));
        std::string argument = Trim(line.substr(colon + 1));
        // A step is built for every keyword but kept only for step keywords. A repeated
        // "corefile:" or "hosts:" appends to the same text.
        Scenario_Step step;
        step.line = number;
        step.argument = argument;
        if (keyword == "corefile") {
            section = Section::corefile;
        } else if (keyword == "hosts") {
            section = Section::hosts;
            // Tells an empty hosts section apart from none: the runner writes the hosts file only
            // when this is set.
            scenario.has_hosts = true;
        } else if (keyword == "upstream") {
            section = Section::upstream;
        } else if (keyword == "query" || keyword == "advance" || keyword == "write hosts" ||
                   keyword == "log") {
            step.kind = keyword == "query"         ? Scenario_Step::Kind::query
                        : keyword == "advance"     ? Scenario_Step::Kind::advance
                        : keyword == "write hosts" ? Scenario_Step::Kind::write_hosts
                                                   : Scenario_Step::Kind::log;
            scenario.steps.push_back(step);
            section = Section::step;
        } else {
            scenario.error = "line " + std::to_string(number) + ": unknown keyword " + keyword;
            return scenario;
        }
    }
    return scenario;
}

// Sets up in order: stub upstream and its records, endpoint, placeholder substitution, hosts file,
// stdout file and server. Any setup failure returns that one message. After that, every step runs
// and each failed expectation is collected.
std::vector<std::string> Run_Scenario(const Scenario& scenario) {
    std::vector<std::string> failures;
    testing::Temp_Dir dir;
    testing::Dns_Stub stub;
    if (!stub.error().empty()) {
        return {"stub upstream: " + stub.error()};
    }
    for (const std::string& record : scenario.upstream) {
        if (!stub.add_record(record)) {
            return {"stub upstream does not take: " + record};
        }
    }
    Endpoint endpoint = Fresh_Endpoint();
    // {hosts} is replaced by the path even without a hosts section, in which case the file does
    // not exist at start.
    std::string corefile = Replace_All(scenario.corefile, "{address}", endpoint.address);
    corefile = Replace_All(corefile, "{port}", std::to_string(endpoint.port));
    corefile = Replace_All(corefile, "{upstream}", stub.endpoint());
    corefile = Replace_All(corefile, "{hosts}", (dir / "hosts").string());
    if (scenario.has_hosts) {
        dir.write("hosts", scenario.hosts);
    }
    // The server runs in this process on a clock the steps move; its standard output is a
    // file the log steps read.
    std::filesystem::path stdout_path = dir / "stdout";
    int stdout_fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Rereads the whole stdout file on each call, so a log step sees every line written since
    // start.
    auto read_stdout = [&stdout_path] {
        std::ifstream in(stdout_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    server::Line_Writer out(stdout_fd);
    server::Manual_Clock clock;
    server::Server server(out, server::Plugins(), 2, &clock);
    // Start runs only when Configure succeeded, and either error stops the scenario before any
    // step.
    std::optional<std::string> error = server.Configure(corefile, "Corefile");
    if (!error) {
        error = server.Start();
    }
    if (error) {
        return {"server did not start: " + *error};
    }

    for (const Scenario_Step& step : scenario.steps) {
        std::string where = "line " + std::to_string(step.line) + " (" + step.argument + "): ";
        switch (step.kind) {
            case Scenario_Step::Kind::advance:
                // Moves only the manual clock the server was given; no real time passes.
                clock.Advance(Parse_Millis(step.argument));
                break;
            case Scenario_Step::Kind::write_hosts: {
                std::string text;
                for (const std::string& line : step.body) {
                    text += line + "\n";
                }
                // Replaces the whole hosts file with the step's lines.
                dir.write("hosts", text);
                break;
            }
            case Scenario_Step::Kind::log: {
                // regex_match must match a whole line, not a part of it. The step flushes the
                // writer and polls the file every 10 ms for up to 3 s of real time.
                std::regex pattern(step.argument);
                bool found = false;
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (!found && std::chrono::steady_clock::now() < deadline) {
                    out.Flush();
                    std::istringstream lines(read_stdout());
                    for (std::string line; std::getline(lines, line);) {
                        // Once a line has matched, the rest are skipped without regex work.
                        found = found || std::regex_match(line, pattern);
                    }
                    if (!found) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
                if (!found) {
                    failures.push_back(where + "no log line matches; stdout was:\n" +
                                       read_stdout());
                }
                break;
            }
            case Scenario_Step::Kind::query: {
                Query query = Parse_Query(step.argument);
                Response response = Ask(endpoint.address, endpoint.port, query);
                if (!response.ok()) {
                    failures.push_back(where + response.error);
                    break;
                }
                // An ID mismatch is recorded, but the expectations are still checked.
                if (response.Id() != response.query_id) {
                    failures.push_back(where + "reply ID " + std::to_string(response.Id()) +
                                       " for query ID " + std::to_string(response.query_id));
                }
                std::vector<std::string> answer;
                std::vector<std::string> authority;
                bool answer_checked = false;
                bool authority_checked = false;
                for (const std::string& expectation : step.body) {
                    // An expectation without a colon gives the whole line as the key and "" as the
                    // value.
                    std::size_t colon = expectation.find(':');
                    std::string key = Trim(expectation.substr(0, colon));
                    std::string value =
                        colon == std::string::npos ? "" : Trim(expectation.substr(colon + 1));
                    // Compares exact strings, so spacing and case in the fixture must match the
                    // accessor's text.
                    auto expect = [&](const std::string& what, const std::string& actual) {
                        if (actual != value) {
                            failures.push_back(where + what + ": expected \"" + value +
                                               "\", got \"" + actual + "\"");
                        }
                    };
                    if (key == "rcode") {
                        expect("rcode", response.Rcode());
                    } else if (key == "flags") {
                        expect("flags", response.Flags());
                    } else if (key == "question") {
                        expect("question", response.Question());
                    } else if (key == "edns") {
                        expect("edns", response.Edns());
                    } else if (key == "answer") {
                        // Answer lines build up in fixture order. "none" marks the section checked
                        // with no lines, so an empty answer is expected.
                        answer_checked = true;
                        if (value != "none") {
                            answer.push_back(value);
                        }
                    } else if (key == "authority") {
                        authority_checked = true;
                        if (value != "none") {
                            authority.push_back(value);
                        }
                    } else if (key == "answers") {
                        // "answers" checks only the record count, not the contents.
                        expect("answer count", std::to_string(response.Answer().size()));
                    } else if (key == "upstream") {
                        // The stub's running total of UDP and TCP queries since it started, not
                        // the count for this step alone.
                        expect("upstream queries",
                               std::to_string(stub.query_count(testing::Stub_Transport::Udp) +
                                              stub.query_count(testing::Stub_Transport::Tcp)));
                    } else {
                        failures.push_back(where + "unknown expectation " + key);
                    }
                }
                // Compares whole lists, so order and count must both match.
                auto compare = [&](const char* what, const std::vector<std::string>& expected,
                                   const std::vector<std::string>& actual) {
                    if (expected != actual) {
                        failures.push_back(where + what + ": expected\n  " +
                                           Join(expected, "\n  ") + "\ngot\n  " +
                                           Join(actual, "\n  "));
                    }
                };
                if (answer_checked) {
                    compare("answer", answer, response.Answer());
                }
                if (authority_checked) {
                    compare("authority", authority, response.Authority());
                }
                break;
            }
        }
    }
    // Flushes after Stop so the stdout file holds all server output.
    server.Stop();
    out.Flush();
    return failures;
}

}  // namespace velkor::server_testing
