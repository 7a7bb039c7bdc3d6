// Whole-file replacement with mkostemp(), fsync() and rename().
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velkor {

namespace {

// Loops because write can store fewer bytes than asked. EINTR retries, and a zero-byte write
// counts as failure so the loop cannot spin.
bool Write_All(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool Replace_Target_File(const std::filesystem::path& target, std::string_view bytes,
                         const File_Replace_Options& options) {
    struct stat old_file {};
    const bool had_file = ::stat(target.c_str(), &old_file) == 0;
    mode_t mode = 0;
    if (had_file) {
        // Only a regular file is replaced; a directory, device or other type makes the call fail
        // untouched.
        if (!S_ISREG(old_file.st_mode)) {
            return false;
        }
        mode = old_file.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set to 0 and put back at once. A new file
        // gets 0666 less the mask, for example mask 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (options.owner_writable) {
        mode |= S_IWUSR;
    }

    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The temporary file sits in the target's own folder, so rename stays within one file system
    // and swaps the name in one step; mkostemp replaces the six X's.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bool written = Write_All(descriptor, bytes) && ::fchmod(descriptor, mode) == 0;
    if (written && had_file && (old_file.st_uid != ::geteuid() || old_file.st_gid != ::getegid())) {
        // Keep the owner when we may (running as root); otherwise the file becomes ours.
        (void)!::fchown(descriptor, old_file.st_uid, old_file.st_gid);
    }
    // fsync comes before rename so the content is on disk before the name points at it. close is
    // attempted even after a failure, and its own error also counts.
    written = written && ::fsync(descriptor) == 0;
    written = ::close(descriptor) == 0 && written;
    // On any failure the temporary file is removed and the target stays as it was.
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace velkor
