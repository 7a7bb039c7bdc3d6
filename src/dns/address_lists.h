// The LISTEN_IP and UPSTREAM_DNS lists: filling them, the forward targets behind the resolver
// items, and the positions remembered in the Settings_File.
#pragma once

#include <string>
#include <vector>

#include "catalogue/ini_text.h"
#include "dns/service_settings.h"
#include "platform/local_addresses.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"

namespace velkor {

// One resolver entry of the catalogue's "DNS_UPStream" section.
struct Upstream_Resolver {
    std::string key;     // the entry key listed in "ID"
    std::string name;    // the display name in the interface language
    std::string target;  // field 3: the forward target as the catalogue writes it
};

class Address_Lists {
  public:
    Address_Lists(Main_Window_View& view, Service_Settings& settings, Local_Addresses& addresses,
                  Message_Box_Service& boxes);

    // Refills LISTEN_IP: the prompt, "0.0.0.0", "127.0.0.1", then the local addresses, and
    // selects the prompt. Run at start-up and each time the drop-down is about to open.
    void Fill_Listen_Addresses(const std::string& prompt);

    // Appends one item per resolver of the catalogue, in the order of its "ID" list, after the
    // prompt already there, and rebuilds Upstream_Targets.
    void Fill_Upstream_Resolvers(Ini_Text& catalogue, const std::string& language_code);

    // Selects the saved choices. LISTEN_IP: the address saved under "Listen_IP_Address" when
    // the list still holds it; when it is gone, nothing, and a message in the interface
    // language (`language_code`) says so; a file without that key selects the position under
    // "Listen_IP". UPSTREAM_DNS: the position under "UpStream_DNS". A position beyond its list
    // selects nothing; positions default to 0.
    void Restore_Saved_Positions(const std::string& language_code);

    // An item was picked: its position is saved, and for LISTEN_IP its address text as well
    // ("" for the prompt).
    void Listen_Ip_Picked(int index);
    void Upstream_Dns_Picked(int index);

    // Element i - 1 belongs to UPSTREAM_DNS item i.
    const std::vector<Upstream_Resolver>& Upstream_Targets() const { return upstream_targets_; }

  private:
    // The position of the LISTEN_IP item that reads `address`, -1 when none does.
    int Listen_Position_Of(const std::string& address) const;

    Main_Window_View& view_;
    Service_Settings& settings_;
    Local_Addresses& addresses_;
    Message_Box_Service& boxes_;
    std::vector<Upstream_Resolver> upstream_targets_;
};

}  // namespace velkor
