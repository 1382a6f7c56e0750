// SHA-256 digest component (FIPS 180-2).
#pragma once

#include "crypto/qcc/qccBase.h"

namespace qcc {

class TQCC_sha256 : public TQCC_hash {
public:
    TQCC_sha256() = default;
    ~TQCC_sha256() override;

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }

    void Init() override;
    void Final(void* Digest) override;
    void ClearState() override;
    void Update(const void* Buffer, std::size_t Size) override;

protected:
    std::uint64_t MessageBits = 0;
    std::uint32_t BufferFill = 0;
    std::uint32_t ChainState[8] = {};
    std::uint8_t BlockBuffer[64] = {};
};

}  // namespace qcc
