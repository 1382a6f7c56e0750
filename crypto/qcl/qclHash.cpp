/*
 * Computes message digests incrementally and derives key bytes from them. Init() allocates the
 * block buffer and resets the state, Feed() counts the bits and compresses full blocks, and
 * Complete() pads, leaves the digest in the state and releases the buffer; that order is required
 * for every message. The base class owns buffering, counting and padding, while the subclasses
 * supply initial values, compression and the length format. SHA-1 and the SHA-2 classes compress
 * through the shared core, whereas SHA-0 and Whirlpool-0 are implemented here. Buffers and states
 * are overwritten before they are given up.
 */
#include "crypto/qcl/qclHash.h"

#include <array>
#include <cstring>

#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_bytes.h"
#include "crypto/qcl/qclFormat.h"

namespace qcl {

QCL_DEFINE_ABSTRACT_CLASS(TQCLHash, TQCLObject)
QCL_DEFINE_ABSTRACT_CLASS(THashBaseMD4, TQCLHash)
QCL_DEFINE_CLASS(THash_SHA, THashBaseMD4)
QCL_DEFINE_CLASS(THash_SHA1, THash_SHA)
QCL_DEFINE_CLASS(THash_SHA256, THash_SHA)
QCL_DEFINE_CLASS(THash_SHA384, TQCLHash)
QCL_DEFINE_CLASS(THash_SHA512, THash_SHA384)
QCL_DEFINE_ABSTRACT_CLASS(THashBaseWhirlpool, TQCLHash)
QCL_DEFINE_CLASS(THash_Whirlpool, THashBaseWhirlpool)

namespace {

constexpr char kTooManyBits[] = "Hash function have to many bits processed";

using qp::prim::bytes::Load32BE;
using qp::prim::bytes::Load64BE;
using qp::prim::bytes::Rotl32;
using qp::prim::bytes::Store64BE;

// SHA-0: the SHA-1 round structure without the rotation in the message schedule.
void Sha0Compress(uint32_t* s, const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = Load32BE(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
  uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
  // The four spans of 20 rounds differ in mixing function and constant only: choice, parity,
  // majority, then parity again.
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
    else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
    else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
    else { f = b ^ c ^ d; k = 0xCA62C1D6; }
    const uint32_t t = Rotl32(a, 5) + f + e + k + w[i];
    e = d; d = c; c = Rotl32(b, 30); b = a; a = t;
  }
  s[0] += a; s[1] += b; s[2] += c; s[3] += d; s[4] += e;
  // The schedule is computed from the message, so it must not stay behind on the stack.
  qp::prim::SecureZero(w, sizeof w);
}

// ---- Whirlpool-0 tables, built once from the S-box and the diffusion row ----

constexpr uint8_t kWhirlpool0SBox[256] = {
    0x68, 0xd0, 0xeb, 0x2b, 0x48, 0x9d, 0x6a, 0xe4, 0xe3, 0xa3, 0x56, 0x81, 0x7d, 0xf1, 0x85, 0x9e,
    0x2c, 0x8e, 0x78, 0xca, 0x17, 0xa9, 0x61, 0xd5, 0x5d, 0x0b, 0x8c, 0x3c, 0x77, 0x51, 0x22, 0x42,
    0x3f, 0x54, 0x41, 0x80, 0xcc, 0x86, 0xb3, 0x18, 0x2e, 0x57, 0x06, 0x62, 0xf4, 0x36, 0xd1, 0x6b,
    0x1b, 0x65, 0x75, 0x10, 0xda, 0x49, 0x26, 0xf9, 0xcb, 0x66, 0xe7, 0xba, 0xae, 0x50, 0x52, 0xab,
    0x05, 0xf0, 0x0d, 0x73, 0x3b, 0x04, 0x20, 0xfe, 0xdd, 0xf5, 0xb4, 0x5f, 0x0a, 0xb5, 0xc0, 0xa0,
    0x71, 0xa5, 0x2d, 0x60, 0x72, 0x93, 0x39, 0x08, 0x83, 0x21, 0x5c, 0x87, 0xb1, 0xe0, 0x00, 0xc3,
    0x12, 0x91, 0x8a, 0x02, 0x1c, 0xe6, 0x45, 0xc2, 0xc4, 0xfd, 0xbf, 0x44, 0xa1, 0x4c, 0x33, 0xc5,
    0x84, 0x23, 0x7c, 0xb0, 0x25, 0x15, 0x35, 0x69, 0xff, 0x94, 0x4d, 0x70, 0xa2, 0xaf, 0xcd, 0xd6,
    0x6c, 0xb7, 0xf8, 0x09, 0xf3, 0x67, 0xa4, 0xea, 0xec, 0xb6, 0xd4, 0xd2, 0x14, 0x1e, 0xe1, 0x24,
    0x38, 0xc6, 0xdb, 0x4b, 0x7a, 0x3a, 0xde, 0x5e, 0xdf, 0x95, 0xfc, 0xaa, 0xd7, 0xce, 0x07, 0x0f,
    0x3d, 0x58, 0x9a, 0x98, 0x9c, 0xf2, 0xa7, 0x11, 0x7e, 0x8b, 0x43, 0x03, 0xe2, 0xdc, 0xe5, 0xb2,
    0x4e, 0xc7, 0x6d, 0xe9, 0x27, 0x40, 0xd8, 0x37, 0x92, 0x8f, 0x01, 0x1d, 0x53, 0x3e, 0x59, 0xc1,
    0x4f, 0x32, 0x16, 0xfa, 0x74, 0xfb, 0x63, 0x9f, 0x34, 0x1a, 0x2a, 0x5a, 0x8d, 0xc9, 0xcf, 0xf6,
    0x90, 0x28, 0x88, 0x9b, 0x31, 0x0e, 0xbd, 0x4a, 0xe8, 0x96, 0xa6, 0x0c, 0xc8, 0x79, 0xbc, 0xbe,
    0xef, 0x6e, 0x46, 0x97, 0x5b, 0xed, 0x19, 0xd9, 0xac, 0x99, 0xa8, 0x29, 0x64, 0x1f, 0xad, 0x55,
    0x13, 0xbb, 0xf7, 0x6f, 0xb9, 0x47, 0x2f, 0xee, 0xb8, 0x7b, 0x89, 0x30, 0xd3, 0x7f, 0x76, 0x82,
};

struct Whirlpool0Tables {
  uint64_t C[8][256];
  uint64_t RC[10];
  Whirlpool0Tables() {
    // Multiplies in GF(2^8) modulo 0x11D, adding by XOR. For mul(0x80, 3), r becomes 0x80, a
    // doubles to 0x100 and is reduced to 0x1D, and the result is 0x80 ^ 0x1D = 0x9D.
    auto mul = [](unsigned a, unsigned b) {
      unsigned r = 0;
      for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x100) a ^= 0x11D;
      }
      return r;
    };
    constexpr unsigned row[8] = {1, 1, 3, 1, 5, 8, 9, 5};
    for (int x = 0; x < 256; ++x) {
      uint64_t v = 0;
      // Joins substitution and diffusion in one 64-bit entry, with the product for row[0] in the
      // top byte.
      for (int j = 0; j < 8; ++j) v = (v << 8) | mul(kWhirlpool0SBox[x], row[j]);
      // Table k is table 0 rotated right by k bytes, one table for each byte position. k = 0 is
      // handled apart because a shift by 64 bits is undefined.
      for (int k = 0; k < 8; ++k) C[k][x] = k ? (v >> (8 * k)) | (v << (64 - 8 * k)) : v;
    }
    // The round constants are the S-box itself, read eight bytes per round, so round r uses
    // entries 8r to 8r + 7.
    for (int r = 0; r < 10; ++r) RC[r] = Load64BE(kWhirlpool0SBox + 8 * r);
  }
};

