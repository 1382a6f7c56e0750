// The RIPEMD family's word orders, rotations, constants and round functions (internal),
// shared by RIPEMD-160 here and the 128-, 256- and 320-bit variants of the self-extractor
// builder's digest classes.
#pragma once

#include <cstdint>

namespace qcc::ripemd {

// Word order and rotations of the left and right lines, five rounds of sixteen steps.
inline constexpr std::uint8_t kRL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7,  4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2, 14, 11, 8,  3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3, 7, 15, 14, 5, 6, 2, 4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
inline constexpr std::uint8_t kRR[80] = {
    5,  14, 7,  0,  9,  2,  11, 4,  13, 6,  15, 8,  1,  10, 3, 12, 6,  11, 3,  7,  0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,  11, 8, 12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2,  13, 9,  7,  10, 14, 12, 15, 10, 4,  1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
inline constexpr std::uint8_t kSL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
inline constexpr std::uint8_t kSR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
inline constexpr std::uint32_t kKL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
inline constexpr std::uint32_t kKR[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

template <int Round>
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if constexpr (Round == 0) return x ^ y ^ z;
    else if constexpr (Round == 1) return (x & y) | (~x & z);
    else if constexpr (Round == 2) return (x | ~y) ^ z;
    else if constexpr (Round == 3) return (x & z) | (y & ~z);
    else return x ^ (y | ~z);
}

}  // namespace qcc::ripemd
