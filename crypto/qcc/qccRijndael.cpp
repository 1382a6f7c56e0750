/*
 * Wraps the AES primitives of qp::prim as a 128-bit block cipher class. InitKey expands one key
 * into separate encryption and decryption schedules, and the block methods hand the matching
 * schedule to the primitive. Each block method first checks fInitialized and throws
 * EQCC_blockcipher if it is not set. ClearState wipes both schedules, and the destructor calls it
 * for an object that is still initialised.
 */
#include "crypto/qcc/qccRijndael.h"

#include <cstring>
#include <memory>

namespace qcc {

namespace {

constexpr char kCipherNotInitialized[] = "Cipher not initialized";

struct AesVector {
    std::uint32_t bits;
    std::uint8_t cipher[16];
};

// FIPS-197 appendix C: key 00 01 02 ..., plaintext 00 11 22 ... ff.
constexpr AesVector kVectors[3] = {
    {128, {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a}},
    {192, {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0, 0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71, 0x91}},
    {256, {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89}},
};

// Each vector uses the first bits / 8 bytes of the same key 00 01 ... 1f. The calls use ECB, which
// needs no initialisation vector, hence the null. A mismatch sets ok to false and the loop goes
// on, so the remaining key sizes still run.
bool RijndaelSelfTest() {
    auto cipher = std::make_unique<TQCC_rijndael>();
    std::uint8_t key[32];
    std::uint8_t plain[16];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 16; ++i) plain[i] = static_cast<std::uint8_t>(0x11 * i);
    bool ok = true;
    for (const AesVector& v : kVectors) {
        std::uint8_t block[16];
        cipher->Init(key, v.bits, nullptr);
        cipher->EncryptECB(plain, block);
        if (std::memcmp(block, v.cipher, 16) != 0) ok = false;
        // Decrypts in place, so the second comparison tests the full round trip back to plain.
        cipher->DecryptECB(block, block);
        cipher->ClearState();
        if (std::memcmp(block, plain, 16) != 0) ok = false;
    }
    return ok;
}

const TQCC_cipherinfo kRijndaelInfo{9, "Rijndael", 256, 128, &RijndaelSelfTest};

}  // namespace

TQCC_cipherclass TQCC_rijndael::Class() { return &kRijndaelInfo; }

TQCC_rijndael::TQCC_rijndael() {
    SecureFill(&EncryptKeys, 0, sizeof EncryptKeys);
    SecureFill(&DecryptKeys, 0, sizeof DecryptKeys);
}

TQCC_rijndael::~TQCC_rijndael() {
    // The qualified name pins the call to this class's version instead of virtual dispatch.
    if (fInitialized) TQCC_rijndael::ClearState();
}

void TQCC_rijndael::InitKey(const void* Key, std::uint32_t Size) {
    // A trailing half byte is dropped; a short key is zero-extended to the standard length
    // its byte count falls into.
    const std::uint32_t k = Size / 8;
    std::uint8_t work[32] = {};
    std::memcpy(work, Key, k);
    // For example, Size 132 gives k = 16 and a 128-bit key, while Size 136 gives k = 17, so the
    // key is padded with 7 zero bytes to 192 bits.
    const int bits = k <= 16 ? 128 : (k <= 24 ? 192 : 256);
    qp::prim::AesSetEncryptKey(EncryptKeys, work, bits);
    qp::prim::AesSetDecryptKey(DecryptKeys, work, bits);
    RoundCount = static_cast<std::uint32_t>(EncryptKeys.rounds);
    // The local copy holds the raw key, so it is wiped before the stack frame goes.
    SecureFill(work, 0, sizeof work);
}

void TQCC_rijndael::ClearState() {
    RoundCount = 0;
    SecureFill(&EncryptKeys, 0, sizeof EncryptKeys);
    SecureFill(&DecryptKeys, 0, sizeof DecryptKeys);
    // The base keeps state of its own, which this override would otherwise leave uncleared.
    TQCC_blockcipher128::ClearState();
}

void TQCC_rijndael::EncryptECB(const void* Indata, void* Outdata) {
    if (!fInitialized) throw EQCC_blockcipher(kCipherNotInitialized);
    qp::prim::AesEncryptBlock(EncryptKeys, static_cast<const std::uint8_t*>(Indata),
                              static_cast<std::uint8_t*>(Outdata));
}

void TQCC_rijndael::DecryptECB(const void* Indata, void* Outdata) {
    if (!fInitialized) throw EQCC_blockcipher(kCipherNotInitialized);
    qp::prim::AesDecryptBlock(DecryptKeys, static_cast<const std::uint8_t*>(Indata),
                              static_cast<std::uint8_t*>(Outdata));
}

void TQCC_rijndael::EncryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    if (!fInitialized) throw EQCC_blockcipher(kCipherNotInitialized);
    qp::prim::AesEncryptBlocks(EncryptKeys, Indata, Outdata, Blocks);
}

void TQCC_rijndael::DecryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    if (!fInitialized) throw EQCC_blockcipher(kCipherNotInitialized);
    qp::prim::AesDecryptBlocks(DecryptKeys, Indata, Outdata, Blocks);
}

void TQCC_rijndael::EncryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    if (!fInitialized) throw EQCC_blockcipher(kCipherNotInitialized);
    // Chaining works on the inherited ChainVector, which the ECB methods here do not use.
    qp::prim::AesCbcEncrypt(EncryptKeys, ChainVector, Indata, Outdata, Blocks);
}

void TQCC_rijndael::DecryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    if (!fInitialized) throw EQCC_blockcipher(kCipherNotInitialized);
    qp::prim::AesCbcDecrypt(DecryptKeys, ChainVector, Indata, Outdata, Blocks);
}

}  // namespace qcc
