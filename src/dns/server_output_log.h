// The server's output as the DEBUG log window shows it: the last 10,000 lines, filled from the
// launcher's reading thread and read by the window whenever it likes.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class Server_Output_Log {
  public:
    static constexpr std::size_t k_kept_lines = 10000;
    // A line longer than this is cut into pieces, so a server that never ends a line cannot
    // make the log grow without bound.
    static constexpr std::size_t k_longest_line = 16384;

    // Adds output bytes; lines end at LF (a CR before it is dropped). Any thread; never waits
    // for a reader longer than a copy of one line takes.
    void Append(std::string_view bytes);

    // The lines completed after the first `seen` ones (a running count of every line ever
    // completed), at most the kept ones; sets `seen` to the count now.
    std::vector<std::string> Lines_Since(std::uint64_t& seen) const;

    std::uint64_t Total_Lines() const;

  private:
    void Complete_Line();

    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::string partial_;
    std::uint64_t total_ = 0;
};

}  // namespace velkor