const Whirlpool0Tables& Whirlpool0() {
  // Built on the first call. The language guarantees a single construction even if several threads
  // arrive together.
  static const Whirlpool0Tables tables;
  return tables;
}

}  // namespace

// ---- TQCLHash ----------------------------------------------------------------------------------

TQCLHash::~TQCLHash() {
  // Covers an object destroyed between Init() and Complete(), when the buffer may still hold
  // message bytes. The subclasses wipe their own state in their destructors.
  if (FBuffer) OverwriteBuffer(FBuffer.get(), FBufferSize);
}

// Has to run before each message and may also be called midway to abandon one, in which case the
// old buffer is wiped before it is replaced. FPaddingByte is left alone.
void TQCLHash::Init() {
  FBufferFill = 0;
  FBufferSize = BlockLength();
  if (FBuffer) OverwriteBuffer(FBuffer.get(), FBufferSize);
  FBuffer.reset(new uint8_t[static_cast<size_t>(FBufferSize)]());
  std::memset(FBitCount, 0, sizeof FBitCount);
  ResetState();
}

// Adds to a 256-bit counter of eight 32-bit words, lowest first. With 0xFFFFFFF8 in word 0, one
// more byte makes the sum 0x100000000: word 0 becomes 0 and the carry goes to word 1.
void TQCLHash::CountBits(ptrdiff_t Size) {
  uint64_t add = static_cast<uint64_t>(Size) * 8;
  uint64_t carry = 0;
  // Check first, so a refused feed leaves the counter as it was.
  uint32_t next[8];
  for (int i = 0; i < 8; ++i) {
    const uint64_t sum = uint64_t(FBitCount[i]) + (add & 0xFFFFFFFFu) + carry;
    next[i] = uint32_t(sum);
    carry = sum >> 32;
    add >>= 32;
  }
  // A carry out of the last word means the counter would wrap, and that raises.
  if (carry) RaiseQCL("%s", kTooManyBits);
  std::memcpy(FBitCount, next, sizeof next);
}

