#include "crypto/qcc/qccSHA1.h"

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

namespace {

void Sha1Compress(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks) {
    qp::prim::Sha1Ctx::Compress(state, p, blocks);
}

bool Sha1SelfTest() {
    return detail::DigestSelfTest<TQCC_sha1>({
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    });
}

const TQCC_hashinfo kSha1Info{2, "SHA1", 160, &Sha1SelfTest, &detail::CreateHash<TQCC_sha1>};

}  // namespace

TQCC_hashclass TQCC_sha1::Class() { return &kSha1Info; }

TQCC_sha1::~TQCC_sha1() {
    if (fInitialized) TQCC_sha1::ClearState();
}

void TQCC_sha1::Init() {
    ClearState();
    ChainState[0] = 0x67452301;
    ChainState[1] = 0xEFCDAB89;
    ChainState[2] = 0x98BADCFE;
    ChainState[3] = 0x10325476;
    ChainState[4] = 0xC3D2E1F0;
    fInitialized = true;
}

void TQCC_sha1::Update(const void* Buffer, std::size_t Size) {
    CheckInitialized();
    MessageBits += static_cast<std::uint64_t>(Size) * 8;
    detail::FeedBlocks<64>(BlockBuffer, BufferFill, static_cast<const std::uint8_t*>(Buffer), Size,
                           [this](const std::uint8_t* p, std::size_t n) { Sha1Compress(ChainState, p, n); });
}

void TQCC_sha1::Final(void* Digest) {
    CheckInitialized();
    detail::PadBlocks<64, 8>(
        BlockBuffer, BufferFill, [this](const std::uint8_t* p, std::size_t n) { Sha1Compress(ChainState, p, n); },
        [this](std::uint8_t* p) { detail::PutBE64(p, MessageBits); });
    auto* out = static_cast<std::uint8_t*>(Digest);
    for (int i = 0; i < 5; ++i) detail::PutBE32(out + 4 * i, ChainState[i]);
    ClearState();
}

void TQCC_sha1::ClearState() {
    MessageBits = 0;
    BufferFill = 0;
    SecureFill(BlockBuffer, 0, sizeof BlockBuffer);
    SecureFill(ChainState, 0, sizeof ChainState);
    fInitialized = false;
}

}  // namespace qcc
