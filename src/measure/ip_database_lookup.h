// Lookup_Ip_Location: the location text of an address, from the database in the run directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "measure/ip_database.h"
#include "measure/ip_database_file.h"
#include "platform/message_box.h"

namespace velkor {

// Shown when the database cannot be opened; the program then ends.
inline constexpr std::string_view k_ip_database_missing_message =
    "没找到IP数据库文件:velkor_IP.dat";

struct Ip_Location_Result {
    std::string location;  // UTF-8; empty for an empty address or one in no range
    // The database is missing or unreadable: the message has been shown and the caller must end
    // the program (exit code 0).
    bool end_program = false;
};

// Answers location lookups from one database file. Use on one thread.
class Ip_Location_Database {
  public:
    // `database` defaults to the file name alone, found in the current directory (the run
    // directory when the tool is started normally).
    explicit Ip_Location_Database(
        Message_Box_Service& message_boxes,
        std::filesystem::path database = std::filesystem::path(k_ip_database_file_name),
        const Clock& clock = Ip_Database_Clock());

    // An empty address gives an empty location without touching the file. Otherwise the file is
    // checked when the last check is older than k_ip_database_recheck_ms (and mapped again when
    // it changed); a missing or unreadable file shows
    // k_ip_database_missing_message with an OK button and asks for the end of the program.
    Ip_Location_Result Lookup_Ip_Location(std::string_view address);

  private:
    Message_Box_Service& message_boxes_;
    Ip_Database_File file_;
};

}  // namespace velkor
