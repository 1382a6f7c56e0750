/*
 * Provides SHA-256 by giving the shared TDigest32 base the qp::prim compression function and eight
 * start words, and publishes the class reference with its self-test.
 */
#include "crypto/qcc/qccSHA256.h"

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

namespace {

// The 56-byte message leaves no room in its 64-byte block for the 8-byte length, so the test also
// covers two-block padding.
bool Sha256SelfTest() {
    return detail::DigestSelfTest<TQCC_sha256>({
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    });
}

const TQCC_hashinfo kSha256Info{28, "SHA256", 256, &Sha256SelfTest, &detail::CreateHash<TQCC_sha256>};

constexpr std::uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr detail::TDigest32::Shape kSha256Shape{&qp::prim::Sha256Ctx::Compress, kInit, 8, true};

}  // namespace

TQCC_hashclass TQCC_sha256::Class() { return &kSha256Info; }

TQCC_sha256::TQCC_sha256() : TDigest32(kSha256Shape) {}

}  // namespace qcc
