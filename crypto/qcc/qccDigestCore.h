// Block buffering and padding shared by the digest classes (internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "crypto/core/qpprim_bytes.h"
#include "crypto/qcc/qccBase.h"

namespace qcc::detail {

// Feeds n bytes: fills the pending block first, compresses whole blocks straight from the
// input, and keeps the rest in buffer. compress(blocks, count) absorbs count whole blocks.
template <std::size_t B, class Compress>
void FeedBlocks(std::uint8_t* buffer, std::uint32_t& fill, const std::uint8_t* p, std::size_t n,
                Compress compress) {
    if (fill != 0) {
        const std::size_t space = B - fill;
        if (n < space) {
            std::memcpy(buffer + fill, p, n);
            fill += static_cast<std::uint32_t>(n);
            return;
        }
        std::memcpy(buffer + fill, p, space);
        compress(buffer, 1);
        p += space;
        n -= space;
        fill = 0;
    }
    const std::size_t blocks = n / B;
    if (blocks != 0) {
        compress(p, blocks);
        p += blocks * B;
        n -= blocks * B;
    }
    if (n != 0) std::memcpy(buffer, p, n);
    fill = static_cast<std::uint32_t>(n);
}

// Appends 0x80, zeros, and the L-byte length (written by writeLength into the last L bytes),
// compressing one or two blocks.
template <std::size_t B, std::size_t L, class Compress, class WriteLength>
void PadBlocks(std::uint8_t* buffer, std::uint32_t fill, Compress compress, WriteLength writeLength) {
    buffer[fill] = 0x80;
    std::memset(buffer + fill + 1, 0, B - fill - 1);
    if (fill >= B - L) {
        // The length does not fit behind the 0x80 byte.
        compress(buffer, 1);
        std::memset(buffer, 0, B);
    }
    writeLength(buffer + B - L);
    compress(buffer, 1);
}

using namespace qp::prim::bytes;

// The digests with 64-byte blocks, up to eight 32-bit chaining words and a 64-bit bit count
// (MD5, RIPEMD-160, SHA-1, SHA-256) differ only in their block function, start values and
// byte order; buffering, padding, output and wiping live here once.
class TDigest32 : public TQCC_hash {
public:
    // compress(state, blocks, count) absorbs count whole blocks.
    using Compressor = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
    struct Shape {
        Compressor Compress;
        const std::uint32_t* StartValues;
        int Words;       // chaining words, all of them written out by Final
        bool BigEndian;  // byte order of the bit count and of the digest words
    };

    ~TDigest32() override;

    void Init() override;
    void Final(void* Digest) override;
    void ClearState() override;
    void Update(const void* Buffer, std::size_t Size) override;

protected:
    explicit TDigest32(const Shape& shape) : fShape(shape) {}

    const Shape& fShape;
    std::uint64_t MessageBits = 0;
    std::uint32_t BufferFill = 0;
    std::uint32_t ChainState[8] = {};
    std::uint8_t BlockBuffer[64] = {};
};

}  // namespace qcc::detail

#include <memory>
#include <string>

namespace qcc::detail {

// Runs Init, UpdateFromString, Final for each message and compares with the hex digest.
template <class H>
bool DigestSelfTest(std::initializer_list<std::pair<const char*, const char*>> cases) {
    auto hash = std::make_unique<H>();
    const std::size_t n = static_cast<std::size_t>(H::Class()->HashSize / 8);
    bool ok = true;
    for (const auto& [message, hex] : cases) {
        std::uint8_t digest[64] = {};
        hash->Init();
        hash->UpdateFromString(message);
        hash->Final(digest);
        if (std::strlen(hex) != 2 * n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned v = static_cast<unsigned>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
            if (digest[i] != v) ok = false;
        }
    }
    return ok;
}

template <class H>
std::unique_ptr<TQCC_hash> CreateHash() {
    return std::make_unique<H>();
}

}  // namespace qcc::detail