// Default for classes that supply just CompressBlock(). The SHA classes override it to hand the
// whole run to their compression routine at once.
void TQCLHash::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  const size_t len = static_cast<size_t>(BlockLength());
  for (size_t i = 0; i < Count; ++i) CompressBlock(Blocks + i * len);
}

void TQCLHash::Feed(const void* Data, ptrdiff_t Size) {
  if (Size <= 0) return;
  if (!FBuffer) RaiseQCL("Hash must be initialized");
  // Counting comes before any copying, so a refused feed leaves the buffered data and state
  // untouched as well.
  CountBits(Size);
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  if (FBufferFill > 0) {
    const ptrdiff_t free = FBufferSize - FBufferFill;
    // The comparison is strict, so a buffer that becomes exactly full is compressed at once.
    // FBufferFill thus stays below the block size between calls, and PadWithLength() relies on
    // that for its padding byte.
    if (Size < free) {
      std::memcpy(FBuffer.get() + FBufferFill, p, static_cast<size_t>(Size));
      FBufferFill += static_cast<int>(Size);
      return;
    }
    std::memcpy(FBuffer.get() + FBufferFill, p, static_cast<size_t>(free));
    CompressBlock(FBuffer.get());
    // With 64-byte blocks, 60 bytes buffered and 10 fed, 4 complete the block and the other 6 are
    // buffered further down.
    p += free;
    Size -= free;
  }
  const size_t whole = static_cast<size_t>(Size) / static_cast<size_t>(FBufferSize);
  if (whole) {
    // Whole blocks are compressed straight from the caller's memory without passing through the
    // buffer.
    CompressBlocks(p, whole);
    p += whole * static_cast<size_t>(FBufferSize);
    Size -= static_cast<ptrdiff_t>(whole) * FBufferSize;
  }
  if (Size > 0) std::memcpy(FBuffer.get(), p, static_cast<size_t>(Size));
  FBufferFill = static_cast<int>(Size);
}

void TQCLHash::Complete() {
  // Padding still needs the buffer, so it must run before the release below. Afterwards Digest()
  // stays readable, but Feed() with data raises until the next Init().
  PadAndFinish();
  if (FBuffer) OverwriteBuffer(FBuffer.get(), FBufferSize);
  FBufferSize = 0;
  FBuffer.reset();
}

// Appends the padding byte, zeros and the bit count in the last L bytes of a block. L may be at
// most 32, the size of the counter.
void TQCLHash::PadWithLength(int L, bool BigEndian) {
  if (!FBuffer) RaiseQCL("Hash must be initialized");
  // Zero means "not set", so a padding byte of 0 cannot be chosen.
  if (FPaddingByte == 0) FPaddingByte = 0x80;
  uint8_t* buf = FBuffer.get();
  buf[FBufferFill++] = FPaddingByte;
  // If the count no longer fits, the block is closed with zeros and the count goes into another
  // one. With 64-byte blocks and L = 8, a last piece of 55 bytes still fits, while 56 bytes need
  // the extra block.
  if (FBufferFill > FBufferSize - L) {
    std::memset(buf + FBufferFill, 0, static_cast<size_t>(FBufferSize - FBufferFill));
    CompressBlock(buf);
    FBufferFill = 0;
  }
  std::memset(buf + FBufferFill, 0, static_cast<size_t>(FBufferSize - FBufferFill));
  uint8_t* len = buf + FBufferSize - L;
  for (int i = 0; i < L; ++i) {
    // Byte i of the count, least significant first.
    const uint8_t b = uint8_t(FBitCount[i / 4] >> (8 * (i % 4)));
    // A 3-byte message has 24 bits, so 0x18 lands in the last byte of the field for big-endian
    // hashes and in the first for little-endian ones.
    if (BigEndian) len[L - 1 - i] = b;
    else len[i] = b;
  }
  CompressBlock(buf);
  FBufferFill = 0;
}

