// The DNS service driven from standard input, for tests and measurements that run it as
// another user than the test (setpriv): the real supervisor, process table and socket table,
// with the window's controls recorded.
//
//   dns_service_driver RUN_DIR LANGUAGE UPSTREAM_TARGET LISTEN_ITEM...
//
// LISTEN_IP holds the prompt, then the LISTEN_ITEMs; UPSTREAM_DNS the prompt and one resolver
// with UPSTREAM_TARGET. Commands, one a line: "select N" (LISTEN_IP item N), "click" (on
// Start_Service), "tick" (of process_check_timer), "debug VALUE" (the DEBUG setting), "close"
// (the window is destroyed; the driver ends). After each command it prints one line per
// message box, "box TITLE: TEXT" (CR LF as "\n"), then "state CAPTION PID" and "done".
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/dns_service_wiring.h"
#include "app/recording_view.h"
#include "dns/dns_service.h"
#include "platform/tcp_probe.h"
#include "support/fake_message_box.h"
#include "support/fake_timer.h"
#include "support/sleeping_wait.h"

namespace {

using namespace velkor;
using namespace velkor::testing;

class No_Addresses final : public Local_Addresses {
  public:
    std::optional<std::vector<std::string>> Host_Name_Addresses() override {
        return std::vector<std::string>{};
    }
    std::vector<std::string> Address_Table_Addresses() override { return {}; }
};

std::string One_Line(std::string text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            line += "\\n";
            ++i;
        } else {
            line += text[i];
        }
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: dns_service_driver RUN_DIR LANGUAGE UPSTREAM_TARGET LISTEN_ITEM...\n";
        return 2;
    }
    const std::filesystem::path run = argv[1];
    const std::string language = argv[2];

    std::vector<std::string> log;
    Recording_View window(log);
    Settings_File file(run);
    Settings_File_Service_Settings settings(file);
    Fake_Message_Box boxes;
    Sleeping_Wait wait;
    Fake_Timer timer;
    No_Addresses addresses;
    System_Processes processes;
    System_Socket_Table sockets;
    Http_Page_Fetcher fetcher;
    System_Clock clock;
    Address_Lists lists(window, settings, addresses, boxes);
    Dns_Service service({window, lists, boxes, wait, timer, processes, processes, sockets, fetcher,
                         settings, clock, Probe_Tcp_Port},
                        {run});
    Service_Texts texts;
    texts.language_code = language;
    texts.start_service = "Start";
    texts.stop_service = "Stop";
    texts.please_setting = "PleaseSetting";
    texts.backend_close_failed = "Backend_Close_Failed";
    texts.dns_service_failed = "DNS_Service_Failed";
    texts.dns_service_up = "DNS_Service_UP";
    texts.failed_to_listen = "Failed_To_Listen";
    service.Set_Texts(texts);
    timer.on_tick = [&] { service.Process_Check_Tick(); };

    window.Set_Text(Control::Start_Service, "Start");
    window.Add_Item(Control::LISTEN_IP, "Listen IP");
    for (int i = 4; i < argc; ++i) {
        window.Add_Item(Control::LISTEN_IP, argv[i]);
    }
    window.Add_Item(Control::UPSTREAM_DNS, "Upstream DNS");
    Ini_Text catalogue;
    std::string catalogue_text =
        std::string("[DNS_UPStream]\r\nID=up\r\nup=Upstream|上游|") + argv[3] + "\r\n";
    catalogue.Load_Text(catalogue_text);
    lists.Fill_Upstream_Resolvers(catalogue, language);
    window.Set_Current_Index(Control::LISTEN_IP, 1);
    window.Set_Current_Index(Control::UPSTREAM_DNS, 1);

    std::size_t reported = 0;
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command.starts_with("select ")) {
            window.Set_Current_Index(Control::LISTEN_IP, std::stoi(command.substr(7)));
        } else if (command == "click") {
            service.Start_Stop_Service();
        } else if (command == "tick") {
            timer.Advance(timer.Period_Ms() > 0 ? timer.Period_Ms() : 1);
        } else if (command.starts_with("debug ")) {
            file.Write("DEBUG", command.substr(6));
        } else if (command == "close") {
            service.Window_Destroyed();
        } else {
            std::cout << "unknown command: " << command << "\n";
        }
        for (; reported < boxes.shown.size(); ++reported) {
            std::cout << "box " << boxes.shown[reported].title << ": "
                      << One_Line(boxes.shown[reported].text) << "\n";
        }
        std::cout << "state " << window.Text(Control::Start_Service) << " "
                  << service.Service_Process() << "\ndone" << std::endl;
        if (command == "close") {
            break;
        }
    }
    return 0;
}
