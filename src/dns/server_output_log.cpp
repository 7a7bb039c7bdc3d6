// The bounded log of the server's output.
#include "dns/server_output_log.h"

namespace velkor {

// Runs under mutex_, taken by Append. The text is moved out of partial_ and then cleared, because
// a moved-from string need not be empty. Once more than k_kept_lines are held, the oldest line is
// dropped, so total_ minus lines_.size() always counts the lines dropped so far.
void Server_Output_Log::Complete_Line() {
    if (!partial_.empty() && partial_.back() == '\r') {
        partial_.pop_back();
    }
    lines_.push_back(std::move(partial_));
    partial_.clear();
    ++total_;
    if (lines_.size() > k_kept_lines) {
        lines_.pop_front();
    }
}

void Server_Output_Log::Append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view piece = bytes.substr(0, end);
        // partial_ always stays shorter than k_longest_line, so room is at least 1 and each pass
        // uses up some bytes. A piece that fills the room is cut there and ends a line of its own:
        // 16,000 bytes held plus a 1,000-byte piece gives one 16,384-byte line, and the other 616
        // bytes are scanned again.
        std::size_t room = k_longest_line - partial_.size();
        if (piece.size() >= room) {
            partial_.append(piece.substr(0, room));
            Complete_Line();
            bytes.remove_prefix(room);
            continue;
        }
        partial_.append(piece);
        if (end == std::string_view::npos) {
            break;
        }
        Complete_Line();
        bytes.remove_prefix(end + 1);
    }
}

std::vector<std::string> Server_Output_Log::Lines_Since(std::uint64_t& seen) const {
    std::lock_guard lock(mutex_);
    // The number of completed lines no longer kept. With 10,500 completed and 10,000 kept this is
    // 500, so a `seen` of 200 starts at the oldest kept line and the 300 lines between are lost to
    // that reader.
    std::uint64_t first_kept = total_ - lines_.size();
    std::uint64_t from = seen < first_kept ? first_kept : seen;
    std::vector<std::string> lines;
    if (from < total_) {
        lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(from - first_kept), lines_.end());
    }
    // `seen` is set even when nothing is returned, so the next call yields only lines completed
    // after this one.
    seen = total_;
    return lines;
}

std::uint64_t Server_Output_Log::Total_Lines() const {
    std::lock_guard lock(mutex_);
    return total_;
}

}  // namespace velkor
