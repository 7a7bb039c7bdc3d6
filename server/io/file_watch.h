// Tells when a file may have changed, by watching its directory (which also sees a file
// created, replaced by renaming, or deleted): inotify on Linux, a change notification on
// Windows.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <functional>
#include <memory>
#include <string>

namespace velkor::server {

class File_Watch : public std::enable_shared_from_this<File_Watch> {
  public:
    // `changed` runs on `strand` after events about the file (shortly after a burst of
    // writes, at once when a writer closes it or a rename lands).
    File_Watch(asio::strand<asio::io_context::executor_type> strand, std::string path,
               std::function<void()> changed);
    ~File_Watch();
    // False when the system cannot watch the file's directory.
    bool Start();
    void Stop();

  private:
    void Wait();
    void Read_Events();
    void Soon();

    asio::strand<asio::io_context::executor_type> strand_;
    std::string directory_;
    std::string file_name_;
    std::function<void()> changed_;
    struct System;  // the system's watch
    std::unique_ptr<System> system_;
    asio::steady_timer settle_;
    bool settle_armed_ = false;
    bool stopped_ = false;
};

}  // namespace velkor::server