std::string TQCLHash::DigestAsText(TQCLClass Format) const {
  return TQCLFormat::Encode(FormatOrCopy(Format), Digest(), DigestLength());
}

std::unique_ptr<TQCLHash> TQCLHash::New(TQCLClass Hash) {
  // The class test must precede the cast below. Null is refused as well; HashClassOrDefault() is
  // the function that replaces it.
  if (!Hash || !Hash->InheritsFrom(TQCLHash::Class()))
    RaiseQCL("%s is not a hash class", Hash ? Hash->Name : "nil");
  return std::unique_ptr<TQCLHash>(static_cast<TQCLHash*>(Hash->Create()));
}

// Creates a temporary object just to ask it. Neither length needs Init().
int TQCLHash::DigestLengthOf(TQCLClass Hash) { return New(Hash)->DigestLength(); }
int TQCLHash::BlockLengthOf(TQCLClass Hash) { return New(Hash)->BlockLength(); }

std::string TQCLHash::DigestOfBuffer(TQCLClass Hash, const void* Buffer, ptrdiff_t Size,
                                     TQCLClass Format) {
  std::unique_ptr<TQCLHash> h = New(Hash);
  h->Init();
  h->Feed(Buffer, Size);
  h->Complete();
  return h->DigestAsText(Format);
}

std::string TQCLHash::DigestString(TQCLClass Hash, std::string_view Text, TQCLClass Format) {
  return DigestOfBuffer(Hash, Text.data(), static_cast<ptrdiff_t>(Text.size()), Format);
}

// Builds the mask byte by byte: byte i is the XOR of all bytes of a digest over i, the mask so
// far, Index, the seed and the data. Every byte costs a full hash run that also reads the earlier
// mask bytes, so long masks become slow.
std::string TQCLHash::DeriveKeyBuffer(TQCLClass Hash, const void* Data, ptrdiff_t DataSize,
                                      const void* Seed, ptrdiff_t SeedSize, ptrdiff_t MaskSize,
                                      TQCLClass Format, uint32_t Index) {
  // An empty mask returns before the hash class is looked at, so a wrong class goes unnoticed
  // here.
  if (MaskSize <= 0) return TQCLFormat::Encode(FormatOrCopy(Format), nullptr, 0);
  std::string result(static_cast<size_t>(MaskSize), '\0');
  // Numbers are hashed as four big-endian bytes, which makes the result independent of the
  // machine. Changing this, or the order of the feeds, changes every derived key.
  auto be = [](uint32_t v, uint8_t out[4]) {
    out[0] = uint8_t(v >> 24); out[1] = uint8_t(v >> 16); out[2] = uint8_t(v >> 8); out[3] = uint8_t(v);
  };
  uint8_t word[4];
  {
    std::unique_ptr<TQCLHash> h = New(Hash);
    for (ptrdiff_t i = 0; i < MaskSize; ++i) {
      h->Init();
      be(static_cast<uint32_t>(i), word);
      h->Feed(word, 4);
      // Feeds only the i bytes already finished, which chains each byte to those before it; for i
      // = 0 Feed() returns at once.
      h->Feed(result.data(), i);
      be(Index, word);
      h->Feed(word, 4);
      // The lengths go in front of seed and data so that bytes cannot move between them: seed "ab"
      // with data "c" hashes differently from "a" with "bc".
      be(static_cast<uint32_t>(SeedSize), word);
      h->Feed(word, 4);
      h->Feed(Seed, SeedSize);
      be(static_cast<uint32_t>(DataSize), word);
      h->Feed(word, 4);
      h->Feed(Data, DataSize);
      h->Complete();
      uint8_t x = 0;
      const uint8_t* d = h->Digest();
      // Folding the digest to one byte works for any digest length.
      for (int k = 0; k < h->DigestLength(); ++k) x ^= d[k];
      result[static_cast<size_t>(i)] = char(x);
    }
  }
  std::string out = TQCLFormat::Encode(FormatOrCopy(Format), result);
  // The raw mask is wiped here; the encoded copy belongs to the caller.
  OverwriteString(result);
  return out;
}

