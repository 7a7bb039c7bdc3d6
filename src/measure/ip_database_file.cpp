// The IP location database file: mapped once, mapped again when its identity changes.
#include "measure/ip_database_file.h"

#include <utility>

namespace velkor {

Ip_Database_File::Ip_Database_File(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::span<const std::uint8_t>> Ip_Database_File::Bytes() {
    std::optional<File_Identity> identity = Regular_File_Identity(path_);
    if (!identity) {
        mapped_.reset();
        return std::nullopt;
    }
    if (mapped_ && mapped_->Identity() == *identity) {
        return mapped_->Bytes();
    }
    mapped_.reset();
    mapped_ = Mapped_File::Open(path_);
    if (!mapped_) {
        return std::nullopt;
    }
    return mapped_->Bytes();
}

}  // namespace velkor
