// Port 53 holders from the socket table.
#include "dns/port53_check.h"

#include <string_view>

#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// Holders that matter to an IPv4 listener: IPv4 sockets and the IPv6 wildcard.
bool Holds_Port53_For_Ipv4(const Socket_Row& row) {
    // The IPv6 wildcard counts because it can take IPv4 traffic too; other IPv6 rows, such as one
    // bound to "::1", are ignored, and the port must be exactly 53.
    return Holds_Port(row) && row.local_port == 53 &&
           (row.family == 4 || row.local_address == "::");
}

bool Is_Wildcard(const Socket_Row& row) {
    return row.local_address == "0.0.0.0" || row.local_address == "::";
}

bool Is_Systemd_Resolved(const Socket_Row& row) {
    // The command name is cut to 15 characters; the service runs as a user of that name.
    return row.owner_program == "systemd-resolve" || row.owner_program == "systemd-resolved" ||
           row.owner_user == "systemd-resolve";
}

// The Windows services known to hold port 53, told by the services their process hosts.
enum class Windows_Holder { None, Connection_Sharing, Virtual_Network_Proxy };

// owner_service is a comma-separated list; each entry is compared whole and without regard to
// case, so "Dnscache,SharedAccess" hosts "sharedaccess" but "SharedAccessX" does not, and an empty
// list hosts nothing.
bool Hosts_Service(const Socket_Row& row, std::string_view service) {
    std::string_view list = row.owner_service;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (Equals_No_Case(std::string(list.substr(0, comma)), std::string(service))) {
            return true;
        }
        // The last entry has no comma, so the list is emptied after it to end the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

// SharedAccess is tested first, so a process hosting it and hns as well is reported as
// Connection_Sharing; the proxy case also matches by program name when no listed service names it.
Windows_Holder Known_Windows_Holder(const Socket_Row& row) {
    if (Hosts_Service(row, "SharedAccess")) {
        return Windows_Holder::Connection_Sharing;
    }
    if (Hosts_Service(row, "hns") || Hosts_Service(row, "WslService") ||
        Hosts_Service(row, "LxssManager") || Equals_No_Case(row.owner_program, "wslservice.exe")) {
        return Windows_Holder::Virtual_Network_Proxy;
    }
    return Windows_Holder::None;
}

// What to do instead, after the conflict message; "" for other holders.
std::string Windows_Holder_Note(bool english, Windows_Holder holder) {
    // Each note begins with CR LF so it stands as its own line after the conflict message.
    switch (holder) {
        case Windows_Holder::Connection_Sharing:
            return english ? "\r\nInternet Connection Sharing (the Windows service SharedAccess) "
                             "answers DNS for the network it shares: choose this PC's address on "
                             "the console's network instead, or stop the sharing (net stop "
                             "SharedAccess)."
                           : "\r\nInternet 连接共享 (Windows 服务 SharedAccess) 为它共享的网络"
                             "应答DNS: 请改选本机在主机所在网络中的地址, 或停止共享 (net stop "
                             "SharedAccess)。";
        case Windows_Holder::Virtual_Network_Proxy:
            return english ? "\r\nThe DNS proxy of Hyper-V or WSL answers DNS on its virtual "
                             "network adapter: choose this PC's address on the console's network "
                             "instead of 0.0.0.0, or turn WSL's proxy off (dnsProxy=false in "
                             "%UserProfile%\\.wslconfig)."
                           : "\r\nHyper-V 或 WSL 的DNS代理在其虚拟网卡上应答DNS: 请改选本机在"
                             "主机所在网络中的地址而不是 0.0.0.0, 或关闭 WSL 的代理 (在 "
                             "%UserProfile%\\.wslconfig 中设置 dnsProxy=false)。";
        case Windows_Holder::None:
            break;
    }
    return "";
}

// Without an account name the uid number is shown, e.g. "uid 997".
std::string User_Text(const Socket_Row& row) {
    return row.owner_user.empty() ? "uid " + std::to_string(row.owner_uid) : row.owner_user;
}

// Who holds the port, short: "systemd-resolved", "PID 812 dnsmasq", "user nobody".
std::string Holder_Text(const std::string& language_code, const Socket_Row& row) {
    // Tried in order: systemd-resolved, a known Windows holder, then the process ID with its
    // program, and the user only when no process ID is known.
    if (Is_Systemd_Resolved(row)) {
        return "systemd-resolved";
    }
    switch (Known_Windows_Holder(row)) {
        case Windows_Holder::Connection_Sharing:
            return Is_Chinese(language_code) ? "Internet 连接共享" : "Internet Connection Sharing";
        case Windows_Holder::Virtual_Network_Proxy:
            return Is_Chinese(language_code) ? "Hyper-V/WSL DNS代理" : "Hyper-V/WSL DNS proxy";
        case Windows_Holder::None:
            break;
    }
    // A negative owner_pid means no process is known; 0 and above are printed.
    if (row.owner_pid >= 0) {
        return "PID " + std::to_string(row.owner_pid) +
               (row.owner_program.empty() ? "" : " " + row.owner_program);
    }
    return (Is_Chinese(language_code) ? "用户 " : "user ") + User_Text(row);
}

}  // namespace

