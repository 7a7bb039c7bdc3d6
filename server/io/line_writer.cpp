// The batching line writer.
#include "io/line_writer.h"

#include <chrono>

#include "io/output_device.h"

namespace velkor::server {

namespace {
// Past this much unwritten text, new lines are dropped rather than eating memory when the
// reader of our output stalls.
constexpr std::size_t k_max_pending = 16 * 1024 * 1024;
// How long the writing thread gathers lines before it writes them, and how much text it
// writes at once without waiting longer.
constexpr std::chrono::milliseconds k_gather_time{2};
constexpr std::size_t k_gather_size = 64 * 1024;

}  // namespace

Line_Writer::Line_Writer(int fd)
    : fd_(fd), discards_(Is_Null_Device(fd)), thread_([this] { Run(); }) {}

Line_Writer::~Line_Writer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Line_Writer::Write(std::string_view line) {
    if (discards_) {
        return;
    }
    bool idle = false;
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() > k_max_pending) {
            return;
        }
        // The writing thread sleeps only with nothing pending and nothing in hand; otherwise
        // it takes this line with the rest of the batch without being woken.
        idle = pending_.empty() && !writing_;
        pending_.append(line);
        pending_.push_back('\n');
    }
    if (idle) {
        wake_.notify_one();
    }
}

void Line_Writer::Flush() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return pending_.empty() && !writing_; });
}

void Line_Writer::Run() {
    std::string batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) {
            break;  // stopping and nothing left
        }
        // Lines come in bursts (one per query): gather them a moment, so that one write
        // carries many of them instead of one system call per line or two.
        wake_.wait_for(lock, k_gather_time,
                       [this] { return stopping_ || pending_.size() >= k_gather_size; });
        batch.swap(pending_);
        writing_ = true;
        lock.unlock();
        std::size_t done = 0;
        while (done < batch.size()) {
            const std::size_t n = Write_Some(fd_, batch.data() + done, batch.size() - done);
            if (n == 0) {
                break;  // output closed: nobody is reading, lose the text
            }
            done += n;
        }
        batch.clear();
        lock.lock();
        writing_ = false;
        if (pending_.empty()) {
            drained_.notify_all();
        }
    }
    writing_ = false;
    drained_.notify_all();
}

}  // namespace velkor::server
