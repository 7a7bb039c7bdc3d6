// Select_Rule: makes a catalogue rule the current one and shows its domains and candidates,
// each candidate with its location.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/open_address.h"
#include "platform/wait.h"

namespace velkor {

// What the location database answers for one IPv4 address text.
struct Location_Answer {
    std::string location;  // Chinese, as stored; "" for an address in no range
    // The database could not be read: the user has been told and the program must end.
    bool end_program = false;
};
using Location_Lookup = std::function<Location_Answer(const std::string& address)>;

struct Rule_Selection_Services {
    Main_Window_View& view;
    Message_Box_Service& boxes;
    Wait_Service& wait;      // the list repaints while it grows
    Address_Opener& opener;  // sponsored entries
    Location_Lookup lookup;  // never called for IPv6 candidates
};

enum class Rule_Selection_End {
    Running,
    // The location database could not be read: the user has been told; the caller ends the
    // program with exit code 0 after the window's clean-up.
    End_Program,
};

inline constexpr std::uint32_t k_remark_warning_rgb = 0xFF0000;

// Selects every rule listed under `id` (exact decimal text: "07" never matches 7), once per
// group that lists it, in group order. An id that matches no rule changes nothing; a listed
// entry with fewer than 7 fields shows "Data exception" and changes nothing either.
Rule_Selection_End Select_Rule(App_State& state, std::int32_t id,
                               Rule_Selection_Services& services);

}  // namespace velkor
