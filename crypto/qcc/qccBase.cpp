/*
 * Groundwork shared by the hashes and ciphers: Base64 conversion, keying from a passphrase, wiping
 * of state, and the chaining modes for ciphers with 16-byte blocks. A concrete cipher supplies the
 * key setup and the single-block ECB calls, and the modes build CBC, CFB, OFB and CTR on top of
 * them for data of any length. Init must come first; it fills StartVector, and Reset copies that
 * into ChainVector. The mode calls advance ChainVector, so successive calls continue one stream
 * until Reset or SetStartVector rewinds it.
 */
#include "crypto/qcc/qccBase.h"

#include <cstring>
#include <vector>

#include "crypto/core/qpprim_bytes.h"

namespace qcc {

namespace {

constexpr char kHashNotInitialized[] = "Hash not initialized";
constexpr char kInvalidKeySize[] = "Invalid key size";
constexpr char kNoDigestMemory[] = "Unable to allocate sufficient memory for hash digest";
constexpr char kCipherNotInitialized[] = "Cipher not initialized";

bool NoSelfTest() { return false; }

// out[i] = a[i] ^ b[i], eight bytes at a time; out may be a (or b).
inline void XorInto(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    // memcpy does the loads and stores because the pointers need not be aligned. Both words are
    // read before the store, which is what lets out be an input. For n = 20 this loop covers 16
    // bytes and the next one the last 4.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < n; ++i) out[i] = a[i] ^ b[i];
}

using qp::prim::bytes::Load64BE;
using qp::prim::bytes::Store64BE;

// Blocks handed to the batch operations at once.
constexpr std::size_t kBatch = 128;

// Placeholder metadata for the abstract bases. The hash size of -1 makes InitFromPassphrase refuse
// this entry.
const TQCC_hashinfo kHashBase{-1, "", -1, &NoSelfTest, nullptr};
const TQCC_cipherinfo kCipherBase{-1, "", -1, -1, &NoSelfTest};
const TQCC_cipherinfo kBlockCipherBase{-1, "", -1, -1, &NoSelfTest};
const TQCC_cipherinfo kBlockCipher128Base{-1, "", -1, 128, &NoSelfTest};

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit values; characters outside the alphabet (and '=') count as 0.
struct Base64Values {
    std::uint8_t v[256] = {};
    constexpr Base64Values() {
        // The bound of 64 keeps the literal's terminating NUL out of the table. 'B' stands at
        // index 1, so v['B'] becomes 1. The cast keeps the index from going negative where char is
        // signed.
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
    }
};
constexpr Base64Values kBase64Values;

}  // namespace

// The volatile writes keep the compiler from dropping the fill when the memory is about to be
// freed or go out of scope, as it may do with memset. A size of 0 touches nothing, so an empty
// vector's pointer is fine here.
void SecureFill(void* p, std::uint8_t value, std::size_t n) {
    volatile std::uint8_t* q = static_cast<volatile std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) q[i] = value;
}

void XorBytes(void* First, const void* Second, std::size_t Size) {
    auto* a = static_cast<std::uint8_t*>(First);
    const auto* b = static_cast<const std::uint8_t*>(Second);
    for (std::size_t i = 0; i < Size; ++i) a[i] ^= b[i];
}

// ---------------------------------------------------------------- Base64

std::size_t Base64EncodeBuffer(const void* Input, void* Output, std::size_t Size) {
    const auto* in = static_cast<const std::uint8_t*>(Input);
    auto* out = static_cast<char*>(Output);
    // Output needs 4 characters for every 3 input bytes or part of them. No terminator is written;
    // the return value is the length.
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= Size; i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indexes. "Man" is 0x4D616E,
        // giving 19, 22, 5, 46 and so "TWFu".
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = kBase64Alphabet[(v >> 6) & 63];
        out[o++] = kBase64Alphabet[v & 63];
    }
    std::size_t r = Size - i;
    // One byte left over fills 8 of the 12 bits in two characters, the rest being zero: "M" gives
    // 19, 16 and so "TQ==".
    if (r == 1) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (r == 2) {
        // Two bytes left over need three characters: "Ma" gives 19, 22, 4 and so "TWE=".
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = kBase64Alphabet[(v >> 6) & 63];
        out[o++] = '=';
    }
    return o;
}

std::string Base64EncodeText(const std::string& s) {
    // This is the exact encoded length, padding included, so no trimming is needed afterwards: 4
    // bytes give 4 * (6 / 3) = 8 characters.
    std::string result(4 * ((s.size() + 2) / 3), '\0');
    Base64EncodeBuffer(s.data(), result.data(), s.size());
    return result;
}

