// Reader of the IP location database (QQWry layout) over a byte range already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkor {

// The file name of the database in the run directory.
inline constexpr std::string_view k_ip_database_file_name = "velkor_IP.dat";

// What the data file stores as the area of ranges without a known area (its publisher's web
// domain), compared after trimming blanks and turning to upper case; such an area is dropped.
inline constexpr std::string_view k_ip_database_unknown_area = "CZ88.NET";

// The number of a dotted IPv4 text: a.b.c.d = a*2^24 + b*2^16 + c*2^8 + d, each part read as a
// leading decimal number (blanks and sign allowed, no number gives 0) cut to its low 8 bits.
// A text that is not four dotted parts is resolved as a host name (IPv4, first address); when
// that fails too the number is 0.
std::uint32_t Ip_Text_To_Number(std::string_view address);

// The number of index record n (1-based) of the database whose start address is the last one not
// above `ip`, or record 1 when `ip` lies below every range; 0 when the index cannot be read
// (a header or index that runs past the end of `database`).
std::uint32_t Find_Index_Record(std::span<const std::uint8_t> database, std::uint32_t ip);

// The location text (UTF-8) of the location block at `position`: country and area joined, the
// unknown-area placeholder dropped. Empty when any offset, redirect or text runs past the end of
// `database`.
std::string Read_Location(std::span<const std::uint8_t> database, std::size_t position);

// The location text (UTF-8) of the range that holds `ip`; empty when `ip` lies in no range or
// the database is damaged where the lookup reads it.
std::string Locate_Ip_Number(std::span<const std::uint8_t> database, std::uint32_t ip);

}  // namespace velkor
