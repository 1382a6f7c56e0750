// qpprim: the hot primitives shared by the archive engine and the cipher libraries.
//
// CRC-32, SHA-1, SHA-224/256, SHA-384/512, HMAC-SHA1, PBKDF2-HMAC-SHA1 and AES, each written
// once here with a portable implementation and, on x86-64, CPU-instruction paths chosen at
// run time: PCLMULQDQ / VPCLMULQDQ folding for CRC-32, AES-NI / VAES (eight blocks in flight)
// for AES, SHA-NI for SHA-1 and SHA-256, BMI2 for SHA-512. No -march flag is needed. All paths
// give identical bytes, and every structure below is independent of the path that filled it,
// so state built on one path can be continued on another.
//
// No dependency on the rest of the project, no exceptions, no allocation. Not thread-safe per
// object; distinct objects may be used from distinct threads freely.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::prim {

// ---------------------------------------------------------------------------------------------
// CRC-32 (reflected polynomial 0xEDB88320, as used by zip, gzip, PNG, ...)

// zlib convention: start with 0, feed any number of pieces, the return value is the CRC.
// Crc32Update(0, "123456789", 9) == 0xCBF43926.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t len);

// The shift register as engines keep it: start with 0xFFFFFFFF, invert at the end.
// Crc32Raw(r, p, n) == ~Crc32Update(~r, p, n).
uint32_t Crc32Raw(uint32_t reg, const void* data, size_t len);

// The 256-entry byte table (reg = table[(reg ^ b) & 0xFF] ^ (reg >> 8)) for callers that
// update a byte at a time in an inner loop.
const uint32_t* Crc32Table();

// The CRC of A followed by B from the CRCs of A and of B (zlib convention) and B's length:
// blocks checked on separate threads are joined without reading them again.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lenB);

// CRC-16 (reflected polynomial 0xA001, as used by LHA, ARC and ARJ headers): the register
// goes in and comes out as it is, no inversion. Crc16Update(0, "123456789", 9) == 0xBB3D.
uint16_t Crc16Update(uint16_t reg, const void* data, size_t len);

// ---------------------------------------------------------------------------------------------
// SHA family. Streaming contexts: a new context is ready (as after Init), Update any number of
// times, Final; Final wipes what was hashed and leaves the context ready for the next message
// of the same variant. Compress is the bare block function for wrappers that keep their own
// buffering: it absorbs nblocks full blocks into state (no padding).

struct Sha1Ctx {
  static constexpr size_t kBlockSize = 64;
  static constexpr size_t kDigestSize = 20;
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint64_t total = 0;  // bytes fed so far
  uint8_t buf[64] = {};
  size_t buflen = 0;

  void Init();
  void Update(const void* data, size_t len);
  void Final(uint8_t out[20]);
  static void Compress(uint32_t state[5], const uint8_t* blocks, size_t nblocks);
};

// SHA-256, or SHA-224 after Init224(); Final writes DigestSize() bytes (32 or 28).
struct Sha256Ctx {
  static constexpr size_t kBlockSize = 64;
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint64_t total = 0;
  uint8_t buf[64] = {};
  size_t buflen = 0;
  size_t digestSize = 32;

  void Init();
  void Init224();
  size_t DigestSize() const { return digestSize; }
  void Update(const void* data, size_t len);
  void Final(uint8_t* out);
  static void Compress(uint32_t state[8], const uint8_t* blocks, size_t nblocks);
};

// SHA-512, or SHA-384 after Init384(); Final writes DigestSize() bytes (64 or 48).
struct Sha512Ctx {
  static constexpr size_t kBlockSize = 128;
  uint64_t state[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                       0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                       0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  uint64_t total = 0;  // bytes fed so far (messages below 2^64 bytes)
  uint8_t buf[128] = {};
  size_t buflen = 0;
  size_t digestSize = 64;

  void Init();
  void Init384();
  size_t DigestSize() const { return digestSize; }
  void Update(const void* data, size_t len);
  void Final(uint8_t* out);
  static void Compress(uint64_t state[8], const uint8_t* blocks, size_t nblocks);
};

// One-shot helpers.
void Sha1(const void* data, size_t len, uint8_t out[20]);
void Sha256(const void* data, size_t len, uint8_t out[32]);
void Sha512(const void* data, size_t len, uint8_t out[64]);

// HMAC-SHA1 (RFC 2104). Init keeps the keyed inner/outer states, so Reset() starts a new
// message under the same key without rehashing the key. The destructor wipes the key states.
class HmacSha1 {
 public:
  static constexpr size_t kDigestSize = 20;
  HmacSha1() = default;
  HmacSha1(const void* key, size_t keylen) { Init(key, keylen); }
  ~HmacSha1();
  HmacSha1(const HmacSha1&) = default;
  HmacSha1& operator=(const HmacSha1&) = default;

  void Init(const void* key, size_t keylen);
  void Reset();  // new message, same key
  void Update(const void* data, size_t len);
  void Final(uint8_t out[20]);  // then Reset() or Init() before the next message

