// The TCP table from /proc/net/tcp; owners from the socket inodes in /proc/<pid>/fd.
#include "platform/tcp_table.h"

#include <dirent.h>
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

template <typename Number>
bool Read_Hex(std::string_view text, Number& value) {
    // Parses base 16 into Number; an overflow, a stray character or an empty field makes it false,
    // so "0035" gives 53 but "35:" fails.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "0100007F:0035": the address as the kernel prints its 32-bit value in host order, which is
// the network-order bytes read as a host number; the port as a number.
bool Read_Endpoint(std::string_view text, std::uint8_t (&address)[4], std::uint16_t& port) {
    std::size_t colon = text.find(':');
    std::uint32_t raw = 0;
    if (colon == std::string_view::npos || !Read_Hex(text.substr(0, colon), raw) ||
        !Read_Hex(text.substr(colon + 1), port)) {
        return false;
    }
    // Copying the host number's bytes restores network order: on a little-endian machine
    // 0x0100007F is stored as 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(address, &raw, sizeof raw);
    return true;
}

// The first process (ascending ID) holding a descriptor of each socket inode.
std::map<unsigned long, int> Socket_Owners(std::map<unsigned long, int> wanted) {
    const std::vector<int> pids = Process_Ids();
    // Counts inodes still without an owner, so the scan of processes stops once every one is
    // found.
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
            char target[64];
            std::string link = fd_dir + "/" + entry->d_name;
            // readlink adds no terminating null, so only the returned size is used as the text's
            // length; the directory's own entries fail here and are skipped.
            ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
            if (size <= 0) {
                continue;
            }
            std::string_view text(target, static_cast<std::size_t>(size));
            if (!text.starts_with("socket:[") || !text.ends_with("]")) {
                continue;
            }
            unsigned long inode = 0;
            // The digits between "socket:[" (8 characters) and "]": for "socket:[4711]", size 13,
            // that is substr(8, 4), giving "4711".
            std::string_view digits = text.substr(8, text.size() - 9);
            auto [stop, failure] =
                std::from_chars(digits.data(), digits.data() + digits.size(), inode);
            if (failure != std::errc() || stop != digits.data() + digits.size()) {
                continue;
            }
            auto found = wanted.find(inode);
            // Only an entry still at -1 is taken, so when several processes share a socket the
            // first one scanned keeps it.
            if (found != wanted.end() && found->second < 0) {
                found->second = pid;
                --missing;
            }
        }
        ::closedir(dir);
    }
    // Inodes no process was found for keep -1.
    return wanted;
}

}  // namespace

std::vector<Tcp_Row> System_Tcp_Table::Rows() {
    std::vector<Tcp_Row> rows;
    std::vector<unsigned long> inodes;
    // A missing file makes getline fail at once, leaving an empty table.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // The first ten whitespace-separated columns; a line with fewer, or a non-numeric inode,
        // is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        Tcp_Row row;
        unsigned kernel_state = 0;
        if (!Read_Endpoint(local, row.local_address, row.local_port) ||
            !Read_Endpoint(remote, row.remote_address, row.remote_port) ||
            !Read_Hex(state, kernel_state)) {
            continue;
        }
        row.state = Classic_State(kernel_state);
        rows.push_back(row);
        // rows and inodes grow together, so index i of one matches index i of the other below.
        inodes.push_back(inode);
    }
    std::map<unsigned long, int> wanted;
    for (unsigned long inode : inodes) {
        // Inode 0 is left out, so its rows get owner -1; the map collapses rows that share an
        // inode into one lookup.
        if (inode != 0) {
            wanted[inode] = -1;
        }
    }
    std::map<unsigned long, int> owners = Socket_Owners(std::move(wanted));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto found = owners.find(inodes[i]);
        // A row whose inode no process holds ends with -1 either way: absent from the map, or left
        // at -1 by Socket_Owners.
        rows[i].owner_pid = found == owners.end() ? -1 : found->second;
    }
    return rows;
}

}  // namespace velkor