std::size_t Base64DecodeBuffer(const void* Input, void* Output, std::size_t Size) {
    const auto* in = static_cast<const std::uint8_t*>(Input);
    auto* out = static_cast<std::uint8_t*>(Output);
    std::size_t o = 0;
    // Every group is decoded, also after a padded one; 1-3 trailing characters are ignored.
    for (std::size_t g = 0; g + 4 <= Size; g += 4) {
        const std::uint8_t a = kBase64Values.v[in[g]];
        const std::uint8_t b = kBase64Values.v[in[g + 1]];
        const std::uint8_t c = kBase64Values.v[in[g + 2]];
        const std::uint8_t d = kBase64Values.v[in[g + 3]];
        // The cast drops bits above the low eight. For "TQ==" the values 19 and 16 give 76 | 1 =
        // 77, which is "M", and the padding test then ends the group after one byte.
        out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        if (in[g + 2] == '=') continue;
        out[o++] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
        if (in[g + 3] == '=') continue;
        out[o++] = static_cast<std::uint8_t>((c << 6) | d);
    }
    return o;
}

std::string Base64DecodeText(const std::string& s) {
    // Three bytes per group is the upper bound; the resize trims what padding left unused. "TQ=="
    // reserves 3 bytes and keeps 1.
    std::string result(3 * (s.size() / 4), '\0');
    result.resize(Base64DecodeBuffer(s.data(), result.data(), s.size()));
    return result;
}

// ---------------------------------------------------------------- TQCC_hash

TQCC_hashclass TQCC_hash::Class() { return &kHashBase; }

void TQCC_hash::UpdateFromString(const std::string& s) { Update(s.data(), s.size()); }

void TQCC_hash::CheckInitialized() const {
    if (!fInitialized) throw EQCC_hash(kHashNotInitialized);
}

// ---------------------------------------------------------------- TQCC_cipher

TQCC_cipherclass TQCC_cipher::Class() { return &kCipherBase; }

// Size counts bits and must be a nonzero multiple of 4 no larger than MaxKeySize. Old state is
// cleared before the check, so a refused size leaves the cipher uninitialized. The flag set here
// is what lets the later steps of a derived Init pass CheckInitialized.
void TQCC_cipher::Init(const void* /*Key*/, std::uint32_t Size, const void* /*InitVector*/) {
    if (fInitialized) ClearState();
    const std::uint32_t maxBits = static_cast<std::uint32_t>(MaxKeySize());
    if (Size == 0 || Size % 4 != 0 || Size > maxBits) throw EQCC_cipher(kInvalidKeySize);
    fInitialized = true;
}

// The digest of the passphrase becomes the key, so the same passphrase and hash type give the same
// key. No vector is passed, which makes a 128-bit block cipher derive its start vector from that
// key.
void TQCC_cipher::InitFromPassphrase(const std::string& Passphrase, TQCC_hashclass HashType) {
    if (fInitialized) ClearState();
    // Declared outside the try block so that the handler can still wipe it.
    std::vector<std::uint8_t> digest;
    try {
        if (!HashType || !HashType->Create || HashType->HashSize <= 0) throw EQCC_cipher(kNoDigestMemory);
        const int hashBits = HashType->HashSize;
        digest.assign(static_cast<std::size_t>(hashBits / 8), 0);
        {
            // The inner scope destroys the hash object before the cipher is keyed. HashSize is in
            // bits, so a 160-bit hash fills a 20-byte digest.
            std::unique_ptr<TQCC_hash> hash = HashType->Create();
            hash->Init();
            hash->UpdateFromString(Passphrase);
            hash->Final(digest.data());
        }
        // A digest longer than the cipher accepts is cut to its leading bytes: 512 bits against a
        // maximum of 256 uses the first 32 bytes.
        if (MaxKeySize() < hashBits)
            Init(digest.data(), static_cast<std::uint32_t>(MaxKeySize()), nullptr);
        else
            Init(digest.data(), static_cast<std::uint32_t>(hashBits), nullptr);
        SecureFill(digest.data(), 0xFF, digest.size());
    } catch (...) {
        // Whatever went wrong, including a key size refused by Init, leaves here as the same
        // exception and message, after the digest is wiped.
        SecureFill(digest.data(), 0xFF, digest.size());
        throw EQCC_cipher(kNoDigestMemory);
    }
}

