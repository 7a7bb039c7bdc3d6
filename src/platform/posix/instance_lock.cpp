// The running copy's mark on Linux: an open file description lock on a lock file, which the
// kernel drops with the process, and the holder's note as the file's content.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velkor {
namespace {

constexpr std::size_t k_note_limit = 64 * 1024;

// One lock over the whole file; `command` is F_OFD_SETLK or F_OFD_GETLK.
bool Whole_File_Lock(int fd, int command, short type, short* found = nullptr) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd, command, &lock) != 0) {
        return false;
    }
    if (found != nullptr) {
        *found = lock.l_type;
    }
    return true;
}

std::filesystem::path Lock_File(const std::filesystem::path& directory, const std::string& name) {
    return directory / (name + ".lock");
}

}  // namespace

Instance_Lock::~Instance_Lock() {
    Release();
}

void Instance_Lock::Release() {
    if (handle_ >= 0) {
        const int fd = static_cast<int>(handle_);
        // The note leaves with the holder: a later reader finds no stale words.
        if (::ftruncate(fd, 0) != 0) {
            // Closing still releases the lock; the note is only stale.
        }
        ::close(fd);
    }
    handle_ = -1;
}

Instance_Lock::Result Instance_Lock::Take(const std::filesystem::path& directory,
                                          const std::string& name) {
    const std::filesystem::path path = Lock_File(directory, name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Result::Unavailable;
    }
    if (!Whole_File_Lock(fd, F_OFD_SETLK, F_WRLCK)) {
        const int error = errno;
        ::close(fd);
        return error == EAGAIN || error == EACCES ? Result::Held_Elsewhere : Result::Unavailable;
    }
    Release();
    handle_ = fd;
    return Result::Taken;
}

bool Instance_Lock::Set_Note(const std::string& note) {
    if (handle_ < 0 || note.size() > k_note_limit) {
        return false;
    }
    const int fd = static_cast<int>(handle_);
    // Written over the old note, then cut to length: the file is never empty meanwhile, and
    // a reader that catches a mix sees a note without its end and reads again.
    std::size_t done = 0;
    while (done < note.size()) {
        const ssize_t put =
            ::pwrite(fd, note.data() + done, note.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return ::ftruncate(fd, static_cast<off_t>(note.size())) == 0;
}

std::optional<std::string> Instance_Lock::Held_Note(const std::filesystem::path& directory,
                                                    const std::string& name) {
    const int fd = ::open(Lock_File(directory, name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    short found = F_UNLCK;
    if (!Whole_File_Lock(fd, F_OFD_GETLK, F_RDLCK, &found) || found == F_UNLCK) {
        ::close(fd);
        return std::nullopt;
    }
    std::string note(k_note_limit, '\0');
    std::size_t got = 0;
    while (got < note.size()) {
        const ssize_t read =
            ::pread(fd, note.data() + got, note.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    ::close(fd);
    note.resize(got);
    return note;
}

}  // namespace velkor
