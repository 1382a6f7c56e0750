// Component cipher library: the digest, cipher and block-cipher bases, the
// chaining modes for 128-bit block ciphers, string encryption and Base64.
//
// Class-level values (Id, Algorithm, sizes, RunSelfTest) live in a per-class
// descriptor reached through Class() without an instance, and through the
// instance's accessors of the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace qcc {

class EQCC_hash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EQCC_cipher : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EQCC_blockcipher : public EQCC_cipher {
public:
    using EQCC_cipher::EQCC_cipher;
};

// Wipes memory in a way the optimiser may not drop.
void SecureFill(void* p, std::uint8_t value, std::size_t n);

// first[i] ^= second[i] for i < Size.
void XorBytes(void* First, const void* Second, std::size_t Size);

// Base64 (standard alphabet, '=' padding, no line breaks, nothing validated).
std::size_t Base64EncodeBuffer(const void* Input, void* Output, std::size_t Size);
std::string Base64EncodeText(const std::string& s);
std::size_t Base64DecodeBuffer(const void* Input, void* Output, std::size_t Size);
std::string Base64DecodeText(const std::string& s);

class TQCC_hash;

// What a digest class tells about itself without an instance.
struct TQCC_hashinfo {
    int Id;
    const char* Algorithm;
    int HashSize;  // bits
    bool (*RunSelfTest)();
    std::unique_ptr<TQCC_hash> (*Create)();  // null for the abstract bases
};
using TQCC_hashclass = const TQCC_hashinfo*;

class TQCC_hash {
public:
    virtual ~TQCC_hash() = default;
    TQCC_hash(const TQCC_hash&) = delete;
    TQCC_hash& operator=(const TQCC_hash&) = delete;

    static TQCC_hashclass Class();
    virtual TQCC_hashclass ClassType() const { return Class(); }

    int Id() const { return ClassType()->Id; }
    std::string Algorithm() const { return ClassType()->Algorithm; }
    int HashSize() const { return ClassType()->HashSize; }
    int GetHashSize() const { return HashSize(); }
    bool RunSelfTest() const { return ClassType()->RunSelfTest(); }

    bool IsInitialized() const { return fInitialized; }

    virtual void Init() {}
    virtual void Final(void* /*Digest*/) {}
    virtual void ClearState() {}
    virtual void Update(const void* /*Buffer*/, std::size_t /*Size*/) {}

    void UpdateFromString(const std::string& s);
    // Older spellings that some callers use.
    void UpdateStr(const std::string& s) { UpdateFromString(s); }
    void Burn() { ClearState(); }

protected:
    TQCC_hash() = default;
    // Raises "Hash not initialized" unless running.
    void CheckInitialized() const;
    bool fInitialized = false;
};

class TQCC_cipher;

// What a cipher class tells about itself without an instance.
struct TQCC_cipherinfo {
    int Id;
    const char* Algorithm;
    int MaxKeySize;  // bits
    int BlockSize;   // bits; -1 for ciphers without blocks
    bool (*RunSelfTest)();
};
using TQCC_cipherclass = const TQCC_cipherinfo*;

class TQCC_cipher {
public:
    virtual ~TQCC_cipher() = default;
    TQCC_cipher(const TQCC_cipher&) = delete;
    TQCC_cipher& operator=(const TQCC_cipher&) = delete;

    static TQCC_cipherclass Class();
    virtual TQCC_cipherclass ClassType() const { return Class(); }

    int Id() const { return ClassType()->Id; }
    std::string Algorithm() const { return ClassType()->Algorithm; }
    int MaxKeySize() const { return ClassType()->MaxKeySize; }
    int GetMaxKeySize() const { return MaxKeySize(); }
    bool RunSelfTest() const { return ClassType()->RunSelfTest(); }

    bool IsInitialized() const { return fInitialized; }

    // Key of Size bits; InitVector (BlockSize/8 bytes) may be null.
    virtual void Init(const void* Key, std::uint32_t Size, const void* InitVector);
    void InitFromPassphrase(const std::string& Passphrase, TQCC_hashclass HashType);
    virtual void ClearState();
    virtual void Reset() {}
    virtual void Encrypt(const void* /*Indata*/, void* /*Outdata*/, std::size_t /*Size*/) {}
    virtual void Decrypt(const void* /*Indata*/, void* /*Outdata*/, std::size_t /*Size*/) {}
    virtual std::string EncryptText(const std::string& s);
    virtual std::string DecryptText(const std::string& s);

    void Burn() { ClearState(); }

protected:
    TQCC_cipher() = default;
    bool fInitialized = false;
};

enum class TQCC_ciphermode : std::uint8_t {
    cmCBC = 0,
    cmCFB8bit = 1,
    cmCFBblock = 2,
    cmOFB = 3,
    cmCTR = 4,
};
inline constexpr TQCC_ciphermode cmCBC = TQCC_ciphermode::cmCBC;
inline constexpr TQCC_ciphermode cmCFB8bit = TQCC_ciphermode::cmCFB8bit;
inline constexpr TQCC_ciphermode cmCFBblock = TQCC_ciphermode::cmCFBblock;
inline constexpr TQCC_ciphermode cmOFB = TQCC_ciphermode::cmOFB;
inline constexpr TQCC_ciphermode cmCTR = TQCC_ciphermode::cmCTR;