// Unlike Left_Out_Note, an unknown language gives "" here, and Check_Port53_Conflict then shows no
// box.
std::string Port53_Conflict_Message(const std::string& language_code,
                                    const std::string& listen_address, const Socket_Row& holder) {
    if (!Is_Interface_Language(language_code)) {
        return "";
    }
    const bool english = !Is_Chinese(language_code);
    const bool resolved = Is_Systemd_Resolved(holder);
    std::string owner;
    // With a PID the owner reads "812 (dnsmasq)", or just "812" when the program name is empty;
    // without one the user is named instead, with systemd-resolved called out by name.
    if (holder.owner_pid >= 0) {
        owner = std::to_string(holder.owner_pid) +
                (holder.owner_program.empty() ? "" : " (" + holder.owner_program + ")");
    } else if (english) {
        owner = resolved ? "unknown (systemd-resolved, user " + User_Text(holder) + ")"
                         : "unknown (a process of user " + User_Text(holder) + ")";
    } else {
        owner = resolved ? "未知 (systemd-resolved, 用户 " + User_Text(holder) + ")"
                         : "未知 (用户 " + User_Text(holder) + " 的进程)";
    }
    // The English and Chinese texts keep the same shape: the address in brackets, CR LF line ends,
    // the owner last.
    std::string message =
        english ? "DNS port 53 is occupied,can't listen on interface IP [ " + listen_address +
                      " ]\r\nPlease close the process and start the service again! \r\nThe "
                      "process PID:" +
                      owner
                : "DNS端口 53 被占用,无法监听在接口IP [ " + listen_address +
                      " ]\r\n请关闭该进程后再启动服务! \r\n该进程PID:" + owner;
    // Both notes go after the owner line; each adds nothing unless its holder is recognized.
    message += Windows_Holder_Note(english, Known_Windows_Holder(holder));
    if (resolved) {
        message += english ? "\r\nsystemd-resolved is the system's own DNS stub resolver: choose "
                             "127.0.0.1 or this PC's address on the console's network instead, or "
                             "turn its stub listener off (DNSStubListener=no in "
                             "/etc/systemd/resolved.conf)."
                           : "\r\nsystemd-resolved 是系统自带的DNS存根解析器: 请改选 127.0.0.1 "
                             "或本机在主机所在网络中的地址, 或关闭它的存根监听 (在 "
                             "/etc/systemd/resolved.conf 中设置 DNSStubListener=no)。";
    }
    return message;
}

// holders points into `rows` and is used only within this call; the plan keeps copies of the rows
// it names.
Listen_Plan Plan_Listen(const std::string& listen_address,
                        const std::vector<std::string>& machine_addresses,
                        const std::vector<Socket_Row>& rows) {
    std::vector<const Socket_Row*> holders;
    for (const Socket_Row& row : rows) {
        if (Holds_Port53_For_Ipv4(row)) {
            holders.push_back(&row);
        }
    }
    Listen_Plan plan;
    // Sets the conflict fields and returns a copy of the plan; every call comes before
    // bind_addresses is filled, so a conflicting plan has none.
    auto blocked_by = [&plan](const Socket_Row& holder) {
        plan.conflict = true;
        plan.blocker = holder;
        return plan;
    };
    if (listen_address != "0.0.0.0") {
        for (const Socket_Row* holder : holders) {
            if (Is_Wildcard(*holder) || holder->local_address == listen_address) {
                return blocked_by(*holder);
            }
        }
        plan.bind_addresses = {listen_address};
        return plan;
    }
    // With nothing on port 53, the server binds the wildcard itself.
    if (holders.empty()) {
        plan.bind_addresses = {listen_address};
        return plan;
    }
    // A wildcard holder already takes every address; checking it before building the free list
    // makes it win even when some machine addresses are unheld.
    for (const Socket_Row* holder : holders) {
        if (Is_Wildcard(*holder)) {
            return blocked_by(*holder);
        }
    }
    std::vector<std::string> free;
    for (const std::string& address : machine_addresses) {
        bool held = address == "0.0.0.0";
        for (const Socket_Row* holder : holders) {
            held = held || holder->local_address == address;
        }
        bool listed = false;
        for (const std::string& taken : free) {
            listed = listed || taken == address;
        }
        if (!held && !listed) {
            free.push_back(address);
        }
    }
    // When every address is held, the first holder found is reported as the blocker.
    if (free.empty()) {
        return blocked_by(*holders.front());
    }
    plan.bind_addresses = std::move(free);
    for (const Socket_Row* holder : holders) {
        bool listed = false;
        for (const Socket_Row& left : plan.left_out) {
            listed = listed || left.local_address == holder->local_address;
        }
        if (!listed) {
            plan.left_out.push_back(*holder);
        }
    }
    return plan;
}

// The socket table is read once; the plan is returned whether or not a box was shown, so the
// caller must check plan.conflict itself.
Listen_Plan Check_Port53_Conflict(const std::string& listen_address,
                                  const std::vector<std::string>& machine_addresses,
                                  const std::string& language_code, Socket_Table& table,
                                  Message_Box_Service& boxes) {
    Listen_Plan plan = Plan_Listen(listen_address, machine_addresses, table.Rows());
    if (plan.conflict) {
        std::string message = Port53_Conflict_Message(language_code, listen_address, plan.blocker);
        if (!message.empty()) {
            boxes.Show(message, "Error", Message_Icon::Error, Message_Buttons::Ok);
        }
    }
    return plan;
}

// Unknown languages fall to English here, unlike Port53_Conflict_Message.
std::string Left_Out_Note(const std::string& language_code, const Listen_Plan& plan) {
    if (plan.left_out.empty()) {
        return "";
    }
    std::vector<std::string> held;
    for (const Socket_Row& row : plan.left_out) {
        held.push_back(row.local_address + " (" + Holder_Text(language_code, row) + ")");
    }
    const std::string answering = Join_Text(plan.bind_addresses, ", ");
    if (Is_Chinese(language_code)) {
        return "端口 53 已在 " + Join_Text(held, ", ") + " 上被占用: DNS服务改为只在 " + answering +
               " 上应答。";
    }
    return "Port 53 is already taken on " + Join_Text(held, ", ") +
           ": the DNS service answers on " + answering + " instead of every address.";
}

}  // namespace velkor