void TQCC_cipher::ClearState() { fInitialized = false; }

std::string TQCC_cipher::EncryptText(const std::string& s) {
    std::string result(s.size(), '\0');
    Encrypt(s.data(), result.data(), s.size());
    return Base64EncodeText(result);
}

// Decrypts in place, so Decrypt has to accept the same buffer as input and output.
std::string TQCC_cipher::DecryptText(const std::string& s) {
    std::string result = Base64DecodeText(s);
    Decrypt(result.data(), result.data(), result.size());
    return result;
}

// ---------------------------------------------------------------- TQCC_blockcipher

TQCC_cipherclass TQCC_blockcipher::Class() { return &kBlockCipherBase; }

void TQCC_blockcipher::Encrypt(const void* Indata, void* Outdata, std::size_t Size) {
    switch (fCipherMode) {
        case cmCBC: EncryptCBC(Indata, Outdata, Size); break;
        case cmCFB8bit: EncryptCFB8bit(Indata, Outdata, Size); break;
        case cmCFBblock: EncryptCFBblock(Indata, Outdata, Size); break;
        case cmOFB: EncryptOFB(Indata, Outdata, Size); break;
        case cmCTR: EncryptCTR(Indata, Outdata, Size); break;
    }
}

void TQCC_blockcipher::Decrypt(const void* Indata, void* Outdata, std::size_t Size) {
    switch (fCipherMode) {
        case cmCBC: DecryptCBC(Indata, Outdata, Size); break;
        case cmCFB8bit: DecryptCFB8bit(Indata, Outdata, Size); break;
        case cmCFBblock: DecryptCFBblock(Indata, Outdata, Size); break;
        case cmOFB: DecryptOFB(Indata, Outdata, Size); break;
        case cmCTR: DecryptCTR(Indata, Outdata, Size); break;
    }
}

// Text goes through 8-bit CFB whatever fCipherMode says, so Decrypt reverses it only when that
// mode is selected. The call advances the chain; an object that is to decrypt its own text needs a
// Reset in between.
std::string TQCC_blockcipher::EncryptText(const std::string& s) {
    std::string result(s.size(), '\0');
    EncryptCFB8bit(s.data(), result.data(), s.size());
    return Base64EncodeText(result);
}

std::string TQCC_blockcipher::DecryptText(const std::string& s) {
    std::string result = Base64DecodeText(s);
    DecryptCFB8bit(result.data(), result.data(), result.size());
    return result;
}

// ---------------------------------------------------------------- TQCC_blockcipher128

TQCC_cipherclass TQCC_blockcipher128::Class() { return &kBlockCipher128Base; }

TQCC_blockcipher128::TQCC_blockcipher128() {
    // A new instance is burnt: both vectors hold 0xFF bytes.
    std::memset(StartVector, 0xFF, sizeof StartVector);
    std::memset(ChainVector, 0xFF, sizeof ChainVector);
}

TQCC_blockcipher128::~TQCC_blockcipher128() {
    // The derived part is already destroyed at this point, so only the vectors held here are
    // wiped. A derived class has to clear its own key material in its own destructor.
    if (fInitialized) TQCC_blockcipher128::ClearState();
}

void TQCC_blockcipher128::CheckInitialized() const {
    if (!fInitialized) throw EQCC_blockcipher(kCipherNotInitialized);
}

// The order matters: the base call checks the size and sets the flag, InitKey prepares the key,
// and only then can a block be encrypted for the default vector. A given InitVector must supply 16
// bytes.
void TQCC_blockcipher128::Init(const void* Key, std::uint32_t Size, const void* InitVector) {
    TQCC_cipher::Init(Key, Size, InitVector);
    InitKey(Key, Size);
    if (InitVector == nullptr) {
        // No IV: the IV is the encryption of the all-zero block.
        std::memset(StartVector, 0, sizeof StartVector);
        // Input and output are the same block, so every EncryptECB must work in place. The modes
        // below rely on this too.
        EncryptECB(StartVector, StartVector);
    } else {
        std::memcpy(StartVector, InitVector, sizeof StartVector);
    }
    Reset();
}

void TQCC_blockcipher128::ClearState() {
    SecureFill(StartVector, 0xFF, sizeof StartVector);
    SecureFill(ChainVector, 0xFF, sizeof ChainVector);
    TQCC_blockcipher::ClearState();
}

// Rewinds to the start vector. Decryption must begin from the same chain value as encryption did.
void TQCC_blockcipher128::Reset() {
    CheckInitialized();
    std::memcpy(ChainVector, StartVector, sizeof ChainVector);
}

