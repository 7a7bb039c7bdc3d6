// Change notifications on the directory of a file, on Windows: a thread waits for the
// directory's notification and hands each one to the strand.
#include "io/file_watch.h"

#include <windows.h>

#include <asio/post.hpp>
#include <chrono>
#include <filesystem>
#include <thread>

namespace velkor::server {

namespace {
// Notifications come in bursts while a file is written; the file is looked at this long after
// the first.
constexpr std::chrono::milliseconds k_settle_time{30};
}  // namespace

struct File_Watch::System {
    HANDLE change = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    ~System() {
        if (change != INVALID_HANDLE_VALUE) {
            FindCloseChangeNotification(change);
        }
        if (stop != nullptr) {
            CloseHandle(stop);
        }
    }
};

File_Watch::File_Watch(asio::strand<asio::io_context::executor_type> strand, std::string path,
                       std::function<void()> changed)
    : strand_(strand),
      changed_(std::move(changed)),
      system_(std::make_unique<System>()),
      settle_(strand) {
    // Paths come from the configuration, written in the ANSI code page as the path type reads
    // narrow text here.
    std::filesystem::path file(path);
    directory_ = file.has_parent_path() ? file.parent_path().string() : ".";
    file_name_ = file.filename().string();
}

File_Watch::~File_Watch() = default;

bool File_Watch::Start() {
    const std::filesystem::path directory(directory_);
    system_->change =
        FindFirstChangeNotificationW(directory.c_str(), FALSE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                         FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_ATTRIBUTES);
    system_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (system_->change == INVALID_HANDLE_VALUE || system_->stop == nullptr) {
        return false;
    }
    // The thread keeps the watch alive until it has seen the stop.
    std::thread([self = shared_from_this()] { self->Wait(); }).detach();
    return true;
}

void File_Watch::Stop() {
    if (system_->stop != nullptr) {
        SetEvent(system_->stop);
    }
    asio::post(strand_, [self = shared_from_this()] {
        self->stopped_ = true;
        self->settle_.cancel();
    });
}

// On the watch's thread: hands every notification to the strand until the stop.
void File_Watch::Wait() {
    HANDLE waits[2] = {system_->stop, system_->change};
    for (;;) {
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;
        }
        asio::post(strand_, [self = shared_from_this()] {
            if (!self->stopped_) {
                self->Read_Events();
            }
        });
        if (!FindNextChangeNotification(system_->change)) {
            return;
        }
    }
}

// A notification tells that something in the directory changed, not what: the file is looked
// at once the burst has settled.
void File_Watch::Read_Events() {
    Soon();
}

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
