// RIPEMD-160 digest component.
#pragma once

#include "crypto/qcc/qccBase.h"

namespace qcc {

class TQCC_ripemd160 : public TQCC_hash {
public:
    TQCC_ripemd160() = default;
    ~TQCC_ripemd160() override;

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }

    void Init() override;
    void Final(void* Digest) override;
    void ClearState() override;
    void Update(const void* Buffer, std::size_t Size) override;

protected:
    std::uint64_t MessageBits = 0;
    std::uint32_t BufferFill = 0;
    std::uint32_t ChainState[5] = {};
    std::uint8_t BlockBuffer[64] = {};
};

}  // namespace qcc
