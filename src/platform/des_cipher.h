// DES in ECB mode over whole blocks, from the system's cryptography library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velkor {

inline constexpr std::size_t k_des_block_size = 8;

using Des_Key = std::array<std::uint8_t, k_des_block_size>;

// Enciphers or deciphers `in` block by block, without padding, into `out` (resized to the
// input's size). False when `in` is empty or not a whole number of blocks, or when the library
// offers no DES or fails; `out` then holds nothing meaningful.
bool Run_Des_Ecb(const Des_Key& key, std::span<const std::uint8_t> in,
                 std::vector<std::uint8_t>& out, bool encipher);

}  // namespace velkor
