// A stand-in for netsh.exe under Wine, whose netsh has no firewall: it keeps the rules that
// "advfirewall firewall add rule ..." adds and "advfirewall firewall delete rule name=..."
// deletes, one rule a line (its words as netsh was given them, a tab between two), in
// netsh-rules.txt beside itself, and logs every command line it gets in netsh-calls.txt there.
// Its exit codes are netsh's: 0 done, 1 for a command it refuses or a delete that matches no rule.
// While a file netsh-refuse.txt is beside it, it refuses to add rules, as netsh does for a user
// without administrator rights.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::filesystem::path Beside_Program(const wchar_t* name) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return std::filesystem::path(path).parent_path() / name;
}

std::vector<std::string> Read_Lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Write_Lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        out << line << '\n';
    }
    return static_cast<bool>(out.flush());
}

// The value of the word "key=value" among `words`, or none.
bool Find_Value(const std::vector<std::string>& words, const std::string& key, std::string& value) {
    for (const std::string& word : words) {
        if (word.size() > key.size() && word.compare(0, key.size() + 1, key + "=") == 0) {
            value = word.substr(key.size() + 1);
            return true;
        }
    }
    return false;
}

std::vector<std::string> Split_Tabs(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        words.push_back(line.substr(start, tab - start));
    }
    words.push_back(line.substr(start));
    return words;
}

int Refuse(const char* reason) {
    std::printf("%s\n", reason);
    return 1;
}

}  // namespace

int main() {
    const std::wstring command_line = GetCommandLineW();
    {
        std::ofstream calls(Beside_Program(L"netsh-calls.txt"), std::ios::binary | std::ios::app);
        calls << Utf8(command_line) << '\n';
    }

    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::string> words;
    for (int i = 1; i < count; ++i) {
        words.push_back(Utf8(arguments[i]));
    }
    LocalFree(arguments);

    if (words.size() < 4 || words[0] != "advfirewall" || words[1] != "firewall" ||
        words[3] != "rule") {
        return Refuse("The following command was not found.");
    }
    const std::vector<std::string> rule(words.begin() + 4, words.end());
    std::string name;
    if (!Find_Value(rule, "name", name)) {
        return Refuse("A specified value is not valid.");
    }
    const std::filesystem::path rules_file = Beside_Program(L"netsh-rules.txt");
    std::vector<std::string> rules = Read_Lines(rules_file);

    if (words[2] == "add") {
        if (std::filesystem::exists(Beside_Program(L"netsh-refuse.txt"))) {
            return Refuse("The requested operation requires elevation (Run as administrator).");
        }
        std::string value;
        if (!Find_Value(rule, "dir", value) || !Find_Value(rule, "action", value)) {
            return Refuse("A specified value is not valid.");
        }
        std::string line;
        for (const std::string& word : rule) {
            line += (line.empty() ? "" : "\t") + word;
        }
        rules.push_back(line);
        if (!Write_Lines(rules_file, rules)) {
            return Refuse("The rules could not be written.");
        }
        std::printf("Ok.\n");
        return 0;
    }
    if (words[2] == "delete") {
        std::vector<std::string> kept;
        for (const std::string& line : rules) {
            std::string other;
            if (!Find_Value(Split_Tabs(line), "name", other) || other != name) {
                kept.push_back(line);
            }
        }
        if (kept.size() == rules.size()) {
            return Refuse("No rules match the specified criteria.");
        }
        if (!Write_Lines(rules_file, kept)) {
            return Refuse("The rules could not be written.");
        }
        std::printf("Deleted %zu rule(s).\nOk.\n", rules.size() - kept.size());
        return 0;
    }
    return Refuse("The following command was not found.");
}
