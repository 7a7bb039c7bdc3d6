// The IP location database file: mapped once, mapped again when its identity changes.
#include "measure/ip_database_file.h"

#include <utility>

namespace velkor {

// Built on the first call and then shared by every Ip_Database_File that takes the default clock.
const Clock& Ip_Database_Clock() {
    static const System_Clock clock;
    return clock;
}

Ip_Database_File::Ip_Database_File(std::filesystem::path path, const Clock& clock)
    : path_(std::move(path)), clock_(clock) {}

std::optional<std::span<const std::uint8_t>> Ip_Database_File::Bytes() {
    // Within the recheck window a file that is already mapped is returned without a stat().
    // Example: after a check at 1000 ms, a call at 1200 ms reuses the mapping and a call at 1250
    // ms checks again.
    const std::int64_t now_ms = clock_.Tick_Ms();
    if (mapped_ && now_ms - checked_at_ms_ < k_ip_database_recheck_ms) {
        return mapped_->Bytes();
    }
    // The time is kept even when the check fails; mapped_ is then empty, so the next call checks
    // again anyway.
    checked_at_ms_ = now_ms;
    std::optional<File_Identity> identity = Regular_File_Identity(path_);
    if (!identity) {
        mapped_.reset();
        return std::nullopt;
    }
    if (mapped_ && mapped_->Identity() == *identity) {
        return mapped_->Bytes();
    }
    // The old mapping is released before the new one opens, so at most one mapping of the file is
    // held.
    mapped_.reset();
    mapped_ = Mapped_File::Open(path_);
    if (!mapped_) {
        return std::nullopt;
    }
    return mapped_->Bytes();
}

}  // namespace velkor
