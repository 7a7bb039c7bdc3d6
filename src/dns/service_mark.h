// One DNS service per user, whoever started it: the process that runs the service (the window,
// or the service without the window) holds the user's service mark and notes in it what it
// serves; every other copy reads that note instead of starting a second server.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance_lock.h"
#include "platform/run_directory.h"

namespace velkor {

// The mark's name; its file lies in the user's runtime folder (Service_Mark_Directory).
inline constexpr const char* k_service_mark_name = "Velkor_Consoles_DNS_Service";

// Who runs the service.
enum class Service_Holder { Window, Background };

// What the holder notes about the service it runs.
struct Service_Record {
    int pid = 0;  // the holder's process
    Service_Holder holder = Service_Holder::Window;
    bool serving = false;                   // false while it starts
    int server_pid = 0;                     // the DNS server program it runs, 0 while it starts
    std::string listen_address;             // the LISTEN_IP item ("0.0.0.0", "192.168.1.20")
    int upstream_position = 0;              // the UPSTREAM_DNS item
    std::filesystem::path files_directory;  // whose active rules it serves
};

// The record as the note's text: one "key=value" line each, closed by "end".
std::string Service_Record_Text(const Service_Record& record);
// The record of a note; none when the note is incomplete (being written) or not a record.
std::optional<Service_Record> Parse_Service_Record(std::string_view text);

// Where the mark lies: the user's runtime folder, else the folder of the tool's files.
std::filesystem::path Service_Mark_Directory(const Tool_Folders& folders);

class Service_Mark {
  public:
    // An empty directory makes a mark that is never held (no other service is ever seen).
    explicit Service_Mark(std::filesystem::path directory);

    // The service another process of this user runs now, as it noted it. A holder that has
    // not noted anything yet (it is starting) gives a record with only `pid` 0.
    std::optional<Service_Record> Other() const;

    // Takes the mark for this process; Held_Elsewhere when another runs the service.
    Instance_Lock::Result Take();
    // Notes what this process serves; false when the mark is not held or the note failed.
    bool Note(const Service_Record& record);
    void Release();
    bool Held() const { return lock_.Held(); }
    bool Enabled() const { return !directory_.empty(); }

  private:
    std::filesystem::path directory_;
    Instance_Lock lock_;
};

}  // namespace velkor
