// The socket tables from GetExtendedTcpTable and GetExtendedUdpTable (IPv4 and IPv6, with
// owning process IDs); owners named through a process snapshot, their tokens and the service
// manager.
#include "platform/socket_table.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace velkor {
namespace {

using win32::Narrow;

// Calls a table function with a buffer grown until it fits; empty when the table cannot be read.
template <typename Read>
std::vector<std::uint8_t> Read_Table(Read read) {
    ULONG size = 0;
    std::vector<std::uint8_t> buffer;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD result = read(buffer.empty() ? nullptr : buffer.data(), &size);
        if (result == NO_ERROR) {
            return buffer;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER) {
            return {};
        }
        buffer.assign(size + 4096, 0);
        size = static_cast<ULONG>(buffer.size());
    }
    return {};
}

// The port field is a DWORD whose low 16 bits hold the port in network byte order. On a
// little-endian host, port 53 reads as 0x3500, and ntohs turns it back into 53.
std::uint16_t Port(DWORD network_order) {
    return ntohs(static_cast<u_short>(network_order & 0xFFFF));
}

std::string Ipv4_Text(DWORD network_order) {
    in_addr address{};
    // The table's address is already in network byte order, which is what s_addr holds, so it goes
    // in unchanged.
    address.s_addr = network_order;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// An IPv4-mapped IPv6 address comes back as the IPv4 address it maps.
void Set_Ipv6(const UCHAR bytes[16], std::string& address, int& family) {
    // These are the first 12 bytes of an IPv4-mapped address (::ffff:a.b.c.d). On a match, the
    // last four bytes are the IPv4 address.
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(bytes, mapped, sizeof mapped) == 0) {
        inet_ntop(AF_INET, bytes + 12, text, sizeof text);
        // The family reports which form was printed, so callers can pick matching wildcard text
        // for the peer.
        family = 4;
    } else {
        inet_ntop(AF_INET6, bytes, text, sizeof text);
        family = 6;
    }
    address = text;
}

std::map<DWORD, std::string> Program_Names() {
    std::map<DWORD, std::string> names;
    // This is one snapshot of every process. Rows treats a pid that is missing here as a process
    // that has ended.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return names;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        names[entry.th32ProcessID] = Narrow(entry.szExeFile);
    }
    CloseHandle(snapshot);
    return names;
}

// The running services by the process that hosts them.
std::map<DWORD, std::string> Service_Names() {
    std::map<DWORD, std::string> services;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        return services;
    }
    DWORD needed = 0, count = 0, resume = 0;
    // This first call passes no buffer, only to learn `needed`, and its failure is expected.
    // `resume` is reset before the real call so the enumeration starts again from the first
    // service.
    EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE, nullptr, 0,
                          &needed, &count, &resume, nullptr);
    // The 4096 spare bytes cover services started between the two calls. If the second call still
    // fails, the map stays empty and no row gets a service name.
    std::vector<std::uint8_t> buffer(needed + 4096);
    resume = 0;
    if (EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                              buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                              &resume, nullptr)) {
        const auto* list = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            const DWORD pid = list[i].ServiceStatusProcess.dwProcessId;
            // A reported process ID of 0 has no process to match a socket owner, so it is skipped.
            if (pid == 0) {
                continue;
            }
            std::string& names = services[pid];
            // Several services hosted by one process are joined into a comma-separated list, such
            // as "a,b".
            names += (names.empty() ? "" : ",") + Narrow(list[i].lpServiceName);
        }
    }
    CloseServiceHandle(manager);
    return services;
}

// The account name ("DOMAIN\\user" without the domain) a process runs as; "" when its token
// cannot be read (another user's process, without the rights to look).
std::string Process_User_Name(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    std::string name;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        // This call only reports the size. If it fails without setting one, `size` stays 0 and the
        // check below skips the lookup.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<std::uint8_t> buffer(size);
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
            wchar_t account[256];
            wchar_t domain[256];
            // An account or domain name longer than 255 characters makes the lookup fail, and the
            // name then stays "".
            DWORD account_size = 256, domain_size = 256;
            SID_NAME_USE use;
            if (LookupAccountSidW(nullptr, user->User.Sid, account, &account_size, domain,
                                  &domain_size, &use)) {
                // Only the account part is kept, and the domain is dropped.
                name = Narrow(account);
            }
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return name;
}

}  // namespace

