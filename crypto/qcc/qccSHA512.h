// SHA-384 and SHA-512 digest components (FIPS 180-2) and their common base.
#pragma once

#include "crypto/qcc/qccBase.h"

namespace qcc {

class TQCC_sha512base : public TQCC_hash {
public:
    ~TQCC_sha512base() override;

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }

    void ClearState() override;
    void Update(const void* Buffer, std::size_t Size) override;

protected:
    TQCC_sha512base() = default;
    // Pads, compresses and writes the first Bytes bytes of the big-endian state; then burns.
    void FinishDigest(void* Digest, std::size_t Bytes);

    std::uint64_t MessageBitsHigh = 0;  // MessageBits, 128 bits
    std::uint64_t MessageBitsLow = 0;
    std::uint32_t BufferFill = 0;
    std::uint64_t ChainState[8] = {};
    std::uint8_t BlockBuffer[128] = {};
};

class TQCC_sha384 : public TQCC_sha512base {
public:
    TQCC_sha384() = default;

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }

    void Init() override;
    void Final(void* Digest) override;
};

class TQCC_sha512 : public TQCC_sha512base {
public:
    TQCC_sha512() = default;

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }

    void Init() override;
    void Final(void* Digest) override;
};

}  // namespace qcc
