// Tells when a file may have changed, by watching its directory with inotify (which also sees
// a file created, replaced by renaming, or deleted).
#pragma once

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <functional>
#include <memory>
#include <string>

namespace velkor::server::hosts {

class File_Watch : public std::enable_shared_from_this<File_Watch> {
  public:
    // `changed` runs on `strand` after events about the file (shortly after a burst of
    // writes, at once when a writer closes it or a rename lands).
    File_Watch(asio::strand<asio::io_context::executor_type> strand, std::string path,
               std::function<void()> changed);
    // False when inotify is not available for the file's directory.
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
    asio::posix::stream_descriptor descriptor_;
    asio::steady_timer settle_;
    bool settle_armed_ = false;
    bool stopped_ = false;
};

}  // namespace velkor::server::hosts
