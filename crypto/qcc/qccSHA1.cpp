/*
 * Provides SHA-1 by giving the shared TDigest32 base the qp::prim compression function and five
 * start words.
 */
#include "crypto/qcc/qccSHA1.h"

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

namespace {

// The second message is 56 bytes, so its padding and length spill into a second 64-byte block.
bool Sha1SelfTest() {
    return detail::DigestSelfTest<TQCC_sha1>({
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    });
}

const TQCC_hashinfo kSha1Info{2, "SHA1", 160, &Sha1SelfTest, &detail::CreateHash<TQCC_sha1>};

constexpr std::uint32_t kStart[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr detail::TDigest32::Shape kSha1Shape{&qp::prim::Sha1Ctx::Compress, kStart, 5, true};

}  // namespace

TQCC_hashclass TQCC_sha1::Class() { return &kSha1Info; }

TQCC_sha1::TQCC_sha1() : TDigest32(kSha1Shape) {}

}  // namespace qcc
