// Lines for standard output (query log, warnings) written by one thread in batches, so that
// query threads never wait on the terminal or pipe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velkor::server {

class Line_Writer {
  public:
    // Writes to file descriptor `fd` (1: standard output).
    explicit Line_Writer(int fd = 1);
    ~Line_Writer();
    Line_Writer(const Line_Writer&) = delete;
    Line_Writer& operator=(const Line_Writer&) = delete;

    // Queues `line` plus a line end. Thread-safe; never blocks on the output.
    void Write(std::string_view line);
    // Whether the output is the null device, where nothing written is ever read: callers may
    // skip making lines, and Write drops them.
    bool Discards() const { return discards_; }
    // Returns once everything queued so far is written.
    void Flush();

  private:
    void Run();

    int fd_;
    bool discards_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::string pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velkor::server
