// Port 53 conflicts from the TCP table.
#include "dns/port53_check.h"

namespace velkor {
namespace {

std::string Dotted(const std::uint8_t (&address)[4]) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

}  // namespace

std::string Port53_Conflict_Message(const std::string& language_code,
                                    const std::string& listen_address, int owner_pid) {
    if (language_code == "EN") {
        return "DNS port 53 is occupied,can't listen on interface IP [ " + listen_address +
               " ]\r\nPlease close the process and start the service again! \r\nThe process PID:" +
               (owner_pid >= 0 ? std::to_string(owner_pid)
                               : std::string("unknown (a process of another user)"));
    }
    if (language_code == "SC") {
        return "DNS端口 53 被占用,无法监听在接口IP [ " + listen_address +
               " ]\r\n请关闭该进程后再启动服务! \r\n该进程PID:" +
               (owner_pid >= 0 ? std::to_string(owner_pid) : std::string("未知 (其他用户的进程)"));
    }
    return "";
}

bool Check_Port53_Conflict(const std::string& listen_address, const std::string& language_code,
                           Tcp_Table& table, Message_Box_Service& boxes) {
    for (const Tcp_Row& row : table.Rows()) {
        if (row.state != k_tcp_listen || row.local_port != 53) {
            continue;
        }
        std::string address = Dotted(row.local_address);
        if (listen_address == "0.0.0.0" || address == listen_address || address == "0.0.0.0") {
            std::string message =
                Port53_Conflict_Message(language_code, listen_address, row.owner_pid);
            if (!message.empty()) {
                boxes.Show(message, "Error", Message_Icon::Error, Message_Buttons::Ok);
            }
            return true;
        }
    }
    return false;
}

}  // namespace velkor
