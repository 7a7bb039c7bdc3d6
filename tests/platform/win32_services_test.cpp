// The Windows socket table, local addresses, files folder and locale against the real system
// (the Linux ones are tested in socket_table_test.cpp, local_addresses_test.cpp and
// run_directory_test.cpp).
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/local_addresses.h"
#include "platform/locale.h"
#include "platform/run_directory.h"
#include "platform/socket_table.h"
#include "support/temp_dir.h"
#include "support/under_wine.h"

namespace velkor {
namespace {

// Starts Winsock version 2.2 for the test's lifetime and cleans it up on scope exit; the socket
// calls need it started.
struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

// Port of a bound socket; the cast to sockaddr_in serves IPv6 as well, because sin_port and
// sin6_port lie at the same offset.
std::uint16_t Bound_Port(SOCKET s) {
    sockaddr_storage bound{};
    int size = sizeof bound;
    getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// File name only of the running executable, the form the socket table is expected to report as
// owner.
std::string Own_Program_Name() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).filename().string();
}

TEST(Win32SocketTable, ListsTcpAndUdpIpv4AndIpv6WithTheOwningProgram) {
    Winsock winsock;
    const std::string ip = "127.9.202." + std::to_string(GetCurrentProcessId() % 250 + 1);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const std::uint16_t tcp_port = Bound_Port(listener);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The same address struct, now with the listener's port, is the connect target.
    address.sin_port = htons(tcp_port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Port back to 0 so the system chooses the UDP port.
    address.sin_port = 0;
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::uint16_t udp_port = Bound_Port(udp);
    SOCKET tcp6 = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in6 loopback6{};
    loopback6.sin6_family = AF_INET6;
    loopback6.sin6_addr = in6addr_loopback;
    // IPv6 may be missing: the && chain stops at the first failure, and then tcp6_port stays 0.
    const bool have_ipv6 =
        tcp6 != INVALID_SOCKET &&
        bind(tcp6, reinterpret_cast<sockaddr*>(&loopback6), sizeof loopback6) == 0 &&
        listen(tcp6, 4) == 0;
    const std::uint16_t tcp6_port = have_ipv6 ? Bound_Port(tcp6) : 0;

    const int me = static_cast<int>(GetCurrentProcessId());
    const std::string program = Own_Program_Name();
    // Wine lists the sockets but not their owners (every owning process ID reads 0 under Wine 8),
    // and shows a bound UDP socket on the wildcard address.
    const bool owners_known = !testing::Under_Wine();
    bool listening = false, connected = false, udp_seen = false, tcp6_seen = false;
    for (const Socket_Row& row : System_Socket_Table().Rows()) {
        // When owners can't be known, every row counts as ours, so the ownership checks pass by
        // default.
        const bool ours = !owners_known || row.owner_pid == me;
        if (row.protocol == Socket_Protocol::Tcp && row.local_address == ip &&
            row.local_port == tcp_port && row.state == k_tcp_listen) {
            listening = true;
            EXPECT_TRUE(ours);
            EXPECT_TRUE(Holds_Port(row));
            if (owners_known) {
                EXPECT_EQ(row.owner_program, program);
            }
        }
        if (row.protocol == Socket_Protocol::Tcp && row.remote_address == ip &&
            row.remote_port == tcp_port && row.state == k_tcp_established) {
            connected = true;
            EXPECT_TRUE(ours);
            // An established connection doesn't hold its port, unlike the listener and the bound
            // UDP socket.
            EXPECT_FALSE(Holds_Port(row));
        }
        // UDP is matched by port and family only; the address is compared only when owners are
        // known, since otherwise a wildcard may be shown.
        if (row.protocol == Socket_Protocol::Udp && row.local_port == udp_port && row.family == 4) {
            udp_seen = true;
            if (owners_known) {
                EXPECT_EQ(row.local_address, ip);
            }
            EXPECT_TRUE(ours);
            EXPECT_TRUE(Holds_Port(row));
        }
        // have_ipv6 is tested so that a port of 0 can't match rows of other sockets.
        if (row.protocol == Socket_Protocol::Tcp && row.family == 6 &&
            row.local_port == tcp6_port && have_ipv6) {
            tcp6_seen = true;
            EXPECT_EQ(row.local_address, "::1");
            EXPECT_TRUE(ours);
        }
    }
    EXPECT_TRUE(listening);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(udp_seen);
    // The IPv6 row must be seen exactly when the IPv6 socket was set up.
    EXPECT_EQ(tcp6_seen, have_ipv6);
    // The sockets are closed only after the scan, so their rows exist while it runs.
    for (SOCKET s : {listener, client, udp, tcp6}) {
        closesocket(s);
    }
}

TEST(Win32LocalAddresses, UpAdaptersWithoutLoopbackAndTheWholeTable) {
    System_Local_Addresses local;
    // nullopt means the lookup failed; an empty list still passes. Loopback addresses must be left
    // out, and each address returned must also be in the full table.
    const std::optional<std::vector<std::string>> addresses = local.Host_Name_Addresses();
    ASSERT_TRUE(addresses.has_value());
    for (const std::string& address : *addresses) {
        EXPECT_FALSE(address.starts_with("127.")) << address;
    }
    const std::vector<std::string> table = local.Address_Table_Addresses();
    for (const std::string& address : *addresses) {
        EXPECT_NE(std::find(table.begin(), table.end(), address), table.end()) << address;
    }
}

TEST(Win32FilesDirectory, PortableBesideTheProgramInstalledUnderProgramFilesInAppData) {
    testing::Temp_Dir dir;
    // A folder outside Program Files is its own files directory.
    EXPECT_EQ(Files_Directory(dir.path()), dir.path());
    // The expected path is dir joined with the bare name: the leading backslash must not replace
    // dir's root.
    EXPECT_EQ(Run_File(dir.path(), "\\Velkor_Consoles_DNS.hosts"),
              dir.path() / "Velkor_Consoles_DNS.hosts");

    wchar_t program_files[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", program_files, MAX_PATH), 0u);
    const std::filesystem::path installed = std::filesystem::path(program_files) / "Velkor";
    const std::filesystem::path user_folder = User_Config_Directory();
    EXPECT_EQ(user_folder.filename(), "velkor-consoles-dns");
    wchar_t app_data[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", app_data, MAX_PATH), 0u);
    EXPECT_TRUE(std::filesystem::equivalent(user_folder.parent_path(), app_data));
    // For a folder under Program Files the files go to the user folder in APPDATA, which must then
    // exist.
    EXPECT_EQ(Files_Directory(installed), user_folder);
    EXPECT_TRUE(std::filesystem::is_directory(user_folder));
    // Case differs, still the same folder.
    std::wstring upper = installed.wstring();
    CharUpperW(upper.data());
    // The same folder in upper case must still be recognised as installed.
    EXPECT_EQ(Files_Directory(upper), user_folder);

    EXPECT_EQ(Tool_Program_File(dir.path()), dir.path() / "Velkor_Consoles_DNS.exe");
    // Run_Directory must be the folder that holds the running executable.
    EXPECT_TRUE(std::filesystem::exists(Run_Directory() / Own_Program_Name()));
}

TEST(Win32Locale, TheUsersInterfaceLanguage) {
    // The default LCID pairs the user's interface language with the default sort order.
    EXPECT_EQ(System_Default_Lcid(), MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT));
    // The codeset suffix after the dot doesn't stop the mapping.
    EXPECT_EQ(Lcid_From_Posix_Locale("zh_CN.UTF-8"), 2052u);
}

}  // namespace
}  // namespace velkor