void TQCC_blockcipher128::SetStartVector(const void* Value) {
    CheckInitialized();
    std::memcpy(StartVector, Value, sizeof StartVector);
    Reset();
}

// Returns the current chain value, not the start vector. Value needs room for 16 bytes.
void TQCC_blockcipher128::GetChainVector(void* Value) {
    CheckInitialized();
    std::memcpy(Value, ChainVector, sizeof ChainVector);
}

void TQCC_blockcipher128::IncrementCounter() {
    // The counter is big-endian: a byte that wraps to 0 carries into the one on its left, so an
    // ending of 00 FF becomes 01 00. After byte 0 the carry is lost, and a counter of all FF wraps
    // to zero.
    int i = 15;
    while (++ChainVector[i] == 0 && i > 0) --i;
}

void TQCC_blockcipher128::EncryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    // EncryptCTR passes one buffer as both input and output, so the batch form must work in place
    // as well.
    for (std::size_t b = 0; b < Blocks; ++b) EncryptECB(Indata + 16 * b, Outdata + 16 * b);
}

void TQCC_blockcipher128::DecryptECBBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    for (std::size_t b = 0; b < Blocks; ++b) DecryptECB(Indata + 16 * b, Outdata + 16 * b);
}

// Tail rule of CBC, CFB-block and OFB: CV := E(CV); output := input XOR CV.
void TQCC_blockcipher128::StreamTail(const std::uint8_t* in, std::uint8_t* out, std::size_t r) {
    // Returning early keeps the chain unchanged when the length is a multiple of 16. Otherwise
    // ChainVector ends up holding key stream rather than ciphertext, identically on both sides.
    // For 20 bytes the mode handles 16 and the last 4 come here.
    if (r == 0) return;
    EncryptECB(ChainVector, ChainVector);
    for (std::size_t i = 0; i < r; ++i) out[i] = in[i] ^ ChainVector[i];
}

void TQCC_blockcipher128::EncryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    // Each block needs the ciphertext before it, so encryption cannot be batched as decryption is.
    // ChainVector ends as the last ciphertext block, ready for the tail or the next call.
    for (std::size_t b = 0; b < Blocks; ++b, Indata += 16, Outdata += 16) {
        std::uint8_t t[16];
        XorInto(t, Indata, ChainVector, 16);
        EncryptECB(t, ChainVector);
        std::memcpy(Outdata, ChainVector, 16);
    }
}

void TQCC_blockcipher128::DecryptCBCBlocks(const std::uint8_t* Indata, std::uint8_t* Outdata, std::size_t Blocks) {
    std::uint8_t c[16 * kBatch];
    std::uint8_t p[16 * kBatch];
    while (Blocks > 0) {
        // Unlike encryption, the block decryptions are independent and can run in batches: 300
        // blocks go as 128, 128 and 44.
        const std::size_t k = Blocks < kBatch ? Blocks : kBatch;
        // Keep the ciphertext: the output may be the input.
        std::memcpy(c, Indata, 16 * k);
        DecryptECBBlocks(c, p, k);
        // The first block of a batch is combined with the chain value left by the previous batch,
        // and the later ones with the saved ciphertext one block earlier.
        XorInto(Outdata, p, ChainVector, 16);
        if (k > 1) XorInto(Outdata + 16, p + 16, c, 16 * (k - 1));
        std::memcpy(ChainVector, c + 16 * (k - 1), 16);
        Indata += 16 * k;
        Outdata += 16 * k;
        Blocks -= k;
    }
    // These bytes combined with the ciphertext would give the plaintext, so they are wiped.
    SecureFill(p, 0, sizeof p);
}

void TQCC_blockcipher128::EncryptCBC(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    const std::size_t n = Size / 16;
    if (n > 0) EncryptCBCBlocks(in, out, n);
    StreamTail(in + 16 * n, out + 16 * n, Size % 16);
}

void TQCC_blockcipher128::DecryptCBC(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    const std::size_t n = Size / 16;
    if (n > 0) DecryptCBCBlocks(in, out, n);
    StreamTail(in + 16 * n, out + 16 * n, Size % 16);
}

void TQCC_blockcipher128::EncryptCFB8bit(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    std::uint8_t k[16];
    // One block encryption is spent per byte and only its first byte is used. The chain then
    // shifts left by one and takes in the ciphertext byte, so any length works without a tail rule
    // and data may be split between calls at any byte.
    for (std::size_t i = 0; i < Size; ++i) {
        EncryptECB(ChainVector, k);
        const std::uint8_t c = in[i] ^ k[0];
        std::memmove(ChainVector, ChainVector + 1, 15);
        ChainVector[15] = c;
        out[i] = c;
    }
}

