// inotify watch on the directory of a file.
#include "io/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <filesystem>

namespace velkor::server {

namespace {
// Writes that keep the file open (no close event) are picked up this long after the first.
constexpr std::chrono::milliseconds k_settle_time{30};
}  // namespace

// Holds the inotify descriptor wrapped for asio and bound to the watch's strand, so its waits
// complete there.
struct File_Watch::System {
    explicit System(asio::strand<asio::io_context::executor_type> strand) : descriptor(strand) {}
    asio::posix::stream_descriptor descriptor;
};

// Splits the path into the watched directory and the name that events are matched on: "conf/hosts"
// watches "conf" for "hosts", and a bare "hosts" watches ".".
File_Watch::File_Watch(asio::strand<asio::io_context::executor_type> strand, std::string path,
                       std::function<void()> changed)
    : strand_(strand),
      changed_(std::move(changed)),
      system_(std::make_unique<System>(strand)),
      settle_(strand) {
    std::filesystem::path file(path);
    directory_ = file.has_parent_path() ? file.parent_path().string() : ".";
    file_name_ = file.filename().string();
}

File_Watch::~File_Watch() = default;

// Returns false and leaves nothing open when inotify or the directory watch cannot be set up. Once
// assigned, the stream descriptor owns the descriptor. shared_from_this needs the watch to be
// owned by a shared_ptr before this call.
bool File_Watch::Start() {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    constexpr std::uint32_t k_mask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                     IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
    if (inotify_add_watch(fd, directory_.c_str(), k_mask) < 0) {
        ::close(fd);
        return false;
    }
    system_->descriptor.assign(fd);
    asio::post(strand_, [self = shared_from_this()] { self->Wait(); });
    return true;
}

// Runs on the strand, so it cannot interleave with Wait or Read_Events. Closing the descriptor
// ends the pending wait, and cancelling the timer drops any settle still pending.
void File_Watch::Stop() {
    asio::post(strand_, [self = shared_from_this()] {
        self->stopped_ = true;
        std::error_code ignored;
        self->system_->descriptor.close(ignored);
        self->settle_.cancel();
    });
}

// Re-arms after each batch. The chain ends on any wait error, including the one from Stop's close,
// or once stopped_ is set.
void File_Watch::Wait() {
    if (stopped_) {
        return;
    }
    system_->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                   [self = shared_from_this()](const std::error_code& error) {
                                       if (error || self->stopped_) {
                                           return;
                                       }
                                       self->Read_Events();
                                       self->Wait();
                                   });
}

// Drains the non-blocking descriptor until read gives nothing. Each event is a header followed by
// len bytes of name, so the cursor steps over both. Events without a name, or for other names, are
// skipped. Close-after-write, moves, deletes and attribute changes report at once; plain modifies
// and creates only arm the settle timer. A batch holding both kinds calls changed_ once.
void File_Watch::Read_Events() {
    alignas(inotify_event) char buffer[16384];
    bool now = false;
    bool later = false;
    for (;;) {
        ssize_t n = ::read(system_->descriptor.native_handle(), buffer, sizeof buffer);
        if (n <= 0) {
            break;  // EAGAIN: drained
        }
        for (char* at = buffer; at < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->len == 0 || file_name_ != event->name) {
                continue;
            }
            if (event->mask &
                (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB)) {
                now = true;
            } else {
                later = true;
            }
        }
    }
    if (now) {
        changed_();
    } else if (later) {
        Soon();
    }
}

// Keeps at most one timer pending, so further modifies within 30 ms fold into it. The flag is
// cleared even when the wait is cancelled, so a later call can arm the timer again.
void File_Watch::Soon() {
    if (settle_armed_) {
        return;
    }
    settle_armed_ = true;
    settle_.expires_after(k_settle_time);
    settle_.async_wait([self = shared_from_this()](const std::error_code& error) {
        self->settle_armed_ = false;
        if (!error && !self->stopped_) {
            self->changed_();
        }
    });
}

}  // namespace velkor::server