std::string TQCLHash::DeriveKey(TQCLClass Hash, std::string_view Data, std::string_view Seed,
                                ptrdiff_t MaskSize, TQCLClass Format, uint32_t Index) {
  return DeriveKeyBuffer(Hash, Data.data(), static_cast<ptrdiff_t>(Data.size()), Seed.data(),
                         static_cast<ptrdiff_t>(Seed.size()), MaskSize, Format, Index);
}

TQCLClass HashClassOrDefault(TQCLClass Class) {
  if (Class) return Class;
  // Raises instead of returning null, so callers can use the result without a test.
  if (!DefaultHashSlot) RaiseQCL("No default hash are registered");
  return DefaultHashSlot;
}

// Null clears the default, after which HashClassOrDefault(nullptr) raises. A real class is
// registered first.
void MakeDefaultHashClass(TQCLClass Class) {
  if (Class) AddToClassRegistry(Class);
  DefaultHashSlot = Class;
}

TQCLClass HashClassByIdentity(uint32_t Identity) {
  return FindClassByIdentity(Identity, TQCLHash::Class());
}

// ---- MD4 family and SHA-0/1/256 ----------------------------------------------------------------

THashBaseMD4::~THashBaseMD4() { OverwriteBuffer(FState, sizeof FState); }

// Points into the live state, so it holds the digest only after Complete(), and a later Init() or
// the object's end invalidates it.
const uint8_t* THashBaseMD4::Digest() const { return reinterpret_cast<const uint8_t*>(FState); }

// Fills ten words, although SHA-0 and SHA-1 work with the first five. FState must have room for
// all ten.
void THashBaseMD4::ResetState() {
  static constexpr uint32_t kInit[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                         0xC3D2E1F0, 0x76543210, 0xFEDCBA98, 0x89ABCDEF,
                                         0x01234567, 0x3C2D1E0F};
  std::memcpy(FState, kInit, sizeof kInit);
}

void THashBaseMD4::PadAndFinish() {
  // The length field has 64 bits, which are words 0 and 1 of the counter. Anything in the higher
  // words would be lost, so it raises.
  for (int i = 2; i < 8; ++i)
    if (FBitCount[i]) RaiseQCL("%s", kTooManyBits);
  PadWithLength(8, false);
}

// Calls the bulk version, which here does not loop back. A subclass that restored the base
// CompressBlocks() without its own CompressBlock() would recurse endlessly.
void THash_SHA::CompressBlock(const uint8_t* Block) { CompressBlocks(Block, 1); }

void THash_SHA::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  // Tests for the exact class: THash_SHA itself runs SHA-0, and a subclass that does not override
  // this method runs SHA-1.
  if (ClassType() == THash_SHA::Class()) {
    for (size_t i = 0; i < Count; ++i) Sha0Compress(FState, Blocks + 64 * i);
  } else {
    qp::prim::Sha1Ctx::Compress(FState, Blocks, Count);
  }
}

void THash_SHA::PadAndFinish() {
  for (int i = 2; i < 8; ++i)
    if (FBitCount[i]) RaiseQCL("%s", kTooManyBits);
  PadWithLength(8, true);
  // Digest() exposes the words as bytes, so they are swapped in place into the order SHA
  // prescribes. The state is no longer a valid chaining value afterwards.
  ByteSwap32Array(FState, FState, 10);
}

void THash_SHA256::ResetState() {
  static constexpr uint32_t kInit[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                        0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
  // SHA-256 sets eight words of the inherited state; clearing first leaves nothing of an earlier
  // message in the rest.
  std::memset(FState, 0, sizeof FState);
  std::memcpy(FState, kInit, sizeof kInit);
}

void THash_SHA256::CompressBlock(const uint8_t* Block) { CompressBlocks(Block, 1); }

void THash_SHA256::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  qp::prim::Sha256Ctx::Compress(FState, Blocks, Count);
}

// ---- SHA-384/512 -------------------------------------------------------------------------------

THash_SHA384::~THash_SHA384() { OverwriteBuffer(FState, sizeof FState); }

const uint8_t* THash_SHA384::Digest() const { return reinterpret_cast<const uint8_t*>(FState); }

