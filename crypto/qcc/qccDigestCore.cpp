/*
 * Runs a digest whose block function, start values and byte order come from fShape. Init wipes and
 * loads the state, Update counts bits and compresses whole 64-byte blocks, and Final pads, writes
 * the words and wipes. Update and Final raise unless Init has run, and Final ends the run, so the
 * next message needs a new Init.
 */
#include "crypto/qcc/qccDigestCore.h"

namespace qcc::detail {

TDigest32::~TDigest32() {
    if (fInitialized) TDigest32::ClearState();
}

void TDigest32::Init() {
    ClearState();
    for (int i = 0; i < fShape.Words; ++i) ChainState[i] = fShape.StartValues[i];
    // Set last, because the ClearState call above drops the flag.
    fInitialized = true;
}

void TDigest32::Update(const void* Buffer, std::size_t Size) {
    CheckInitialized();
    MessageBits += static_cast<std::uint64_t>(Size) * 8;
    FeedBlocks<64>(BlockBuffer, BufferFill, static_cast<const std::uint8_t*>(Buffer), Size,
                   [this](const std::uint8_t* p, std::size_t n) { fShape.Compress(ChainState, p, n); });
}

void TDigest32::Final(void* Digest) {
    CheckInitialized();
    const bool be = fShape.BigEndian;
    PadBlocks<64, 8>(
        BlockBuffer, BufferFill, [this](const std::uint8_t* p, std::size_t n) { fShape.Compress(ChainState, p, n); },
        [this, be](std::uint8_t* p) { be ? Store64BE(p, MessageBits) : Store64LE(p, MessageBits); });
    auto* out = static_cast<std::uint8_t*>(Digest);
    for (int i = 0; i < fShape.Words; ++i) be ? Store32BE(out + 4 * i, ChainState[i]) : Store32LE(out + 4 * i, ChainState[i]);
    ClearState();
}

void TDigest32::ClearState() {
    MessageBits = 0;
    BufferFill = 0;
    SecureFill(BlockBuffer, 0, sizeof BlockBuffer);
    SecureFill(ChainState, 0, sizeof ChainState);
    fInitialized = false;
}

}  // namespace qcc::detail
