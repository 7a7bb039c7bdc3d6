// The socket tables from /proc/net; owners from the socket inodes in /proc/<pid>/fd and the
// user database.
#include "platform/socket_table.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/posix/process_ids.h"

namespace velkor {
namespace {

// The kernel's state numbers (include/net/tcp_states.h) to the classic table's.
int Classic_State(unsigned kernel_state) {
    // 0x0C is the kernel's state for a pending connection request still held by its listener,
    // shown as syn-received; any number not listed becomes 0.
    switch (kernel_state) {
        case 0x01:
            return k_tcp_established;
        case 0x02:
            return k_tcp_syn_sent;
        case 0x03:
        case 0x0C:  // a request socket of a listener
            return k_tcp_syn_received;
        case 0x04:
            return k_tcp_fin_wait_1;
        case 0x05:
            return k_tcp_fin_wait_2;
        case 0x06:
            return k_tcp_time_wait;
        case 0x07:
            return k_tcp_closed;
        case 0x08:
            return k_tcp_close_wait;
        case 0x09:
            return k_tcp_last_ack;
        case 0x0A:
            return k_tcp_listen;
        case 0x0B:
            return k_tcp_closing;
        default:
            return 0;
    }
}

// The whole text must be hex digits: "0035" gives 53, while "" or a value too large for Number
// (e.g. "10000" for a 16-bit port) gives false.
template <typename Number>
bool Read_Hex(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "0100007F:0035" or "00000000000000000000000000000000:0035": the address as the kernel prints
// its 32-bit words in host order, which are the network-order bytes read as host numbers; the
// port as a number. An IPv4-mapped IPv6 address comes back as the IPv4 address it maps.
bool Read_Endpoint(std::string_view text, std::string& address, int& family, std::uint16_t& port) {
    // The colon's position picks the family: 8 hex digits are one IPv4 word, 32 are four IPv6
    // words; any other length is rejected.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || (colon != 8 && colon != 32) ||
        !Read_Hex(text.substr(colon + 1), port)) {
        return false;
    }
    std::uint8_t bytes[16] = {};
    // colon / 8 gives 1 or 4 words. Each is copied in host byte order, so on a little-endian host
    // "0100007F" reads as 0x0100007F, is stored as bytes 7F 00 00 01, and prints as 127.0.0.1.
    for (std::size_t word = 0; word < colon / 8; ++word) {
        std::uint32_t raw = 0;
        if (!Read_Hex(text.substr(word * 8, 8), raw)) {
            return false;
        }
        std::memcpy(bytes + word * 4, &raw, sizeof raw);
    }
    // The ::ffff:0:0/96 prefix: a tcp6 or udp6 row with it is reported with family 4 and its last
    // four bytes as the address.
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const std::uint8_t* v4 = colon == 8 ? bytes : nullptr;
    if (colon == 32 && std::memcmp(bytes, mapped, sizeof mapped) == 0) {
        v4 = bytes + 12;
    }
    char buffer[INET6_ADDRSTRLEN] = {};
    // family is a plain 4 or 6, not an AF_ constant.
    family = v4 != nullptr ? 4 : 6;
    if (inet_ntop(v4 != nullptr ? AF_INET : AF_INET6, v4 != nullptr ? v4 : bytes, buffer,
                  sizeof buffer) == nullptr) {
        return false;
    }
    address = buffer;
    return true;
}

// The reentrant lookup with its own buffer; an unknown uid, a failed lookup or an entry too large
// for 16384 bytes all give "".
std::string User_Name(long uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {};
    }
    return entry.pw_name;
}

// The kernel's short command name, which it truncates to 15 characters; "" when the process has
// gone.
std::string Command_Name(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The first process (ascending ID) holding a descriptor of each socket inode.
std::map<unsigned long, int> Socket_Owners(std::map<unsigned long, int> wanted) {
    // wanted maps each inode to -1 until a holder is found; missing counts the unfilled ones so
    // the scan stops as soon as every socket has an owner.
    const std::vector<int> pids = Process_Ids();
    std::size_t missing = wanted.size();
    for (int pid : pids) {
        if (missing == 0) {
            break;
        }
        std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fd_dir.c_str());
        if (dir == nullptr) {
            continue;  // gone, or another user's process
        }
        while (dirent* entry = ::readdir(dir)) {
            // readlink does not end the text with a NUL, so its length is taken from size; a
            // socket link such as "socket:[12345]" fits easily.
            char target[64];
            std::string link = fd_dir + "/" + entry->d_name;
            ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
            if (size <= 0) {
                continue;
            }
            std::string_view text(target, static_cast<std::size_t>(size));
            if (!text.starts_with("socket:[") || !text.ends_with("]")) {
                continue;
            }
            unsigned long inode = 0;
            // Strips the 8-character "socket:[" and the final "]": "socket:[12345]" has size 14,
            // giving substr(8, 5) = "12345".
            std::string_view digits = text.substr(8, text.size() - 9);
            auto [stop, failure] =
                std::from_chars(digits.data(), digits.data() + digits.size(), inode);
            if (failure != std::errc() || stop != digits.data() + digits.size()) {
                continue;
            }
            auto found = wanted.find(inode);
            // Only an inode still at -1 is filled, so when forked processes share a socket, the
            // lowest process ID wins.
            if (found != wanted.end() && found->second < 0) {
                found->second = pid;
                --missing;
            }
        }
        ::closedir(dir);
    }
    return wanted;
}

}  // namespace

