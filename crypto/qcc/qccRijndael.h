// Rijndael (AES, FIPS-197) on 128-bit blocks with keys of 4 to 256 bits.
#pragma once

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccBase.h"

namespace qcc {

class TQCC_rijndael : public TQCC_blockcipher128 {
public:
    TQCC_rijndael();
    ~TQCC_rijndael() override;

    static TQCC_cipherclass Class();
    TQCC_cipherclass ClassType() const override { return Class(); }

    void ClearState() override;
    void EncryptECB(const void* Indata, void* Outdata) override;
    void DecryptECB(const void* Indata, void* Outdata) override;

    // Rounds of the current key (10, 12 or 14; 0 when burnt).
    std::uint32_t GetRoundCount() const { return RoundCount; }

protected:
    // A key of k = bits/8 bytes, zero-extended to the next standard length.
    void InitKey(const void* Key, std::uint32_t Size) override;
    void EncryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) override;
    void DecryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) override;
    void EncryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) override;
    void DecryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) override;

    std::uint32_t RoundCount = 0;
    qp::prim::AesKey EncryptKeys;
    qp::prim::AesKey DecryptKeys;
};

}  // namespace qcc