std::vector<Socket_Row> System_Socket_Table::Rows() {
    std::vector<Socket_Row> rows;
    // `owners` runs parallel to `rows`: owners[i] is the pid for rows[i]. `add` is the only place
    // either vector grows, so they stay in step.
    std::vector<DWORD> owners;
    auto add = [&](Socket_Row row, DWORD pid) {
        rows.push_back(std::move(row));
        owners.push_back(pid);
    };

    // Each table is read independently, and one that cannot be read just contributes no rows. The
    // four reads are not one consistent moment.
    auto tcp4 = Read_Table([](void* table, ULONG* size) {
        return GetExtendedTcpTable(table, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    });
    if (!tcp4.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(tcp4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& entry = table->table[i];
            Socket_Row row;
            row.local_address = Ipv4_Text(entry.dwLocalAddr);
            row.local_port = Port(entry.dwLocalPort);
            row.remote_address = Ipv4_Text(entry.dwRemoteAddr);
            // A listening socket has no peer, so its remote port is reported as 0 rather than
            // whatever the field holds.
            row.remote_port = entry.dwState == MIB_TCP_STATE_LISTEN ? 0 : Port(entry.dwRemotePort);
            row.state = static_cast<int>(entry.dwState);
            add(std::move(row), entry.dwOwningPid);
        }
    }
    auto tcp6 = Read_Table([](void* table, ULONG* size) {
        return GetExtendedTcpTable(table, size, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_ALL, 0);
    });
    if (!tcp6.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(tcp6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& entry = table->table[i];
            Socket_Row row;
            int remote_family = 0;
            // The row's family comes from the local address. The remote address is still
            // normalised, but its family is discarded.
            Set_Ipv6(entry.ucLocalAddr, row.local_address, row.family);
            Set_Ipv6(entry.ucRemoteAddr, row.remote_address, remote_family);
            row.local_port = Port(entry.dwLocalPort);
            row.remote_port = entry.dwState == MIB_TCP_STATE_LISTEN ? 0 : Port(entry.dwRemotePort);
            row.state = static_cast<int>(entry.dwState);
            add(std::move(row), entry.dwOwningPid);
        }
    }
    // The UDP tables list bound sockets only; a connected one shows no peer there.
    auto udp4 = Read_Table([](void* table, ULONG* size) {
        return GetExtendedUdpTable(table, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    });
    if (!udp4.empty()) {
        const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(udp4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            Socket_Row row;
            row.protocol = Socket_Protocol::Udp;
            row.local_address = Ipv4_Text(table->table[i].dwLocalAddr);
            row.local_port = Port(table->table[i].dwLocalPort);
            row.remote_address = "0.0.0.0";
            // UDP has no connection state, so its rows carry k_tcp_closed as a fixed state.
            row.state = k_tcp_closed;
            add(std::move(row), table->table[i].dwOwningPid);
        }
    }
    auto udp6 = Read_Table([](void* table, ULONG* size) {
        return GetExtendedUdpTable(table, size, FALSE, AF_INET6, UDP_TABLE_OWNER_PID, 0);
    });
    if (!udp6.empty()) {
        const auto* table = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(udp6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            Socket_Row row;
            row.protocol = Socket_Protocol::Udp;
            Set_Ipv6(table->table[i].ucLocalAddr, row.local_address, row.family);
            row.local_port = Port(table->table[i].dwLocalPort);
            row.remote_address = row.family == 4 ? "0.0.0.0" : "::";
            row.state = k_tcp_closed;
            add(std::move(row), table->table[i].dwOwningPid);
        }
    }

    // Program and service names are read after every socket table. A pid whose process ended in
    // between finds no program, and its row keeps the default owner fields with no pid.
    const std::map<DWORD, std::string> programs = Program_Names();
    const std::map<DWORD, std::string> services = Service_Names();
    std::map<DWORD, std::string> users;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Socket_Row& row = rows[i];
        const DWORD pid = owners[i];
        auto program = programs.find(pid);
        if (program == programs.end()) {
            continue;  // ended meanwhile
        }
        row.owner_pid = static_cast<int>(pid);
        row.owner_program = program->second;
        if (auto service = services.find(pid); service != services.end()) {
            row.owner_service = service->second;
        }
        // User names are cached per pid, so a process owning many sockets has its token opened
        // only once.
        auto user = users.find(pid);
        if (user == users.end()) {
            user = users.emplace(pid, Process_User_Name(pid)).first;
        }
        row.owner_user = user->second;
    }
    return rows;
}

}  // namespace velkor