std::vector<Socket_Row> System_Socket_Table::Rows() {
    // rows and inodes are filled in step, so inodes[i] belongs to rows[i] in the owner pass below.
    std::vector<Socket_Row> rows;
    std::vector<unsigned long> inodes;
    const std::pair<const char*, Socket_Protocol> tables[] = {
        {"/proc/net/tcp", Socket_Protocol::Tcp},
        {"/proc/net/tcp6", Socket_Protocol::Tcp},
        {"/proc/net/udp", Socket_Protocol::Udp},
        {"/proc/net/udp6", Socket_Protocol::Udp},
    };
    for (const auto& [path, protocol] : tables) {
        std::ifstream table(path);
        std::string line;
        // A table that cannot be opened, such as tcp6 without IPv6, fails here and adds no rows.
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, timeout;
            long uid = -1;
            unsigned long inode = 0;
            // Each field is read as one word: the queue pair "tx:rx" and the timer pair are single
            // tokens, which puts uid eighth and inode tenth; a line that does not parse is
            // skipped.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode)) {
                continue;
            }
            Socket_Row row;
            row.protocol = protocol;
            int remote_family = 0;
            unsigned kernel_state = 0;
            // The remote family is discarded; a row's family comes from its local address.
            if (!Read_Endpoint(local, row.local_address, row.family, row.local_port) ||
                !Read_Endpoint(remote, row.remote_address, remote_family, row.remote_port) ||
                !Read_Hex(state, kernel_state)) {
                continue;
            }
            row.state = Classic_State(kernel_state);
            row.owner_uid = uid;
            rows.push_back(std::move(row));
            inodes.push_back(inode);
        }
    }
    std::map<unsigned long, int> wanted;
    for (unsigned long inode : inodes) {
        // Inode 0 names no socket file, so it is never searched, and its row ends with owner_pid
        // -1.
        if (inode != 0) {
            wanted[inode] = -1;
        }
    }
    std::map<unsigned long, int> owners = Socket_Owners(std::move(wanted));
    std::map<long, std::string> user_names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Socket_Row& row = rows[i];
        auto found = owners.find(inodes[i]);
        // An inode with no holder found stays at -1, the same as one never searched.
        row.owner_pid = found == owners.end() ? -1 : found->second;
        if (row.owner_pid > 0) {
            row.owner_program = Command_Name(row.owner_pid);
        }
        // user_names caches each uid so that it is looked up once per call, including -1 for rows
        // whose uid did not parse.
        auto name = user_names.find(row.owner_uid);
        if (name == user_names.end()) {
            name = user_names.emplace(row.owner_uid, User_Name(row.owner_uid)).first;
        }
        row.owner_user = name->second;
    }
    return rows;
}

}  // namespace velkor
