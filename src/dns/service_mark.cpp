// The user's service mark and the record its holder notes in it.
#include "dns/service_mark.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "text/text_rules.h"

namespace velkor {
namespace {

constexpr std::string_view k_end_line = "end";
// A note caught half-written is read again, this often, a millisecond apart.
constexpr int k_note_reads = 50;

// True only when the whole text is one decimal int. "12x", "", " 5" and a value out of int's range
// all fail, while a leading minus is taken.
bool Read_Int(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The keys go out in a fixed order, each line ending in LF and "end" last, so a reader that sees
// "end" knows the whole note was written; Parse_Service_Record accepts the keys in any order.
std::string Service_Record_Text(const Service_Record& record) {
    std::string text;
    text += "pid=" + std::to_string(record.pid) + "\n";
    text += std::string("holder=") +
            (record.holder == Service_Holder::Background ? "background" : "window") + "\n";
    text += std::string("state=") + (record.serving ? "serving" : "starting") + "\n";
    text += "server_pid=" + std::to_string(record.server_pid) + "\n";
    text += "listen=" + record.listen_address + "\n";
    text += "upstream=" + std::to_string(record.upstream_position) + "\n";
    text += "files=" + record.files_directory.string() + "\n";
    text += std::string(k_end_line) + "\n";
    return text;
}

std::optional<Service_Record> Parse_Service_Record(std::string_view text) {
    Service_Record record;
    bool ended = false;
    bool has_pid = false;
    for (std::string_view line : Split_Views(text, "\n")) {
        if (ended) {
            return std::nullopt;  // words after the end: two notes mixed
        }
        if (line == k_end_line) {
            ended = true;
            continue;
        }
        const std::size_t equals = line.find('=');
        // A line without '=' (a line cut off mid-write, or text that is not a record) rejects the
        // whole note.
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        bool read = true;
        if (key == "pid") {
            // The pid must be positive. A record is only returned when a valid pid was read, which
            // keeps a pid of 0 for the starting record Other makes.
            read = Read_Int(value, record.pid) && record.pid > 0;
            has_pid = read;
        } else if (key == "holder") {
            read = value == "background" || value == "window";
            // The holder is set even for an unknown value, but `read` is then false and the whole
            // record is rejected.
            record.holder =
                value == "background" ? Service_Holder::Background : Service_Holder::Window;
        } else if (key == "state") {
            read = value == "serving" || value == "starting";
            record.serving = value == "serving";
        } else if (key == "server_pid") {
            read = Read_Int(value, record.server_pid);
        } else if (key == "listen") {
            // The listen and files values are taken as they stand, empty text included, with no
            // check.
            record.listen_address = std::string(value);
        } else if (key == "upstream") {
            read = Read_Int(value, record.upstream_position);
        } else if (key == "files") {
            record.files_directory = std::filesystem::path(std::string(value));
        }
        // Keys a later version adds are passed over.
        if (!read) {
            return std::nullopt;
        }
    }
    // Both checks are needed: a note caught mid-write has no "end", and a note without a pid would
    // look like the starting record. Either gives none, so Other reads again.
    if (!ended || !has_pid) {
        return std::nullopt;
    }
    return record;
}

std::filesystem::path Service_Mark_Directory(const Tool_Folders& folders) {
    // An empty runtime path means there is no runtime folder, and the mark falls back to the
    // tool's files folder.
    std::filesystem::path runtime = User_Runtime_Directory();
    return runtime.empty() ? folders.Files() : runtime;
}

Service_Mark::Service_Mark(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::optional<Service_Record> Service_Mark::Other() const {
    // Without a directory there is no mark to read, and a mark held by this process is not
    // "another" service, so both give none.
    if (!Enabled() || Held()) {
        return std::nullopt;
    }
    // Up to k_note_reads attempts a millisecond apart, about 50 ms in all, to outlast a holder
    // that is writing its note just then.
    for (int read = 0; read < k_note_reads; ++read) {
        std::optional<std::string> note = Instance_Lock::Held_Note(directory_, k_service_mark_name);
        if (!note) {
            return std::nullopt;
        }
        if (note->empty()) {
            return Service_Record{};  // held, nothing noted yet: it is starting
        }
        if (std::optional<Service_Record> record = Parse_Service_Record(*note)) {
            return record;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After every read failed to parse, the mark still counts as held elsewhere and is reported as
    // starting (pid 0), not as free.
    return Service_Record{};
}

Instance_Lock::Result Service_Mark::Take() {
    if (!Enabled()) {
        return Instance_Lock::Result::Unavailable;
    }
    // Taking again a mark this process already holds succeeds without asking the lock again.
    if (Held()) {
        return Instance_Lock::Result::Taken;
    }
    return lock_.Take(directory_, k_service_mark_name);
}

bool Service_Mark::Note(const Service_Record& record) {
    // The note is the text form, closed by "end", that Parse_Service_Record expects when other
    // processes read it.
    return lock_.Set_Note(Service_Record_Text(record));
}

void Service_Mark::Release() {
    lock_.Release();
}

}  // namespace velkor