class TQCC_blockcipher : public TQCC_cipher {
public:
    static TQCC_cipherclass Class();
    TQCC_cipherclass ClassType() const override { return Class(); }

    int BlockSize() const { return ClassType()->BlockSize; }

    TQCC_ciphermode CipherMode() const { return fCipherMode; }
    void SetCipherMode(TQCC_ciphermode Value) { fCipherMode = Value; }

    // The operation of the current CipherMode.
    void Encrypt(const void* Indata, void* Outdata, std::size_t Size) override;
    void Decrypt(const void* Indata, void* Outdata, std::size_t Size) override;
    // Always CFB-8bit and Base64, whatever CipherMode holds.
    std::string EncryptText(const std::string& s) override;
    std::string DecryptText(const std::string& s) override;

    virtual void SetIV(const void* /*Value*/) {}
    virtual void GetIV(void* /*Value*/) {}
    virtual void EncryptECB(const void* /*Indata*/, void* /*Outdata*/) {}
    virtual void DecryptECB(const void* /*Indata*/, void* /*Outdata*/) {}
    // The one-block operations under their other name.
    void EncryptBlock(const void* Indata, void* Outdata) { EncryptECB(Indata, Outdata); }
    void DecryptBlock(const void* Indata, void* Outdata) { DecryptECB(Indata, Outdata); }

    virtual void EncryptCBC(const void*, void*, std::size_t) {}
    virtual void DecryptCBC(const void*, void*, std::size_t) {}
    virtual void EncryptCFB8bit(const void*, void*, std::size_t) {}
    virtual void DecryptCFB8bit(const void*, void*, std::size_t) {}
    virtual void EncryptCFBblock(const void*, void*, std::size_t) {}
    virtual void DecryptCFBblock(const void*, void*, std::size_t) {}
    virtual void EncryptOFB(const void*, void*, std::size_t) {}
    virtual void DecryptOFB(const void*, void*, std::size_t) {}
    virtual void EncryptCTR(const void*, void*, std::size_t) {}
    virtual void DecryptCTR(const void*, void*, std::size_t) {}

protected:
    TQCC_blockcipher() = default;
    // The algorithm's key schedule; called only from Init after the size check.
    virtual void InitKey(const void* /*Key*/, std::uint32_t /*Size*/) {}

    TQCC_ciphermode fCipherMode = cmCBC;
};

// Chaining modes for ciphers with 16-byte blocks. No mode pads: a tail of
// fewer than 16 bytes is XORed with a keystream block.
class TQCC_blockcipher128 : public TQCC_blockcipher {
public:
    ~TQCC_blockcipher128() override;

    static TQCC_cipherclass Class();
    TQCC_cipherclass ClassType() const override { return Class(); }

    void Init(const void* Key, std::uint32_t Size, const void* InitVector) override;
    void ClearState() override;
    void Reset() override;

    void SetIV(const void* Value) override { SetStartVector(Value); }
    void GetIV(void* Value) override { GetChainVector(Value); }
    void SetStartVector(const void* Value);
    void GetChainVector(void* Value);

    void EncryptCBC(const void* Indata, void* Outdata, std::size_t Size) override;
    void DecryptCBC(const void* Indata, void* Outdata, std::size_t Size) override;
    void EncryptCFB8bit(const void* Indata, void* Outdata, std::size_t Size) override;
    void DecryptCFB8bit(const void* Indata, void* Outdata, std::size_t Size) override;
    void EncryptCFBblock(const void* Indata, void* Outdata, std::size_t Size) override;
    void DecryptCFBblock(const void* Indata, void* Outdata, std::size_t Size) override;
    void EncryptOFB(const void* Indata, void* Outdata, std::size_t Size) override;
    void DecryptOFB(const void* Indata, void* Outdata, std::size_t Size) override;
    void EncryptCTR(const void* Indata, void* Outdata, std::size_t Size) override;
    void DecryptCTR(const void* Indata, void* Outdata, std::size_t Size) override;

    // ChainVector as a 128-bit big-endian number, plus one (wraps).
    void IncrementCounter();

protected:
    TQCC_blockcipher128();
    // Raises "Cipher not initialized" unless keyed.
    void CheckInitialized() const;
    // Several independent blocks at once; algorithms with a faster batch
    // path override it (CTR and CBC decryption use it).
    virtual void EncryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks);
    virtual void DecryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks);
    // Whole CBC blocks chained through ChainVector (the tail rule stays with the callers);
    // algorithms with a chained core override them.
    virtual void EncryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks);
    virtual void DecryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks);

    std::uint8_t StartVector[16];
    std::uint8_t ChainVector[16];

private:
    void StreamTail(const std::uint8_t* in, std::uint8_t* out, std::size_t r);
};

}  // namespace qcc
