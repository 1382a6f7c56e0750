#include "crypto/qcc/qccSHA256.h"

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

namespace {

void Sha256Compress(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks) {
    qp::prim::Sha256Ctx::Compress(state, p, blocks);
}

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

}  // namespace

TQCC_hashclass TQCC_sha256::Class() { return &kSha256Info; }

TQCC_sha256::~TQCC_sha256() {
    if (fInitialized) TQCC_sha256::ClearState();
}

void TQCC_sha256::Init() {
    ClearState();
    for (int i = 0; i < 8; ++i) ChainState[i] = kInit[i];
    fInitialized = true;
}

void TQCC_sha256::Update(const void* Buffer, std::size_t Size) {
    CheckInitialized();
    MessageBits += static_cast<std::uint64_t>(Size) * 8;
    detail::FeedBlocks<64>(BlockBuffer, BufferFill, static_cast<const std::uint8_t*>(Buffer), Size,
                           [this](const std::uint8_t* p, std::size_t n) { Sha256Compress(ChainState, p, n); });
}

void TQCC_sha256::Final(void* Digest) {
    CheckInitialized();
    detail::PadBlocks<64, 8>(
        BlockBuffer, BufferFill, [this](const std::uint8_t* p, std::size_t n) { Sha256Compress(ChainState, p, n); },
        [this](std::uint8_t* p) { detail::PutBE64(p, MessageBits); });
    auto* out = static_cast<std::uint8_t*>(Digest);
    for (int i = 0; i < 8; ++i) detail::PutBE32(out + 4 * i, ChainState[i]);
    ClearState();
}

void TQCC_sha256::ClearState() {
    MessageBits = 0;
    BufferFill = 0;
    SecureFill(BlockBuffer, 0, sizeof BlockBuffer);
    SecureFill(ChainState, 0, sizeof ChainState);
    fInitialized = false;
}

}  // namespace qcc
