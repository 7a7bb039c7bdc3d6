// The export of the active rules to the clipboard as hosts lines or dnsmasq lines.
#pragma once

#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"

namespace velkor {

enum class Export_Format {
    Hosts,    // "IP domain"
    Dnsmasq,  // "address=/domain/IP"
};

// One line per row that splits at " \t" into more than two pieces (address, domain, comment),
// each ended by CR LF, in row order; other rows are left out.
std::string Export_Text(const std::vector<std::string>& rows, Export_Format format);

// Puts the export of hosts_list on the clipboard and says how it went, in English or (for
// "SC") Chinese. With no rows nothing touches the clipboard.
void Export_Rules(Export_Format format, const Main_Window_View& view, Clipboard& clipboard,
                  Message_Box_Service& boxes, const std::string& language_code);

}  // namespace velkor