void THash_SHA384::ResetState() {
  static constexpr uint64_t kInit[8] = {
      0xCBBB9D5DC1059ED8ULL, 0x629A292A367CD507ULL, 0x9159015A3070DD17ULL, 0x152FECD8F70E5939ULL,
      0x67332667FFC00B31ULL, 0x8EB44A8768581511ULL, 0xDB0C2E0D64F98FA7ULL, 0x47B5481DBEFA4FA4ULL};
  std::memcpy(FState, kInit, sizeof kInit);
}

// SHA-512 shares compression, padding and state with SHA-384; the starting values are set here.
void THash_SHA512::ResetState() {
  static constexpr uint64_t kInit[8] = {
      0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL,
      0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL, 0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};
  std::memcpy(FState, kInit, sizeof kInit);
}

void THash_SHA384::CompressBlock(const uint8_t* Block) { CompressBlocks(Block, 1); }

void THash_SHA384::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  qp::prim::Sha512Ctx::Compress(FState, Blocks, Count);
}

void THash_SHA384::PadAndFinish() {
  // SHA-384 and SHA-512 use a 16-byte length field, so the limit check of the 64-bit hashes does
  // not apply.
  PadWithLength(16, true);
  ByteSwap64Array(FState, FState, 8);
}

// ---- Whirlpool ---------------------------------------------------------------------------------

THashBaseWhirlpool::~THashBaseWhirlpool() { OverwriteBuffer(FState, sizeof FState); }

const uint8_t* THashBaseWhirlpool::Digest() const { return FState; }

// Runs a ten-round block cipher keyed with the current state over the block and folds the result
// back in. FTable and FRoundConstants are set by ResetState(), so Init() must have run.
void THashBaseWhirlpool::CompressBlock(const uint8_t* Block) {
  const uint64_t(*C)[256] = FTable;
  uint64_t K[8], S[8], M[8], L[8];
  for (int i = 0; i < 8; ++i) {
    K[i] = Load64BE(FState + 8 * i);
    M[i] = Load64BE(Block + 8 * i);
    S[i] = M[i] ^ K[i];
  }
  // One round of substitution, shift and diffusion by table lookup. Byte k of each output word
  // comes from the input word k places earlier, modulo 8: for i = 0, C[1] reads a[7].
  auto rho = [C](const uint64_t* a, uint64_t* out) {
    for (int i = 0; i < 8; ++i) {
      out[i] = C[0][a[i] >> 56] ^ C[1][(a[(i + 7) & 7] >> 48) & 0xFF] ^
               C[2][(a[(i + 6) & 7] >> 40) & 0xFF] ^ C[3][(a[(i + 5) & 7] >> 32) & 0xFF] ^
               C[4][(a[(i + 4) & 7] >> 24) & 0xFF] ^ C[5][(a[(i + 3) & 7] >> 16) & 0xFF] ^
               C[6][(a[(i + 2) & 7] >> 8) & 0xFF] ^ C[7][a[(i + 1) & 7] & 0xFF];
    }
  };
  for (int r = 0; r < 10; ++r) {
    // The key advances first because the data round below already uses the new key. Only its first
    // word receives the round constant.
    rho(K, L);
    L[0] ^= FRoundConstants[r];
    std::memcpy(K, L, sizeof K);
    rho(S, L);
    for (int i = 0; i < 8; ++i) S[i] = L[i] ^ K[i];
  }
  // XORs the old state, the cipher output and the message block together. FState must stay
  // untouched until here, since the old value is read again.
  for (int i = 0; i < 8; ++i) Store64BE(FState + 8 * i, Load64BE(FState + 8 * i) ^ S[i] ^ M[i]);
  qp::prim::SecureZero(K, sizeof K);
  qp::prim::SecureZero(S, sizeof S);
  qp::prim::SecureZero(M, sizeof M);
  qp::prim::SecureZero(L, sizeof L);
}

// Whirlpool's length field is 32 bytes and takes the whole 256-bit counter.
void THashBaseWhirlpool::PadAndFinish() { PadWithLength(32, true); }

void THash_Whirlpool::ResetState() {
  std::memset(FState, 0, sizeof FState);
  // Both pointers refer to the shared static tables, which outlive the object and are not owned by
  // it.
  FTable = Whirlpool0().C;
  FRoundConstants = Whirlpool0().RC;
}

}  // namespace qcl
