// Profile files on disk: reading them whole and replacing them whole through a renamed copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/profile.h"

namespace velkor {

namespace {

// One read-modify-write at a time within the process, as the classic profile functions
// serialise every access.
std::mutex& Profile_Mutex() {
    // A function-local static, so it is built once on first use and every profile read and write
    // in the process shares the same lock.
    static std::mutex mutex;
    return mutex;
}

// Missing is kept apart from Failed so that a writer can create a file that does not exist yet but
// never replace one it could not read.
enum class Read_Outcome { Read, Missing, Failed };

// The bytes are cleared only once the file is open and known to be regular, so a Missing or early
// Failed outcome leaves the caller's string as it was.
Read_Outcome Read_Whole_File(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? Read_Outcome::Missing : Read_Outcome::Failed;
    }
    struct stat info {};
    // A directory or device at the path counts as Failed, not Missing, so a writer will not try to
    // replace it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Read_Outcome::Failed;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return Read_Outcome::Failed;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return Read_Outcome::Read;
}

// Loops over short writes; a write that puts nothing counts as failure rather than being retried
// forever.
bool Write_All(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Writes beside the target and renames over it, so readers see the old or the new file whole.
bool Replace_File(const std::string& path, const std::string& bytes) {
    // The error_code overloads keep filesystem errors from throwing; each one is checked or leads
    // to a failing call further on.
    std::error_code error;
    std::filesystem::path target = path;
    // Writing through a symbolic link updates the file it points to, not the link.
    if (std::filesystem::is_symlink(target, error)) {
        // weakly_canonical follows the whole chain of links and accepts a final name that does not
        // exist, so a dangling link gets its file created where it points.
        target = std::filesystem::weakly_canonical(target, error);
        if (error) {
            return false;
        }
    }
    std::filesystem::path directory = target.parent_path();
    // The copy is a hidden file in the target's own folder, so the rename stays on one filesystem:
    // "/etc/app.ini" gives "/etc/.app.ini.XXXXXX", and a bare "app.ini" gives "./.app.ini.XXXXXX".
    std::string temporary = ((directory.empty() ? std::filesystem::path(".") : directory) /
                             ("." + target.filename().string() + ".XXXXXX"))
                                .string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    mode_t mode = 0;
    // An existing file keeps its permission bits; a new one gets what a plain create would give,
    // e.g. umask 022 makes 0666 & ~022 = 0644. umask can only be read by setting it, hence the set
    // and restore.
    if (::stat(target.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file as 0600, so fchmod is needed; fsync comes before the rename so the
    // new name never points at data not yet on disk.
    bool written = ::fchmod(fd, mode) == 0 && Write_All(fd, bytes) && ::fsync(fd) == 0;
    // close runs even after a failed write, and its own failure also counts.
    written = ::close(fd) == 0 && written;
    // On any failure only the temporary is removed; the target stays as it was.
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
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
        // The lock covers only the read; parsing then works on this call's own copy.
        std::lock_guard lock(Profile_Mutex());
        if (Read_Whole_File(path, bytes) != Read_Outcome::Read) {
            return Without_Trailing_Blanks(default_value);
        }
    }
    // A found value is returned as stored; only the default loses trailing spaces and tabs.
    std::optional<std::string> value = Profile_Text(bytes).Find(section, key);
    return value ? *value : Without_Trailing_Blanks(default_value);
}

bool Write_Profile_Strings(const std::string& path, const std::vector<Profile_Pair>& pairs) {
    // The lock spans read, edit and replace, so two writers in this process cannot each lose the
    // other's change.
    std::lock_guard lock(Profile_Mutex());
    std::string bytes;
    Read_Outcome outcome = Read_Whole_File(path, bytes);
    // A Missing file goes on with empty text and is created by Replace_File.
    if (outcome == Read_Outcome::Failed) {
        return false;
    }
    Profile_Text text(bytes);
    bool all_taken = true;
    bool changed = false;
    for (const Profile_Pair& pair : pairs) {
        // A pair that Set does not take leaves the others still applied; the result then reports
        // false.
        if (text.Set(pair.section, pair.key, pair.value)) {
            changed = true;
        } else {
            all_taken = false;
        }
    }
    // With nothing changed the file is not rewritten; an empty list returns true.
    if (!changed) {
        return all_taken;
    }
    // Replace_File is called first, so the taken pairs are written even when some pair was
    // refused.
    return Replace_File(path, text.Bytes()) && all_taken;
}

bool Write_Profile_String(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value) {
    return Write_Profile_Strings(path, {Profile_Pair{section, key, value}});
}

}  // namespace velkor
