// The Hosts_File: its rows, its line format and its replacement through a temporary file.
#include "hosts/hosts_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace velkor {

namespace {

bool Write_All(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file a write replaces: `file` itself, or, when it is a symbolic link, the file at the
// end of its chain of links (which may not exist yet), so that the links stay links. Empty
// when the chain does not end (a loop).
std::filesystem::path Link_Target(const std::filesystem::path& file) {
    constexpr int k_max_links = 40;  // as the kernel allows on a path
    std::filesystem::path current = file;
    for (int hop = 0; hop <= k_max_links; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) {
            return current;
        }
        std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) {
            return {};
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return {};
}

}  // namespace

std::string Read_Hosts_Text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Hosts_Rows(std::string_view text) {
    std::vector<std::string> rows;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty()) {
                rows.push_back(std::move(line));
                line.clear();
            }
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) {
        rows.push_back(std::move(line));
    }
    return rows;
}

std::string Hosts_Text(const std::vector<std::string>& rows) {
    std::size_t size = 0;
    for (const std::string& row : rows) {
        size += row.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const std::string& row : rows) {
        text += row;
        text += "\r\n";
    }
    return text;
}

bool Write_Hosts_File(const std::filesystem::path& path, const std::vector<std::string>& rows) {
    const std::filesystem::path file = Link_Target(path);
    if (file.empty()) {
        return false;
    }
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    mode_t mode = 0644;
    struct stat old_file {};
    const bool had_file = stat(file.c_str(), &old_file) == 0;
    if (had_file) {
        if (!S_ISREG(old_file.st_mode)) {
            return false;
        }
        // The owner's write bit plays the part of the cleared read-only attribute.
        mode = (old_file.st_mode & 07777) | S_IWUSR;
    }

    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bool written = Write_All(descriptor, Hosts_Text(rows)) && fchmod(descriptor, mode) == 0;
    if (written && had_file && (old_file.st_uid != geteuid() || old_file.st_gid != getegid())) {
        // Keep the owner when we may (running as root); otherwise the file becomes ours.
        (void)!fchown(descriptor, old_file.st_uid, old_file.st_gid);
    }
    written = written && fsync(descriptor) == 0;
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

int Window_Height_For_Hosts_File(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error || size == 0 ? k_short_window_height : k_tall_window_height;
}

bool Is_Rule_Line(std::string_view line, std::string_view domain) {
    // "." + domain or domain + "." anywhere is an occurrence of the domain with a dot beside
    // it, so looking at every occurrence (overlapping ones too) decides all three tests.
    bool found = false;
    for (std::size_t at = line.find(domain); at != std::string_view::npos;
         at = line.find(domain, at + 1)) {
        found = true;
        const std::size_t end = at + domain.size();
        if ((at > 0 && line[at - 1] == '.') || (end < line.size() && line[end] == '.')) {
            return false;
        }
    }
    return found;
}

std::string Rule_Line(std::string_view address, std::string_view domain,
                      std::string_view rule_name) {
    std::string line;
    line.reserve(address.size() + domain.size() + rule_name.size() + 5);
    line.append(address).append(k_rule_separator).append(domain).append(k_rule_separator);
    line += '#';
    line.append(rule_name);
    return line;
}

}  // namespace velkor
