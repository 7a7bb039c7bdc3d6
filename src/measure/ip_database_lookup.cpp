// Lookup_Ip_Location over the mapped database file, with the missing-file notice.
#include "measure/ip_database_lookup.h"

#include <utility>

namespace velkor {

Ip_Location_Database::Ip_Location_Database(Message_Box_Service& message_boxes,
                                           std::filesystem::path database, const Clock& clock)
    : message_boxes_(message_boxes), file_(std::move(database), clock) {}

Ip_Location_Result Ip_Location_Database::Lookup_Ip_Location(std::string_view address) {
    // Returning here leaves the file alone: no stat() and no missing-file message.
    if (address.empty()) {
        return {};
    }
    std::optional<std::span<const std::uint8_t>> bytes = file_.Bytes();
    if (!bytes) {
        // The message is shown on every call that finds no file; ending the program is left to the
        // caller through end_program.
        message_boxes_.Show(std::string(k_ip_database_missing_message), "", Message_Icon::None,
                            Message_Buttons::Ok);
        return {.location = {}, .end_program = true};
    }
    // Ip_Text_To_Number gives 0 for a text it cannot read or resolve, so such an address is looked
    // up as 0.0.0.0.
    return {.location = Locate_Ip_Number(*bytes, Ip_Text_To_Number(address)), .end_program = false};
}

}  // namespace velkor
