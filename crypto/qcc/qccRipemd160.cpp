/*
 * Computes RIPEMD-160 by supplying a compression function and five start words to the shared
 * TDigest32 base. RipemdCompress loads each 64-byte block as sixteen little-endian words, runs two
 * independent lines of eighty steps over them, and merges both into the chaining state.
 */
#include "crypto/qcc/qccRipemd160.h"

#include "crypto/qcc/qccDigestCore.h"
#include "crypto/qcc/qccRipemdLines.h"

namespace qcc {

namespace {

using qp::prim::bytes::Load32LE;
using qp::prim::bytes::Rotl32;
using namespace ripemd;

struct Lines {
    std::uint32_t al, bl, cl, dl, el;
    std::uint32_t ar, br, cr, dr, er;
};

// Sixteen steps of both lines; the right line runs the functions in reverse order.
template <int Round>
inline void RunRound(Lines& s, const std::uint32_t* x) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const int j = 16 * Round + i;
        // With Round = 2 and i = 3, j is 35: the left line takes word 4 and rotates by 7. The sum
        // uses the old registers; the moves after it start at al and end at bl, so that each value
        // is copied before it is overwritten.
        std::uint32_t t = Rotl32(s.al + F<Round>(s.bl, s.cl, s.dl) + x[kRL[j]] + kKL[Round], kSL[j]) + s.el;
        s.al = s.el;
        s.el = s.dl;
        s.dl = Rotl32(s.cl, 10);
        s.cl = s.bl;
        s.bl = t;
        t = Rotl32(s.ar + F<4 - Round>(s.br, s.cr, s.dr) + x[kRR[j]] + kKR[Round], kSR[j]) + s.er;
        s.ar = s.er;
        s.er = s.dr;
        s.dr = Rotl32(s.cr, 10);
        s.cr = s.br;
        s.br = t;
    }
}

void RipemdCompress(std::uint32_t* h, const std::uint8_t* p, std::size_t blocks) {
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = Load32LE(p + 4 * i);
        Lines s{h[0], h[1], h[2], h[3], h[4], h[0], h[1], h[2], h[3], h[4]};
        RunRound<0>(s, x);
        RunRound<1>(s, x);
        RunRound<2>(s, x);
        RunRound<3>(s, x);
        RunRound<4>(s, x);
        // The merge crosses the two lines and shifts the words by one place. The new h[0] waits in
        // t because the old h[0] still goes into h[4].
        const std::uint32_t t = h[1] + s.cl + s.dr;
        h[1] = h[2] + s.dl + s.er;
        h[2] = h[3] + s.el + s.ar;
        h[3] = h[4] + s.al + s.br;
        h[4] = h[0] + s.bl + s.cr;
        h[0] = t;
    }
}

bool RipemdSelfTest() {
    return detail::DigestSelfTest<TQCC_ripemd160>({
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    });
}

const TQCC_hashinfo kRipemdInfo{10, "RipeMD-160", 160, &RipemdSelfTest, &detail::CreateHash<TQCC_ripemd160>};

constexpr std::uint32_t kStart[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr detail::TDigest32::Shape kRipemdShape{&RipemdCompress, kStart, 5, false};

}  // namespace

TQCC_hashclass TQCC_ripemd160::Class() { return &kRipemdInfo; }

TQCC_ripemd160::TQCC_ripemd160() : TDigest32(kRipemdShape) {}

}  // namespace qcc
