/*
 * Supplies the MD5 block function, start values and class descriptor, while TDigest32 does the
 * buffering, padding and output. The constructor hands kMd5Shape to the base, whose Update and
 * Final then call Md5Compress through it. Class() returns the static descriptor, which also
 * carries the self-test and the factory.
 */
#include "crypto/qcc/qccMD5.h"

#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

namespace {

using qp::prim::bytes::Load32LE;
using qp::prim::bytes::Rotl32;

constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Reads x and kT from the scope of use and writes only a. Callers rotate the four names from step
// to step instead of moving values, so the argument order matters.
#define QCC_MD5_STEP(f, a, b, c, d, k, s, i) \
    a = b + Rotl32(a + (f) + x[k] + kT[i], s)

void Md5Compress(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks) {
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = Load32LE(p + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 4
        for (int i = 0; i < 16; i += 4) {
            // The mix takes the bit of c where b is 1 and of d where b is 0, without needing a
            // NOT.
            QCC_MD5_STEP(d ^ (b & (c ^ d)), a, b, c, d, i, 7, i);
            QCC_MD5_STEP(c ^ (a & (b ^ c)), d, a, b, c, i + 1, 12, i + 1);
            QCC_MD5_STEP(b ^ (d & (a ^ b)), c, d, a, b, i + 2, 17, i + 2);
            QCC_MD5_STEP(a ^ (c & (d ^ a)), b, c, d, a, i + 3, 22, i + 3);
        }
#pragma GCC unroll 4
        for (int i = 16; i < 32; i += 4) {
            // The word index advances by 5 modulo 16: i = 16 gives words 1, 6, 11 and 0 for the
            // four steps.
            QCC_MD5_STEP(c ^ (d & (b ^ c)), a, b, c, d, (5 * i + 1) & 15, 5, i);
            QCC_MD5_STEP(b ^ (c & (a ^ b)), d, a, b, c, (5 * i + 6) & 15, 9, i + 1);
            QCC_MD5_STEP(a ^ (b & (d ^ a)), c, d, a, b, (5 * i + 11) & 15, 14, i + 2);
            QCC_MD5_STEP(d ^ (a & (c ^ d)), b, c, d, a, (5 * i + 16) & 15, 20, i + 3);
        }
#pragma GCC unroll 4
        for (int i = 32; i < 48; i += 4) {
            // Here the index advances by 3, so i = 32 gives words 5, 8, 11 and 14.
            QCC_MD5_STEP(b ^ c ^ d, a, b, c, d, (3 * i + 5) & 15, 4, i);
            QCC_MD5_STEP(a ^ b ^ c, d, a, b, c, (3 * i + 8) & 15, 11, i + 1);
            QCC_MD5_STEP(d ^ a ^ b, c, d, a, b, (3 * i + 11) & 15, 16, i + 2);
            QCC_MD5_STEP(c ^ d ^ a, b, c, d, a, (3 * i + 14) & 15, 23, i + 3);
        }
#pragma GCC unroll 4
        for (int i = 48; i < 64; i += 4) {
            // Here it advances by 7, so i = 48 gives words 0, 7, 14 and 5.
            QCC_MD5_STEP(c ^ (b | ~d), a, b, c, d, (7 * i) & 15, 6, i);
            QCC_MD5_STEP(b ^ (a | ~c), d, a, b, c, (7 * i + 7) & 15, 10, i + 1);
            QCC_MD5_STEP(a ^ (d | ~b), c, d, a, b, (7 * i + 14) & 15, 15, i + 2);
            QCC_MD5_STEP(d ^ (c | ~a), b, c, d, a, (7 * i + 21) & 15, 21, i + 3);
        }
        // Adding to the old state chains the blocks: the next pass starts from these sums.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}

#undef QCC_MD5_STEP

bool Md5SelfTest() {
    return detail::DigestSelfTest<TQCC_md5>({
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    });
}

const TQCC_hashinfo kMd5Info{16, "MD5", 128, &Md5SelfTest, &detail::CreateHash<TQCC_md5>};

constexpr std::uint32_t kStart[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
// Four words make the 16 output bytes behind the 128 bits in kMd5Info; false selects
// little-endian. TDigest32 keeps only a reference, so this must outlive every instance.
constexpr detail::TDigest32::Shape kMd5Shape{&Md5Compress, kStart, 4, false};

}  // namespace

TQCC_hashclass TQCC_md5::Class() { return &kMd5Info; }

TQCC_md5::TQCC_md5() : TDigest32(kMd5Shape) {}

}  // namespace qcc