void TQCC_blockcipher128::DecryptCFB8bit(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    std::uint8_t k[16];
    for (std::size_t i = 0; i < Size; ++i) {
        // The ciphertext byte is saved first because out may be in, and the chain needs the
        // ciphertext rather than the plaintext.
        const std::uint8_t c = in[i];
        EncryptECB(ChainVector, k);
        std::memmove(ChainVector, ChainVector + 1, 15);
        ChainVector[15] = c;
        out[i] = c ^ k[0];
    }
}

void TQCC_blockcipher128::EncryptCFBblock(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    const std::size_t n = Size / 16;
    for (std::size_t b = 0; b < n; ++b, in += 16, out += 16) {
        EncryptECB(ChainVector, ChainVector);
        for (int i = 0; i < 16; ++i) {
            // The XOR turns the encrypted chain into the ciphertext block, which is both the
            // output and the next chain value.
            ChainVector[i] ^= in[i];
            out[i] = ChainVector[i];
        }
    }
    StreamTail(in, out, Size % 16);
}

void TQCC_blockcipher128::DecryptCFBblock(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    const std::size_t n = Size / 16;
    for (std::size_t b = 0; b < n; ++b, in += 16, out += 16) {
        // CFB decryption also uses the encrypt direction, since it has to rebuild the same key
        // stream.
        EncryptECB(ChainVector, ChainVector);
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t c = in[i];
            out[i] = c ^ ChainVector[i];
            ChainVector[i] = c;
        }
    }
    StreamTail(in, out, Size % 16);
}

void TQCC_blockcipher128::EncryptOFB(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    const std::size_t n = Size / 16;
    for (std::size_t b = 0; b < n; ++b, in += 16, out += 16) {
        // The chain is encrypted over and over without the data entering it, so encryption and
        // decryption are the same operation.
        EncryptECB(ChainVector, ChainVector);
        XorInto(out, in, ChainVector, 16);
    }
    StreamTail(in, out, Size % 16);
}

void TQCC_blockcipher128::DecryptOFB(const void* Indata, void* Outdata, std::size_t Size) {
    TQCC_blockcipher128::EncryptOFB(Indata, Outdata, Size);
}

void TQCC_blockcipher128::EncryptCTR(const void* Indata, void* Outdata, std::size_t Size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(Indata);
    auto* out = static_cast<std::uint8_t*>(Outdata);
    // Whole blocks and the tail alike take one counter value each.
    std::size_t blocks = (Size + 15) / 16;
    std::uint8_t ks[16 * kBatch];
    std::size_t left = Size;
    while (blocks > 0) {
        const std::size_t k = blocks < kBatch ? blocks : kBatch;
        // The counter as two big-endian halves; the carry runs through all 128 bits.
        std::uint64_t hi = Load64BE(ChainVector), lo = Load64BE(ChainVector + 8);
        for (std::size_t b = 0; b < k; ++b) {
            Store64BE(ks + 16 * b, hi);
            Store64BE(ks + 16 * b + 8, lo);
            // Raised after being stored, so the first block uses the current chain value itself.
            if (++lo == 0) ++hi;
        }
        // The chain is left at the next unused counter value. A partial block uses up a whole
        // value: 20 bytes advance it by 2, and the 12 spare key stream bytes are dropped.
        // Splitting data over several calls therefore matches a single call only if every piece
        // but the last is a multiple of 16 bytes.
        Store64BE(ChainVector, hi);
        Store64BE(ChainVector + 8, lo);
        EncryptECBBlocks(ks, ks, k);
        // Only the last batch can be short: with 20 bytes left and k = 2, 20 of the 32 key stream
        // bytes are used.
        const std::size_t bytes = left < 16 * k ? left : 16 * k;
        XorInto(out, in, ks, bytes);
        in += bytes;
        out += bytes;
        left -= bytes;
        blocks -= k;
    }
    // Key stream combined with the ciphertext gives back the plaintext, so it does not stay on the
    // stack.
    SecureFill(ks, 0, sizeof ks);
}

void TQCC_blockcipher128::DecryptCTR(const void* Indata, void* Outdata, std::size_t Size) {
    TQCC_blockcipher128::EncryptCTR(Indata, Outdata, Size);
}

}  // namespace qcc