 private:
  uint32_t inner_[5] = {};  // state after absorbing key ^ ipad
  uint32_t outer_[5] = {};  // state after absorbing key ^ opad
  Sha1Ctx ctx_ = {};
};

// PBKDF2 (RFC 8018) with HMAC-SHA1 as PRF; writes outlen bytes. iterations < 1 counts as 1.
void Pbkdf2HmacSha1(const void* pw, size_t pwlen, const void* salt, size_t saltlen,
                    uint32_t iterations, uint8_t* out, size_t outlen);

// ---------------------------------------------------------------------------------------------
// AES (FIPS-197): 128/192/256-bit keys, 16-byte blocks.
// An AesKey is either an encryption or a decryption schedule, according to the call that set
// it. The layout (round keys as bytes, decryption keys in "equivalent inverse cipher" form) is
// the same for both paths. A key whose set call failed, or a value-initialized one (AesKey k{}),
// turns every block into zeros rather than passing data through. AesKey stays a trivial type so
// owners may clear it with memset; SecureZero it when done.

struct AesKey {
  alignas(16) uint8_t rk[15 * 16];
  int rounds;  // 10, 12 or 14; 0 if not set
};

// bits: 128, 192 or 256. Returns false (and leaves key.rounds == 0) for any other size.
bool AesSetEncryptKey(AesKey& key, const uint8_t* userKey, int bits);
bool AesSetDecryptKey(AesKey& key, const uint8_t* userKey, int bits);

// One block; in and out may be the same buffer. Any alignment.
void AesEncryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]);
void AesDecryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]);

// ECB over nblocks consecutive blocks (pipelined on AES-NI); in == out allowed.
void AesEncryptBlocks(const AesKey& key, const uint8_t* in, uint8_t* out, size_t nblocks);
void AesDecryptBlocks(const AesKey& key, const uint8_t* in, uint8_t* out, size_t nblocks);

// CBC over nblocks whole blocks (no padding): encryption with an encryption key, decryption
// with a decryption key. iv holds the chaining value: the IV before the first call, the last
// cipher block after each call, so consecutive calls continue one chain. in == out allowed.
// Encryption is one dependency chain (kept in registers on AES-NI); decryption runs its
// independent blocks through the pipelined ECB path. An unset key gives zero blocks.
void AesCbcEncrypt(const AesKey& key, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t nblocks);
void AesCbcDecrypt(const AesKey& key, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t nblocks);

// Counter mode with a 16-byte little-endian counter that starts at 1 (the first keystream
// block is AES(01 00 .. 00)), the form WinZip AES uses. Encryption and decryption are the
// same operation. Calls of any length continue the keystream where the last call stopped.
struct AesCtrLe {
  AesKey key;
  alignas(16) uint8_t counter[16] = {1};  // the counter value of the next keystream block
  uint8_t stream[16] = {};                // keystream of the last block
  size_t used = 16;                       // bytes of stream already consumed (16 = none left)

  bool Init(const uint8_t* userKey, int bits);  // false for a bad key size
  void Crypt(const uint8_t* in, uint8_t* out, size_t len);  // in == out allowed
  void Wipe();  // forgets key, counter and keystream (back to the unset state)
};

// ---------------------------------------------------------------------------------------------
// 6-bit group coding: three bytes become four characters of a 64-character alphabet, most
// significant bits first (Base64 of RFC 2045/4648, uuencode, xxencode, and any alphabet a
// text file brings along). One object per alphabet holds the encoding pairs and the decoding
// tables (12 KB), so build it once and keep it.

class Radix64 {
 public:
  // Alphabet: 64 characters, index = value; when a character occurs twice the first wins.
  explicit Radix64(const char* alphabet);

  // A further character that decodes as value (uuencode's space for 0); existing ones stay.
  void Alias(char c, unsigned value);
  char Char(unsigned value) const { return enc_[value & 63]; }
  // The value of a character, or -1 when it is not in the alphabet.
  int Value(char c) const;
  // Characters of the alphabet in order (64, not terminated).
  const char* Alphabet() const { return enc_; }

  // groups whole 3-byte groups of in into 4 x groups characters.
  void EncodeGroups(const uint8_t* in, size_t groups, char* out) const;
  // A last group of n (1 or 2) bytes, taken as zero-filled to three, into 4 characters.
  void EncodeTail(const uint8_t* in, size_t n, char* out) const;
  // Decodes up to groups whole 4-character groups into 3 bytes each; stops before the first
  // group holding a character outside the alphabet. Returns the groups decoded.
  size_t DecodeGroups(const char* in, size_t groups, uint8_t* out) const;

  // The three alphabets of the standard text encodings, built once.
  static const Radix64& Base64();  // A-Z a-z 0-9 + /
  static const Radix64& UU();      // value v is the character 32 + v, but 0 is the grave accent
  static const Radix64& XX();      // + - 0-9 A-Z a-z

 private:
  char enc_[64];
  uint16_t pairs_[4096];  // the two characters of each 12-bit value, first in the low byte
  uint32_t dec_[4][256];  // values shifted into place; kBad marks a character outside
  static constexpr uint32_t kBad = 0x80000000u;
};

// ---------------------------------------------------------------------------------------------
// Utilities

// Overwrites n bytes with zeros in a way the compiler may not drop.
void SecureZero(void* p, size_t n);

// What the CPU offers (and what the library will use unless narrowed below).
bool HasPclmul();
bool HasAesNi();
bool HasShaNi();

// Test hook: which of the CPU's instructions the library may use. kNone forces the portable
// path everywhere; k128 allows the 128-bit ones (PCLMULQDQ, AES-NI, SHA-NI) but not the
// 512-bit forms (VPCLMULQDQ, VAES); kAll (the default) uses whatever the CPU has.
// Not meant for production code; it only ever narrows what the CPU offers.
enum class Acceleration { kNone, k128, kAll };
void SetAcceleration(Acceleration level);
Acceleration GetAcceleration();
// Shorthand: false = kNone, true = kAll.
void SetAccelerationEnabled(bool enabled);
bool AccelerationEnabled();  // level != kNone

}  // namespace qp::prim
