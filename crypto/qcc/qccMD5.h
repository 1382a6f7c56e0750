// MD5 digest component (RFC 1321).
#pragma once

#include "crypto/qcc/qccBase.h"

namespace qcc {

class TQCC_md5 : public TQCC_hash {
public:
    TQCC_md5() = default;
    ~TQCC_md5() override;

    static TQCC_hashclass Class();
    TQCC_hashclass ClassType() const override { return Class(); }

    void Init() override;
    void Final(void* Digest) override;
    void ClearState() override;
    void Update(const void* Buffer, std::size_t Size) override;

protected:
    std::uint64_t MessageBits = 0;
    std::uint32_t BufferFill = 0;
    std::uint32_t ChainState[4] = {};
    std::uint8_t BlockBuffer[64] = {};
};

}  // namespace qcc
