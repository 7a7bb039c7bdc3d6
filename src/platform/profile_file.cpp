// Profile files on disk: reading them whole and replacing them whole through a renamed copy.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/profile.h"

namespace velkor {

namespace {

// One read-modify-write at a time within the process, as the classic profile functions
// serialise every access.
std::mutex& Profile_Mutex() {
    // A function-local static is made once, on first call, so every read and write in the process
    // shares this one lock whatever the order of static initialisation.
    static std::mutex mutex;
    return mutex;
}

// Missing is kept apart from Failed: a reader turns both into the default, but a writer goes on
// only for Missing, starting from an empty text.
enum class Read_Outcome { Read, Missing, Failed };

Read_Outcome Read_Whole_File(const std::string& path, std::string& bytes) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // not_found is tested before the error code, so a path that does not exist counts as Missing
    // whatever the error holds.
    if (status.type() == std::filesystem::file_type::not_found) {
        return Read_Outcome::Missing;
    }
    // Any other status failure, or a directory or other non-regular file at the path, is Failed.
    if (error || status.type() != std::filesystem::file_type::regular) {
        return Read_Outcome::Failed;
    }
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) {
        return Read_Outcome::Failed;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only a read error (badbit) counts as failure; the copy stopping at end of file is normal.
    return in.bad() ? Read_Outcome::Failed : Read_Outcome::Read;
}

std::string Without_Trailing_Blanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string Read_Profile_String(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& default_value) {
    std::string bytes;
    {
        // The lock covers only the read; parsing works on the private copy after the lock is
        // released.
        std::lock_guard lock(Profile_Mutex());
        if (Read_Whole_File(path, bytes) != Read_Outcome::Read) {
            return Without_Trailing_Blanks(default_value);
        }
    }
    std::optional<std::string> value = Profile_Text(bytes).Find(section, key);
    // A key found with an empty value gives "", not the default.
    return value ? *value : Without_Trailing_Blanks(default_value);
}

bool Write_Profile_Strings(const std::string& path, const std::vector<Profile_Pair>& pairs) {
    // The lock spans read, merge and replace, so two writers in this process cannot each read the
    // old file and drop the other's pairs.
    std::lock_guard lock(Profile_Mutex());
    std::string bytes;
    Read_Outcome outcome = Read_Whole_File(path, bytes);
    if (outcome == Read_Outcome::Failed) {
        return false;
    }
    Profile_Text text(bytes);
    bool all_taken = true;
    bool changed = false;
    for (const Profile_Pair& pair : pairs) {
        // Pairs merge in order, so a later pair for the same key wins.
        if (text.Set(pair.section, pair.key, pair.value)) {
            changed = true;
        } else {
            all_taken = false;
        }
    }
    if (!changed) {
        // Nothing merged leaves the file untouched, and not even created; the result is true only
        // for an empty list.
        return all_taken;
    }
    // Pairs that were taken are written even when others were refused.
    return Replace_File(std::filesystem::path(path), text.Bytes()) && all_taken;
}

bool Write_Profile_String(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value) {
    return Write_Profile_Strings(path, {Profile_Pair{section, key, value}});
}

}  // namespace velkor
