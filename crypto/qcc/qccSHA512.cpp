/*
 * Implements SHA-384 and SHA-512 on one base that buffers 128-byte blocks, counts message bits and
 * compresses through qp::prim. The two digests differ in their start words and in how many state
 * bytes Final writes. A caller runs Init, then Update as often as needed, then Final; FinishDigest
 * ends in ClearState, so Init has to come again before the next message.
 */
#include "crypto/qcc/qccSHA512.h"

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccDigestCore.h"

namespace qcc {

namespace {

void Sha512Compress(std::uint64_t* state, const std::uint8_t* p, std::size_t blocks) {
    qp::prim::Sha512Ctx::Compress(state, p, blocks);
}

// 112 bytes long: with the 16-byte length there is no room left for the padding marker, so the
// message takes two blocks.
constexpr char kLongMessage[] =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

bool Sha384SelfTest() {
    return detail::DigestSelfTest<TQCC_sha384>({
        {"abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {kLongMessage,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    });
}

bool Sha512SelfTest() {
    return detail::DigestSelfTest<TQCC_sha512>({
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
         "9ac94fa54ca49f"},
        {kLongMessage,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2654"
         "5e96e55b874be909"},
    });
}

bool NoSelfTest() { return false; }

// The base is not a hash to create: its factory is null and its self-test always returns false.
const TQCC_hashinfo kSha512BaseInfo{-1, "", -1, &NoSelfTest, nullptr};
const TQCC_hashinfo kSha384Info{29, "SHA384", 384, &Sha384SelfTest, &detail::CreateHash<TQCC_sha384>};
const TQCC_hashinfo kSha512Info{30, "SHA512", 512, &Sha512SelfTest, &detail::CreateHash<TQCC_sha512>};

constexpr std::uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                       0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                       0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr std::uint64_t kInit512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                       0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                       0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

}  // namespace

// ---------------------------------------------------------------- TQCC_sha512base

TQCC_hashclass TQCC_sha512base::Class() { return &kSha512BaseInfo; }

TQCC_sha512base::~TQCC_sha512base() {
    // FinishDigest has already cleared a completed object, so this wipes a message left
    // unfinished.
    if (fInitialized) TQCC_sha512base::ClearState();
}

void TQCC_sha512base::ClearState() {
    MessageBitsHigh = 0;
    MessageBitsLow = 0;
    BufferFill = 0;
    SecureFill(BlockBuffer, 0, sizeof BlockBuffer);
    SecureFill(ChainState, 0, sizeof ChainState);
    fInitialized = false;
}

void TQCC_sha512base::Update(const void* Buffer, std::size_t Size) {
    CheckInitialized();
    // 128-bit bit count: 8 * Size may carry out of the low word.
    const std::uint64_t size = Size;
    const std::uint64_t addLow = size << 3;
    // The three bits that size << 3 pushes out of the low word; for a Size of 2^61 the low part is
    // 0 and this is 1.
    const std::uint64_t addHigh = size >> 61;
    const std::uint64_t low = MessageBitsLow + addLow;
    // An unsigned sum smaller than one of its operands has wrapped: 2^64 - 8 plus 8 gives 0, so 1
    // carries into the high word.
    MessageBitsHigh += addHigh + (low < MessageBitsLow ? 1 : 0);
    MessageBitsLow = low;
    detail::FeedBlocks<128>(BlockBuffer, BufferFill, static_cast<const std::uint8_t*>(Buffer), Size,
                            [this](const std::uint8_t* p, std::size_t n) { Sha512Compress(ChainState, p, n); });
}

void TQCC_sha512base::FinishDigest(void* Digest, std::size_t Bytes) {
    CheckInitialized();
    detail::PadBlocks<128, 16>(
        BlockBuffer, BufferFill, [this](const std::uint8_t* p, std::size_t n) { Sha512Compress(ChainState, p, n); },
        [this](std::uint8_t* p) {
            // The length is one big-endian 128-bit number, hence the high word first.
            detail::Store64BE(p, MessageBitsHigh);
            detail::Store64BE(p + 8, MessageBitsLow);
        });
    auto* out = static_cast<std::uint8_t*>(Digest);
    // SHA-384 passes 48, which writes six of the eight state words; SHA-512 passes 64 and writes
    // all eight.
    for (std::size_t i = 0; i < Bytes / 8; ++i) detail::Store64BE(out + 8 * i, ChainState[i]);
    ClearState();
}

// ---------------------------------------------------------------- TQCC_sha384

TQCC_hashclass TQCC_sha384::Class() { return &kSha384Info; }

void TQCC_sha384::Init() {
    // Comes first because ClearState zeroes ChainState and resets fInitialized, which the lines
    // below set.
    ClearState();
    for (int i = 0; i < 8; ++i) ChainState[i] = kInit384[i];
    fInitialized = true;
}

void TQCC_sha384::Final(void* Digest) { FinishDigest(Digest, 48); }

// ---------------------------------------------------------------- TQCC_sha512

TQCC_hashclass TQCC_sha512::Class() { return &kSha512Info; }

void TQCC_sha512::Init() {
    ClearState();
    for (int i = 0; i < 8; ++i) ChainState[i] = kInit512[i];
    fInitialized = true;
}

void TQCC_sha512::Final(void* Digest) { FinishDigest(Digest, 64); }

}  // namespace qcc
