/*
 * Provides a family of message digests and checksums behind the common THash interface, chosen at
 * run time through class records. A block digest forwards to a TBlockCore, which does the
 * arithmetic and exposes its chaining memory; checksums keep a single value instead. THash runs
 * Reset, Update and Finish on top, mixes a TMAC password into the chaining memory, and reuses the
 * digest as key stream or scrambler for buffers. The registry at the end lists the classes with
 * display names and groups.
 */
#include "sfx/HashOld.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccDigestCore.h"
#include "crypto/qcc/qccMD5.h"
#include "sfx/SnefruSBoxes.h"
#include "crypto/qcc/qccRipemd160.h"
#include "crypto/qcc/qccRipemdLines.h"
#include "crypto/qcc/qccSHA1.h"
#include "crypto/qcl/qclHash.h"
#include "engine/io/Streams.h"

namespace qp::sfx {

// The fraction digits of pi as 32-bit words (HAVAL's constants), computed at first use.
constexpr size_t kPiFractionWords = 136;
// HAVAL sets the count of 136: eight words start the chaining value and passes two to five take 32
// each, 8 + 4 * 32. The last index read is therefore 135.
const uint32_t* PiFractionWords();

// ---- block cores -------------------------------------------------------------------------------

struct TBlockCore {
  // TBlockHash deletes its core through a pointer to this base, so the destructor must be virtual.
  virtual ~TBlockCore() = default;
  virtual void Init() = 0;
  virtual void Update(const void* Data, size_t Size) = 0;
  // Writes the digest and starts a new message.
  virtual void Final(uint8_t* Digest) = 0;
  // A live view of the chaining memory, not a copy: THash::Reset XORs the password digest into it
  // and BeginAction scrambles it in place. It has to stay valid while the core exists.
  virtual std::span<uint8_t> State() = 0;
};

namespace {

using namespace qp::prim::bytes;

// MD4 (RFC 1320): three rounds of sixteen steps over the little-endian block words.
void Md4Compress(uint32_t* h, const uint8_t* p, size_t blocks) {
  // Message word order of the second round, then of the third; the first takes the words as they
  // come.
  static constexpr uint8_t kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr uint8_t kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  static constexpr uint8_t kShift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
  for (; blocks; --blocks, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32LE(p + 4 * i);
    uint32_t v[4] = {h[0], h[1], h[2], h[3]};
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 16; ++i) {
        // The words stay in place and the roles rotate instead. Step 0 updates v[0] from v[1],
        // v[2] and v[3]; step 1 updates v[3] from v[0], v[1] and v[2]. Adding 16 and more keeps
        // the index from going negative.
        uint32_t& a = v[(16 - i) % 4];
        const uint32_t b = v[(17 - i) % 4], c = v[(18 - i) % 4], d = v[(19 - i) % 4];
        uint32_t f;
        int k;
        if (round == 0) {
          f = (b & c) | (~b & d);
          k = i;
        } else if (round == 1) {
          // The bitwise majority of b, c and d, with the round constant added in.
          f = ((b & c) | (b & d) | (c & d)) + 0x5A827999u;
          k = kOrder2[i];
        } else {
          f = (b ^ c ^ d) + 0x6ED9EBA1u;
          k = kOrder3[i];
        }
        a = RotateLeft32(a + f + x[k], kShift[round][i % 4]);
      }
    }
    // Adding the old chaining value makes the step one-way; without it the compression could be
    // run backwards.
    for (int i = 0; i < 4; ++i) h[i] += v[i];
  }
}

constexpr uint32_t kMd4Start[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
constexpr qcc::detail::TDigest32::Shape kMd4Shape{&Md4Compress, kMd4Start, 4, false};

class TMd4Digest : public qcc::detail::TDigest32 {
 public:
  TMd4Digest() : TDigest32(kMd4Shape) {}
};

// The digests of the shared 32-bit family, with their chaining words opened to the wrapper.
template <class Digest>
struct TDigest32Core : TBlockCore, Digest {
  // The constructor starts a message, so a new core accepts data without a separate Init.
  TDigest32Core() { Digest::Init(); }
  void Init() override { Digest::Init(); }
  void Update(const void* Data, size_t Size) override { Digest::Update(Data, Size); }
  void Final(uint8_t* Out) override {
    Digest::Final(Out);
    // Final promises a fresh message afterwards. THash::ProcessBuffer depends on it when it calls
    // Update right after Finish.
    Digest::Init();
  }
  std::span<uint8_t> State() override {
    return {reinterpret_cast<uint8_t*>(this->ChainState), static_cast<size_t>(this->fShape.Words) * 4};
  }
};

// SHA as first published, from the cipher library.
struct TSha0Core : TBlockCore, qcl::THash_SHA {
  // The base class is named in full because Init of this struct overrides TBlockCore's and hides
  // the library's.
  TSha0Core() { qcl::THash_SHA::Init(); }
  void Init() override { qcl::THash_SHA::Init(); }
  void Update(const void* Data, size_t Size) override { Feed(Data, static_cast<ptrdiff_t>(Size)); }
  void Final(uint8_t* Out) override {
    Complete();
    // The digest is copied out before Init starts the next message and resets the library's state.
    std::memcpy(Out, Digest(), 20);
    qcl::THash_SHA::Init();
  }
  // Five chaining words of four bytes are exposed, as many as the digest has.
  std::span<uint8_t> State() override { return {reinterpret_cast<uint8_t*>(FState), 20}; }
};

// ---- RIPEMD-128, -256 and -320 (the lines, orders and rotations of RIPEMD-160) ----------------

uint32_t RipemdF(int Round, uint32_t x, uint32_t y, uint32_t z) {
  using namespace qcc::ripemd;
  // The library's functions take the round as a template argument, so the run-time number is
  // mapped here. The right line counts backwards: in round 1 of four, the left line uses F<1> and
  // the right one F<2>.
  switch (Round) {
    case 0: return F<0>(x, y, z);
    case 1: return F<1>(x, y, z);
    case 2: return F<2>(x, y, z);
    case 3: return F<3>(x, y, z);
    default: return F<4>(x, y, z);
  }
}

void LoadWords(const uint8_t* Block, uint32_t* x) {
  for (int i = 0; i < 16; ++i) x[i] = Load32LE(Block + 4 * i);
}

// One round of the four-word lines: the left one with the functions in order, the right one
// in reverse order with its own constants.
void RipemdRound4(uint32_t* l, uint32_t* r, const uint32_t* x, int Round) {
  using namespace qcc::ripemd;
  // The four-round variants need their own right-hand constants because their last round adds
  // zero, whereas in RIPEMD-160 the zero belongs to the fifth round.
  static constexpr uint32_t kKR4[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};
  for (int i = 0; i < 16; ++i) {
    // The order and rotation tables run through the rounds in one piece, so round 2, step 5 reads
    // entry 37.
    const int j = 16 * Round + i;
    uint32_t t = RotateLeft32(l[0] + RipemdF(Round, l[1], l[2], l[3]) + x[kRL[j]] + kKL[Round], kSL[j]);
    // The line shifts by one word per step. The assignments run in this order so that each word is
    // read before it is overwritten; t already holds the result that depends on the old l[0].
    l[0] = l[3], l[3] = l[2], l[2] = l[1], l[1] = t;
    t = RotateLeft32(r[0] + RipemdF(3 - Round, r[1], r[2], r[3]) + x[kRR[j]] + kKR4[Round], kSR[j]);
    r[0] = r[3], r[3] = r[2], r[2] = r[1], r[1] = t;
  }
}

// One round of the five-word lines, as RIPEMD-160 runs them.
void RipemdRound5(uint32_t* l, uint32_t* r, const uint32_t* x, int Round) {
  using namespace qcc::ripemd;
  for (int i = 0; i < 16; ++i) {
    const int j = 16 * Round + i;
    uint32_t t = RotateLeft32(l[0] + RipemdF(Round, l[1], l[2], l[3]) + x[kRL[j]] + kKL[Round], kSL[j]) + l[4];
    // Unlike the four-word line, the third word is turned by 10 bits on its way, and the old l[4]
    // was already added into t.
    l[0] = l[4], l[4] = l[3], l[3] = RotateLeft32(l[2], 10), l[2] = l[1], l[1] = t;
    t = RotateLeft32(r[0] + RipemdF(4 - Round, r[1], r[2], r[3]) + x[kRR[j]] + kKR[Round], kSR[j]) + r[4];
    r[0] = r[4], r[4] = r[3], r[3] = RotateLeft32(r[2], 10), r[2] = r[1], r[1] = t;
  }
}

void Ripemd128Compress(uint32_t* h, const uint8_t* Block) {
  uint32_t x[16], l[4] = {h[0], h[1], h[2], h[3]}, r[4] = {h[0], h[1], h[2], h[3]};
  LoadWords(Block, x);
  for (int round = 0; round < 4; ++round) RipemdRound4(l, r, x, round);
  // Left and right lines are added crosswise, each sum taking a different chaining word. t waits
  // until the end because h[0] is still needed for h[3].
  const uint32_t t = h[1] + l[2] + r[3];
  h[1] = h[2] + l[3] + r[0];
  h[2] = h[3] + l[0] + r[1];
  h[3] = h[0] + l[1] + r[2];
  h[0] = t;
}

// The wide variants keep both lines and exchange one word between them after each round.
void Ripemd256Compress(uint32_t* h, const uint8_t* Block) {
  uint32_t x[16], l[4] = {h[0], h[1], h[2], h[3]}, r[4] = {h[4], h[5], h[6], h[7]};
  LoadWords(Block, x);
  for (int round = 0; round < 4; ++round) {
    RipemdRound4(l, r, x, round);
    // Sixteen steps shift a four-word line exactly four times round, so the registers are back at
    // their own index and round 0 exchanges word 0, round 1 word 1, and so on.
    std::swap(l[round], r[round]);
  }
  // Each line is added to its own half. This gives a longer digest than RIPEMD-128, and the
  // exchanges above are what ties the halves together.
  for (int i = 0; i < 4; ++i) h[i] += l[i], h[4 + i] += r[i];
}

void Ripemd320Compress(uint32_t* h, const uint8_t* Block) {
  // The registers A, B, C, D, E are exchanged in turn; the arrays shift one word a step, so
  // after each round of 16 steps the register sits at this position.
  static constexpr int kSwap[5] = {1, 3, 0, 2, 4};
  uint32_t x[16], l[5] = {h[0], h[1], h[2], h[3], h[4]}, r[5] = {h[5], h[6], h[7], h[8], h[9]};
  LoadWords(Block, x);
  for (int round = 0; round < 5; ++round) {
    RipemdRound5(l, r, x, round);
    // Sixteen steps move a register on by 16 mod 5 = 1 place. The first register thus sits at 1
    // after one round, the second at (1 + 32) mod 5 = 3 after two, and the third at (2 + 48) mod 5
    // = 0 after three.
    std::swap(l[kSwap[round]], r[kSwap[round]]);
  }
  for (int i = 0; i < 5; ++i) h[i] += l[i], h[5 + i] += r[i];
}

// The class library's 64-byte frame with ten chaining words, little-endian padding.
struct TRipemdCore : TBlockCore, qcl::THashBaseMD4 {
  TRipemdCore(int Words, void (*Compress)(uint32_t*, const uint8_t*)) : FWords(Words), FCompress(Compress) {
    // Runs in the body, once FWords is set, because ResetState branches on it.
    qcl::THashBaseMD4::Init();
  }
  int DigestLength() const override { return FWords * 4; }
  void Init() override { qcl::THashBaseMD4::Init(); }
  void Update(const void* Data, size_t Size) override { Feed(Data, static_cast<ptrdiff_t>(Size)); }
  void Final(uint8_t* Out) override {
    Complete();
    // FWords decides how much of the library's digest is copied: 16, 32 or 40 bytes for the
    // variants built here.
    std::memcpy(Out, Digest(), static_cast<size_t>(FWords) * 4);
    qcl::THashBaseMD4::Init();
  }
  std::span<uint8_t> State() override { return {reinterpret_cast<uint8_t*>(FState), static_cast<size_t>(FWords) * 4}; }

 protected:
  void CompressBlock(const uint8_t* Block) override { FCompress(FState, Block); }
  void ResetState() override {
    // The base fills in its own starting words first; the eight-word variant then replaces the
    // right half. In the other order the base could overwrite the replacement.
    qcl::THashBaseMD4::ResetState();
    if (FWords == 8) {  // the right line of RIPEMD-256 starts from the second set of words
      static constexpr uint32_t kRight[4] = {0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
      std::memcpy(FState + 4, kRight, sizeof kRight);
    }
  }

 private:
  int FWords;
  void (*FCompress)(uint32_t*, const uint8_t*);
};

template <int Words, void (*Compress)(uint32_t*, const uint8_t*)>
struct TRipemdCoreOf : TRipemdCore {
  // Binding the word count and the function as template arguments gives a type with a default
  // constructor, which Make needs.
  TRipemdCoreOf() : TRipemdCore(Words, Compress) {}
};

// ---- HAVAL -------------------------------------------------------------------------------------

// A digest in the class library's block frame (buffering and the bit count); block size,
// compression and padding are each digest's own.
struct TFrameCore : TBlockCore, qcl::TQCLHash {
  void Init() override { qcl::TQCLHash::Init(); }
  void Update(const void* Data, size_t Size) override { Feed(Data, static_cast<ptrdiff_t>(Size)); }
  void Final(uint8_t* Out) override {
    // Complete pads and leaves the result in Digest(), so the copy must come between it and Init.
    Complete();
    std::memcpy(Out, Digest(), static_cast<size_t>(DigestLength()));
    qcl::TQCLHash::Init();
  }
};

// Digests of 16 and 20 bytes get three passes, 24 and 28 get four, and 32 gets five.
int HavalDefaultPasses(size_t Bytes) { return Bytes <= 20 ? 3 : Bytes <= 28 ? 4 : 5; }

// The Boolean functions of the five passes in their algebraic normal form.
uint32_t HavalF(int Pass, const uint32_t* x) {
  // x holds seven register values already permuted for the pass, x[0] to x[6]. Passes beyond the
  // fourth share the default branch, which is the fifth function.
  switch (Pass) {
    case 0: return (x[1] & x[4]) ^ (x[2] & x[5]) ^ (x[3] & x[6]) ^ (x[0] & x[1]) ^ x[0];
    case 1:
      return (x[1] & x[2] & x[3]) ^ (x[2] & x[4] & x[5]) ^ (x[1] & x[2]) ^ (x[1] & x[4]) ^ (x[2] & x[6]) ^
             (x[3] & x[5]) ^ (x[4] & x[5]) ^ (x[0] & x[2]) ^ x[0];
    case 2: return (x[1] & x[2] & x[3]) ^ (x[1] & x[4]) ^ (x[2] & x[5]) ^ (x[3] & x[6]) ^ (x[0] & x[3]) ^ x[0];
    case 3:
      return (x[1] & x[2] & x[3]) ^ (x[2] & x[4] & x[5]) ^ (x[3] & x[4] & x[6]) ^ (x[1] & x[4]) ^ (x[2] & x[6]) ^
             (x[3] & x[4]) ^ (x[3] & x[5]) ^ (x[3] & x[6]) ^ (x[4] & x[5]) ^ (x[4] & x[6]) ^ (x[0] & x[4]) ^ x[0];
    default:
      return (x[1] & x[4]) ^ (x[2] & x[5]) ^ (x[3] & x[6]) ^ (x[0] & x[1] & x[2] & x[3]) ^ (x[0] & x[5]) ^ x[0];
  }
}

struct THavalCore : TFrameCore {
  explicit THavalCore(size_t Bytes) : FBytes(Bytes), FPasses(HavalDefaultPasses(Bytes)) { Init(); }
  const uint8_t* Digest() const override { return FOut; }
  int DigestLength() const override { return static_cast<int>(FBytes); }
  int BlockLength() const override { return 128; }
  // The whole 32 bytes are exposed even for shorter digests, since all eight words chain from
  // block to block.
  std::span<uint8_t> State() override { return {reinterpret_cast<uint8_t*>(FState), sizeof FState}; }
  // A count outside 3 to 5 selects the default for the digest size. The message is not restarted
  // here; THash_Haval256::SetPasses calls Reset for that.
  void SetPasses(int Passes) { FPasses = Passes >= 3 && Passes <= 5 ? Passes : HavalDefaultPasses(FBytes); }

  size_t FBytes;
  int FPasses;
  uint32_t FState[8] = {};
  uint8_t FOut[32] = {};

 protected:
  // The first eight fraction words of pi are the starting value; the round constants continue from
  // word 8.
  void ResetState() override { std::memcpy(FState, PiFractionWords(), sizeof FState); }
  void CompressBlock(const uint8_t* Block) override;
  void PadAndFinish() override;

 private:
  void Fold();
};

void THavalCore::CompressBlock(const uint8_t* Block) {
  // phi of each pass count: which register feeds each argument x6 ... x0 of the function.
  static constexpr uint8_t kPhi3[3][7] = {{1, 0, 3, 5, 6, 2, 4}, {4, 2, 1, 0, 5, 3, 6}, {6, 1, 2, 3, 4, 5, 0}};
  static constexpr uint8_t kPhi4[4][7] = {
      {2, 6, 1, 4, 5, 3, 0}, {3, 5, 2, 0, 1, 6, 4}, {1, 4, 3, 6, 0, 2, 5}, {6, 4, 0, 5, 2, 1, 3}};
  static constexpr uint8_t kPhi5[5][7] = {{3, 4, 1, 0, 5, 2, 6}, {6, 2, 1, 0, 3, 4, 5}, {2, 6, 0, 4, 3, 1, 5},
                                          {1, 5, 3, 2, 0, 4, 6}, {2, 5, 0, 6, 4, 3, 1}};
  static constexpr uint8_t kOrder[4][32] = {
      {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8, 30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
      {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
      {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3, 22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
      {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10, 5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15}};
  // The permutation depends on the total number of passes, not just on the current one, so
  // changing FPasses changes the very first step as well.
  const uint8_t(*phi)[7] = FPasses == 3 ? kPhi3 : FPasses == 4 ? kPhi4 : kPhi5;
  const uint32_t* pi = PiFractionWords();
  uint32_t w[32], t[8];
  for (int i = 0; i < 32; ++i) w[i] = Load32LE(Block + 4 * i);
  std::memcpy(t, FState, sizeof t);
  for (int pass = 0; pass < FPasses; ++pass) {
    for (int j = 0; j < 32; ++j) {
      uint32_t reg[7], arg[7];
      // The window slides down instead of moving the words. In step 0 reg[0] is t[0] and t[7] is
      // replaced; in step 1 reg[0] is t[7] and t[6] is replaced. The mask wraps negative indices.
      for (int k = 0; k < 7; ++k) reg[k] = t[(k - j) & 7];
      // The tables list the arguments from x6 down to x0, so they are stored in reverse.
      for (int k = 0; k < 7; ++k) arg[6 - k] = reg[phi[pass][k]];
      const uint32_t f = HavalF(pass, arg);
      uint32_t& r = t[(7 - j) & 7];
      // The first pass takes the message words in order and adds no constant. The second starts at
      // pi[8] and the fifth ends at pi[8 + 96 + 31], the last word computed.
      r = RotateRight32(f, 7) + RotateRight32(r, 11) + w[pass ? kOrder[pass - 1][j] : j] +
          (pass ? pi[8 + 32 * (pass - 1) + j] : 0);
    }
  }
  for (int i = 0; i < 8; ++i) FState[i] += t[i];
}

// The length field holds the bit count modulo 2^64.
void THavalCore::PadAndFinish() {
  uint8_t* buf = FBuffer.get();
  // HAVAL counts bits from the low end of a byte, so the single 1 bit after the message is 01 and
  // not 80 hex.
  buf[FBufferFill++] = 0x01;
  // Bytes 118 to 127 are reserved for parameters and length. With 117 bytes left over the marker
  // brings the fill to 118 and they still fit; with 118 a further block is needed.
  if (FBufferFill > 118) {
    std::memset(buf + FBufferFill, 0, static_cast<size_t>(128 - FBufferFill));
    CompressBlock(buf);
    FBufferFill = 0;
  }
  std::memset(buf + FBufferFill, 0, static_cast<size_t>(128 - FBufferFill));
  // Version 1, the pass count and the digest length in bits.
  const unsigned bits = static_cast<unsigned>(FBytes) * 8;
  // For 256 bits and five passes this gives 5 * 8 + 1 = 29 hex, and the next byte is 256 / 4 = 40
  // hex. Since both values are hashed, digests of different size or pass count differ from the
  // start of the folding.
  buf[118] = static_cast<uint8_t>(((bits & 3) << 6) | (FPasses << 3) | 1);
  buf[119] = static_cast<uint8_t>(bits >> 2);
  Store32LE(buf + 120, FBitCount[0]);
  Store32LE(buf + 124, FBitCount[1]);
  CompressBlock(buf);
  FBufferFill = 0;
  // Folding works on the final chaining words, so it must follow the last block and precede the
  // output, which takes just the first FBytes / 4 words.
  Fold();
  for (size_t i = 0; i < FBytes / 4; ++i) Store32LE(FOut + 4 * i, FState[i]);
}

// The shorter digests add parts of the words they drop to the words they keep.
void THavalCore::Fold() {
  uint32_t* s = FState;
  // Keeps a field of the given width at the given position: m(v, 6, 19) leaves bits 19 to 24 where
  // they are.
  auto m = [](uint32_t v, unsigned bits, unsigned shift) { return v & (((1u << bits) - 1) << shift); };
  // A 32-byte digest matches no case and keeps its eight words as they are.
  switch (FBytes) {
    case 16:
      // Each kept word receives one byte from each of the four dropped words; the rotation brings
      // the fields to the positions the addition needs.
      s[0] += RotateRight32((s[7] & 0x000000FF) | (s[6] & 0xFF000000) | (s[5] & 0x00FF0000) | (s[4] & 0x0000FF00), 8);
      s[1] += RotateRight32((s[7] & 0x0000FF00) | (s[6] & 0x000000FF) | (s[5] & 0xFF000000) | (s[4] & 0x00FF0000), 16);
      s[2] += RotateRight32((s[7] & 0x00FF0000) | (s[6] & 0x0000FF00) | (s[5] & 0x000000FF) | (s[4] & 0xFF000000), 24);
      s[3] += (s[7] & 0xFF000000) | (s[6] & 0x00FF0000) | (s[5] & 0x0000FF00) | (s[4] & 0x000000FF);
      break;
    case 20:
      // The 96 dropped bits are dealt out in pieces of six and seven: 19 bits to each of the first
      // four words and 20 to the fifth.
      s[0] += RotateRight32(m(s[7], 6, 0) | m(s[6], 7, 25) | m(s[5], 6, 19), 19);
      s[1] += RotateRight32(m(s[7], 6, 6) | m(s[6], 6, 0) | m(s[5], 7, 25), 25);
      s[2] += m(s[7], 7, 12) | m(s[6], 6, 6) | m(s[5], 6, 0);
      s[3] += (m(s[7], 6, 19) | m(s[6], 7, 12) | m(s[5], 6, 6)) >> 6;
      s[4] += (m(s[7], 7, 25) | m(s[6], 6, 19) | m(s[5], 7, 12)) >> 12;
      break;
    case 24:
      // Two dropped words, 64 bits, are spread over six as 11, 10, 11, 11, 10 and 11 bits.
      s[0] += RotateRight32(m(s[7], 5, 0) | m(s[6], 6, 26), 26);
      s[1] += m(s[7], 5, 5) | m(s[6], 5, 0);
      s[2] += (m(s[7], 6, 10) | m(s[6], 5, 5)) >> 5;
      s[3] += (m(s[7], 5, 16) | m(s[6], 6, 10)) >> 10;
      s[4] += (m(s[7], 5, 21) | m(s[6], 5, 16)) >> 16;
      s[5] += (m(s[7], 6, 26) | m(s[6], 5, 21)) >> 21;
      break;
    case 28:
      // The last word alone is cut into fields of 5, 5, 4, 5, 4, 5 and 4 bits, 32 together.
      s[0] += (s[7] >> 27) & 0x1F;
      s[1] += (s[7] >> 22) & 0x1F;
      s[2] += (s[7] >> 18) & 0x0F;
      s[3] += (s[7] >> 13) & 0x1F;
      s[4] += (s[7] >> 9) & 0x0F;
      s[5] += (s[7] >> 4) & 0x1F;
      s[6] += s[7] & 0x0F;
      break;
  }
}

// ---- Tiger -------------------------------------------------------------------------------------

using TTigerTables = std::array<std::array<uint64_t, 256>, 4>;

// The tables come in as a parameter because TigerTables runs this function while it is still
// building them; fetching them here would re-enter that static's initialisation.
void TigerCompress(uint64_t* State, const uint8_t* Block, int Passes, const TTigerTables& T) {
  uint64_t x[8];
  // Tiger reads its words little-endian. The copy works for unaligned blocks, and big-endian
  // machines swap the bytes afterwards.
  for (int i = 0; i < 8; ++i) std::memcpy(&x[i], Block + 8 * i, 8);
  if constexpr (std::endian::native == std::endian::big)
    for (uint64_t& v : x) v = __builtin_bswap64(v);
  auto round = [&T](uint64_t& a, uint64_t& b, uint64_t& c, uint64_t w, uint64_t mul) {
    c ^= w;
    // The even bytes of c pick the entries subtracted from a, the odd ones those added to b, with
    // the tables in reverse order for b.
    a -= T[0][c & 0xFF] ^ T[1][(c >> 16) & 0xFF] ^ T[2][(c >> 32) & 0xFF] ^ T[3][(c >> 48) & 0xFF];
    b += T[3][(c >> 8) & 0xFF] ^ T[2][(c >> 24) & 0xFF] ^ T[1][(c >> 40) & 0xFF] ^ T[0][c >> 56];
    b *= mul;
  };
  uint64_t a = State[0], b = State[1], c = State[2];
  for (int pass = 0; pass < Passes; ++pass) {
    // The key schedule rewrites x in place between passes, so the first pass sees the message
    // words unchanged and later ones see a mixture. The steps build on each other and cannot be
    // reordered.
    if (pass) {
      x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ull;
      x[1] ^= x[0];
      x[2] += x[1];
      x[3] -= x[2] ^ (~x[1] << 19);
      x[4] ^= x[3];
      x[5] += x[4];
      x[6] -= x[5] ^ (~x[4] >> 23);
      x[7] ^= x[6];
      x[0] += x[7];
      x[1] -= x[0] ^ (~x[7] << 19);
      x[2] ^= x[1];
      x[3] += x[2];
      x[4] -= x[3] ^ (~x[2] >> 23);
      x[5] ^= x[4];
      x[6] += x[5];
      x[7] -= x[6] ^ 0x0123456789ABCDEFull;
    }
    // The multipliers are 5, 7 and then 9, which also serves any pass beyond the third.
    const uint64_t mul = pass == 0 ? 5 : pass == 1 ? 7 : 9;
    round(a, b, c, x[0], mul);
    round(b, c, a, x[1], mul);
    round(c, a, b, x[2], mul);
    round(a, b, c, x[3], mul);
    round(b, c, a, x[4], mul);
    round(c, a, b, x[5], mul);
    round(a, b, c, x[6], mul);
    round(b, c, a, x[7], mul);
    // Eight rounds are not a multiple of three, so the registers are renamed here to line up for
    // the next pass.
    const uint64_t t = a;
    a = c, c = b, b = t;
  }
  // The old state comes back in by three different operations, XOR, subtraction and addition;
  // State[1] is the new b minus the old value, in that order.
  State[0] ^= a;
  State[1] = b - State[1];
  State[2] += c;
}

// These words start a message and also seed the state that generates the S-boxes.
constexpr uint64_t kTigerStart[3] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0xF096A5B4C3B2E187ull};

// Tiger's S-boxes from their published generation: the identity in every byte column, then
// five sweeps of byte swaps steered by the state of Tiger itself, run over a fixed text with
// the tables as they stand.
const TTigerTables& TigerTables() {
  // Built at the first call and kept. Initialising a function-local static is thread-safe, so
  // simultaneous first calls build the tables once.
  static const TTigerTables tables = [] {
    TTigerTables t;
    for (auto& box : t)
      for (unsigned i = 0; i < 256; ++i) box[i] = 0x0101010101010101ull * i;
    static const char kText[] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    // The text has 64 characters plus the terminating zero, so it fills exactly one Tiger block
    // and the zero is not hashed.
    static_assert(sizeof kText == 65);
    uint64_t state[3] = {kTigerStart[0], kTigerStart[1], kTigerStart[2]};
    auto byteOf = [](uint64_t v, int col) { return static_cast<unsigned>(v >> (8 * col)) & 0xFF; };
    // Starting at 2 makes the very first increment reach 3, so the state is compressed before any
    // of it is used. After that a compression follows every three tables.
    int abc = 2;
    for (int sweep = 0; sweep < 5; ++sweep)
      for (unsigned i = 0; i < 256; ++i)
        for (auto& box : t) {
          if (++abc == 3) {
            abc = 0;
            TigerCompress(state, reinterpret_cast<const uint8_t*>(kText), 3, t);
          }
          for (int col = 0; col < 8; ++col) {
            // One byte of the current state word picks the partner row for each column. Just that
            // column of rows i and j is exchanged, so every column remains a permutation of 0 to
            // 255; i equal to j changes nothing.
            const unsigned j = byteOf(state[abc], col);
            const uint64_t mask = 0xFFull << (8 * col);
            const uint64_t vi = box[i] & mask, vj = box[j] & mask;
            box[i] = (box[i] & ~mask) | vj;
            box[j] = (box[j] & ~mask) | vi;
          }
        }
    return t;
  }();
  return tables;
}

struct TTigerCore : TFrameCore {
  TTigerCore() { Init(); }
  const uint8_t* Digest() const override { return FOut; }
  int DigestLength() const override { return 24; }
  int BlockLength() const override { return 64; }
  std::span<uint8_t> State() override { return {reinterpret_cast<uint8_t*>(FState), sizeof FState}; }
  // Counts from 3 to 32 are taken and others become 3. The new count applies from the next block,
  // so THash_Tiger::SetPasses restarts the message.
  void SetPasses(int Passes) { FPasses = Passes >= 3 && Passes <= 32 ? Passes : 3; }

  int FPasses = 3;
  uint64_t FState[3] = {};
  uint8_t FOut[24] = {};

 protected:
  void ResetState() override {
    std::memcpy(FState, kTigerStart, sizeof FState);
    // Tiger marks the message end with 01 hex, so the frame's padding byte is set along with the
    // starting words.
    SetPaddingByte(0x01);
  }
  void CompressBlock(const uint8_t* Block) override { TigerCompress(FState, Block, FPasses, TigerTables()); }
  void PadAndFinish() override {
    // Pads with an eight-byte bit count and compresses what is left; the state is final only after
    // this, so the output words are taken next.
    PadWithLength(8, false);
    for (int i = 0; i < 3; ++i) Store64LE(FOut + 8 * i, FState[i]);
  }
};

// ---- Sapphire II -------------------------------------------------------------------------------

// The stream cipher's state, started without a key; every message byte is enciphered into it,
// and the digest is the cipher's output after 256 more bytes.
struct TSapphireCore : TBlockCore {
  // FBytes sets just the length of the output; the cipher itself runs alike for all sizes.
  explicit TSapphireCore(size_t Bytes) : FBytes(Bytes) { Init(); }
  ~TSapphireCore() override { WipeBytes(FCards, sizeof FCards); }
  void Init() override {
    // These five are positions in the card table. Together with the reversed deck below they form
    // the fixed start that replaces a key.
    FRotor = 1, FRatchet = 3, FAvalanche = 5, FLastPlain = 7, FLastCipher = 11;
    for (int i = 0; i < 256; ++i) FCards[i] = static_cast<uint8_t>(255 - i);
  }
  void Update(const void* Data, size_t Size) override {
    const auto* p = static_cast<const uint8_t*>(Data);
    // Data is taken byte by byte without a block buffer, so there is nothing to pad and the split
    // into calls does not matter.
    for (size_t i = 0; i < Size; ++i) Encrypt(p[i]);
  }
  void Final(uint8_t* Out) override {
    // Feeding 255 down to 0 stirs the last message bytes through the table before output is drawn.
    // The digest is then what the cipher makes of zero bytes, for example 16 of them for a 128-bit
    // digest.
    for (int i = 255; i >= 0; --i) Encrypt(static_cast<uint8_t>(i));
    for (size_t i = 0; i < FBytes; ++i) Out[i] = Encrypt(0);
    Init();
  }
  // Just the cards are exposed; the five position bytes stay out of the view.
  std::span<uint8_t> State() override { return {FCards, sizeof FCards}; }

 private:
  uint8_t Encrypt(uint8_t b) {
    uint8_t* c = FCards;
    // The rotor is read first and then stepped on; as a byte it wraps from 255 to 0, and the
    // ratchet sum wraps the same way.
    FRatchet = static_cast<uint8_t>(FRatchet + c[FRotor++]);
    // Four cards move round in a cycle, with swap holding the one overwritten first. The order of
    // the lines matters because each source is overwritten by the next.
    const uint8_t swap = c[FLastCipher];
    c[FLastCipher] = c[FRatchet];
    c[FRatchet] = c[FLastPlain];
    c[FLastPlain] = c[FRotor];
    c[FRotor] = swap;
    FAvalanche = static_cast<uint8_t>(FAvalanche + c[swap]);
    // The right side still reads the previous cipher byte. Both last bytes are renewed here, so
    // the next step depends on this plain byte and its result.
    FLastCipher = b ^ c[(c[FRatchet] + c[FRotor]) & 0xFF] ^ c[c[(c[FLastPlain] + c[FLastCipher] + c[FAvalanche]) & 0xFF]];
    FLastPlain = b;
    return FLastCipher;
  }

  size_t FBytes;
  uint8_t FCards[256];
  uint8_t FRotor, FRatchet, FAvalanche, FLastPlain, FLastCipher;
};

// ---- Square ------------------------------------------------------------------------------------

// Square's field: GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1.
uint8_t SquareMul(uint8_t a, uint8_t b) {
  unsigned r = 0, x = a;
  for (; b; b >>= 1, x <<= 1) {
    // x is reduced whenever a doubling reached bit 8, and 1F5 hex is the polynomial. Multiplying
    // 02 by 80 doubles 02 seven times to 100, which becomes F5.
    if (x & 0x100) x ^= 0x1F5;
    if (b & 1) r ^= x;
  }
  return static_cast<uint8_t>(r);
}

// gamma: the inverse in the field (x^254, 0 for 0), then the affine map (a row of the matrix
// per output bit, and the constant B1 hex).
const std::array<uint8_t, 256>& SquareSBox() {
  static const std::array<uint8_t, 256> box = [] {
    static constexpr uint8_t kRows[8] = {0x01, 0x03, 0x05, 0x0F, 0x1F, 0x3D, 0x7B, 0xD6};
    std::array<uint8_t, 256> s{};
    for (unsigned x = 0; x < 256; ++x) {
      uint8_t inv = 1, square = static_cast<uint8_t>(x);
      // Square and multiply: 254 has seven 1 bits, so inv collects x^2 * x^4 * ... * x^128. For x
      // = 0 the product becomes 0, which needs no special case.
      for (unsigned e = 254; e; e >>= 1, square = SquareMul(square, square))
        if (e & 1) inv = SquareMul(inv, square);
      uint8_t y = 0xB1;
      // Output bit n is the parity of the inverse masked with row n. For x = 0 only the constant
      // is left, B1; for x = 1 the rows contribute 7F, and B1 XOR 7F gives CE.
      for (int bit = 0; bit < 8; ++bit) y ^= static_cast<uint8_t>((std::popcount(static_cast<unsigned>(kRows[bit] & inv)) & 1) << bit);
      s[x] = y;
    }
    return s;
  }();
  return box;
}

// theta: each row times 2 + x + x^2 + 3x^3 modulo x^4 + 1.
void SquareTheta(const uint8_t* In, uint8_t* Out) {
  // Rows are four consecutive bytes and do not mix with each other. The row 1, 0, 0, 0 becomes 2,
  // 1, 1, 3. Out must not be In, as later bytes still read the earlier ones.
  for (int i = 0; i < 16; i += 4)
    for (int j = 0; j < 4; ++j)
      Out[i + j] = SquareMul(2, In[i + j]) ^ In[i + ((j + 3) & 3)] ^ In[i + ((j + 2) & 3)] ^
                   SquareMul(3, In[i + ((j + 1) & 3)]);
}

}  // namespace

// The cipher as first published: theta^-1, the key k0, then eight rounds of theta, gamma, pi
// (transposition) and the round key. theta is linear, so theta^-1 folds into the keys: the
// state starts as the block XOR theta(k0) and each round but the last adds theta(k_t).
void SquareEncrypt(const uint8_t* Key, const uint8_t* In, uint8_t* Out) {
  const std::array<uint8_t, 256>& s = SquareSBox();
  uint8_t k[16], tk[16], a[16], b[16];
  std::memcpy(k, Key, 16);
  // k keeps the plain round key for the schedule, while tk is its image under theta, used for all
  // but the last key addition.
  SquareTheta(k, tk);
  for (int i = 0; i < 16; ++i) a[i] = In[i] ^ tk[i];
  for (int round = 1; round <= 8; ++round) {
    // The key schedule: row 0 takes row 3 turned left by a byte and the constant x^(t-1).
    const uint8_t turned[4] = {k[13], k[14], k[15], k[12]};
    // The turned bytes were taken from the old row 3 beforehand, since that row changes further
    // down.
    for (int j = 0; j < 4; ++j) k[j] ^= turned[j];
    // Eight rounds use 01 to 80 hex, so the shift never leaves the byte and needs no reduction in
    // the field.
    k[0] ^= static_cast<uint8_t>(1u << (round - 1));
    // Row by row in ascending order: each row takes in the one above it with its new value.
    for (int i = 4; i < 16; ++i) k[i] ^= k[i - 4];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) b[4 * i + j] = s[a[4 * j + i]];
    if (round < 8) {
      SquareTheta(b, a);
      SquareTheta(k, tk);
      for (int i = 0; i < 16; ++i) a[i] ^= tk[i];
    } else {
      // The last round has no theta, so the plain key is added instead of its image.
      for (int i = 0; i < 16; ++i) Out[i] = b[i] ^ k[i];
    }
  }
  // The round keys derive from the chaining value, which may carry a password digest, so they are
  // cleared from the stack.
  WipeBytes(k, sizeof k);
  WipeBytes(tk, sizeof tk);
}

namespace {

// The chaining value keys the cipher, the block is enciphered and added back to the result
// (the Matyas-Meyer-Oseas step); padding 80 hex and the bit count little-endian.
struct TSquareCore : TFrameCore {
  TSquareCore() { Init(); }
  // The chaining value is kept as bytes and is itself the digest, so no separate output buffer is
  // filled.
  const uint8_t* Digest() const override { return FChain; }
  int DigestLength() const override { return 16; }
  int BlockLength() const override { return 16; }
  std::span<uint8_t> State() override { return {FChain, sizeof FChain}; }

  uint8_t FChain[16] = {};

 protected:
  void ResetState() override {
    static constexpr uint32_t kStart[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    // MD4's starting words, stored little-endian, so the first bytes are 01 23 45 67.
    for (int i = 0; i < 4; ++i) Store32LE(FChain + 4 * i, kStart[i]);
  }
  void CompressBlock(const uint8_t* Block) override {
    // The cipher text goes to a buffer of its own, because the XOR below still needs the block and
    // the chaining value is the key.
    uint8_t e[16];
    SquareEncrypt(FChain, Block, e);
    for (int i = 0; i < 16; ++i) FChain[i] = e[i] ^ Block[i];
  }
  void PadAndFinish() override { PadWithLength(8, false); }
};

// Snefru-256, 8 passes: the 512-bit block is the 256-bit chaining value followed by 32 bytes of
// message, both as big-endian words. The last partial block is filled with zeros and one more
// block carries the message length in bits in its last 64 bits.
struct TSnefruCore : TFrameCore {
  TSnefruCore() { Init(); }
  const uint8_t* Digest() const override { return FOut; }
  int DigestLength() const override { return 32; }
  int BlockLength() const override { return 32; }
  std::span<uint8_t> State() override { return {reinterpret_cast<uint8_t*>(FChain), sizeof FChain}; }

  uint32_t FChain[8] = {};
  uint8_t FOut[32] = {};

 protected:
  // Snefru starts from zero, so the message alone determines the chaining value unless a password
  // is mixed in.
  void ResetState() override { std::memset(FChain, 0, sizeof FChain); }
  void CompressBlock(const uint8_t* Block) override {
    uint32_t in[16];
    // A copy is made because Encipher writes FChain while still reading its input.
    std::memcpy(in, FChain, sizeof FChain);
    for (int i = 0; i < 8; ++i) in[8 + i] = Load32BE(Block + 4 * i);
    Encipher(in);
  }
  void PadAndFinish() override {
    uint8_t* buf = FBuffer.get();
    // Zero filling adds no marker, so a message that ends on a block boundary gets no extra block
    // here. The length block below tells such messages apart.
    if (FBufferFill > 0) {
      std::memset(buf + FBufferFill, 0, static_cast<size_t>(32 - FBufferFill));
      CompressBlock(buf);
    }
    uint32_t in[16] = {};
    std::memcpy(in, FChain, sizeof FChain);
    // The high half of the bit count comes first. A three-byte message makes one zero-filled block
    // and then a length block whose last word is 24.
    in[14] = FBitCount[1];
    in[15] = FBitCount[0];
    Encipher(in);
    for (int i = 0; i < 8; ++i) Store32BE(FOut + 4 * i, FChain[i]);
  }

 private:
  // The output is the first eight input words XORed with the last eight enciphered words, reversed.
  void Encipher(const uint32_t* In) {
    // The rotations bring bytes 0, 2, 3 and 1 of a word to the low end in turn. They add up to 64
    // bits, so the words have their original position again after a pass.
    static constexpr int kShift[4] = {16, 8, 16, 24};
    uint32_t b[16];
    std::memcpy(b, In, sizeof b);
    for (int pass = 0; pass < 8; ++pass) {
      for (int byteInWord = 0; byteInWord < 4; ++byteInWord) {
        for (int i = 0; i < 16; ++i) {
          // Each pass has two S-boxes of its own, used in turn for two words each: words 0 and 1
          // take the first, 2 and 3 the second. The last pass reads boxes 14 and 15.
          const uint32_t e = kSnefruSBoxes[2 * pass + ((i / 2) & 1)][b[i] & 0xFF];
          // Both neighbours change in place, so the next word's low byte already contains this
          // entry. The loop therefore has to run in sequence; the masks close the words into a
          // ring.
          b[(i + 1) & 15] ^= e;
          b[(i + 15) & 15] ^= e;
        }
        for (uint32_t& w : b) w = std::rotr(w, kShift[byteInWord]);
      }
    }
    for (int i = 0; i < 8; ++i) FChain[i] = In[i] ^ b[15 - i];
  }
};

template <class Core>
std::unique_ptr<TBlockCore> Make() {
  // The core is returned as its base type, so the hash classes hold any algorithm through the same
  // pointer.
  return std::make_unique<Core>();
}

}  // namespace

// ---- the fraction digits of pi -----------------------------------------------------------------

// pi = 16 atan(1/5) - 4 atan(1/239) in fixed point: one integer word, the fraction words and a
// few guard words that take up the truncation of the series.
const uint32_t* PiFractionWords() {
  static const std::array<uint32_t, kPiFractionWords> words = [] {
    using TFixed = std::array<uint32_t, kPiFractionWords + 5>;
    // Long division from the most significant word down. rest is smaller than d, so cur fits 64
    // bits and the quotient fits a word.
    auto divide = [](TFixed& v, uint32_t d) {
      uint64_t rest = 0;
      for (uint32_t& w : v) {
        const uint64_t cur = rest << 32 | w;
        w = static_cast<uint32_t>(cur / d);
        rest = cur % d;
      }
    };
    auto addTo = [](TFixed& v, const TFixed& a, bool subtract) {
      uint64_t carry = 0;
      // Runs from the least significant word up. A difference below zero wraps and sets bit 63,
      // which becomes the borrow; a sum carries its bit 32.
      for (size_t i = v.size(); i-- > 0;) {
        const uint64_t r = subtract ? uint64_t(v[i]) - a[i] - carry : uint64_t(v[i]) + a[i] + carry;
        v[i] = static_cast<uint32_t>(r);
        carry = subtract ? (r >> 63) : (r >> 32);
      }
    };
    auto arctanInverse = [&](uint32_t x) {
      TFixed sum{}, power{};
      power[0] = 1;
      divide(power, x);
      // The series x^-1 - x^-3/3 + x^-5/5 and so on stops when the power has been divided down to
      // zero, that is, when further terms no longer reach the guard words.
      for (uint32_t k = 0; std::any_of(power.begin(), power.end(), [](uint32_t w) { return w != 0; }); ++k) {
        TFixed term = power;
        divide(term, 2 * k + 1);
        addTo(sum, term, k % 2 != 0);
        // The next odd power: x * x is 25 or 57121, and both fit the 32-bit divisor.
        divide(power, x * x);
      }
      return sum;
    };
    const TFixed a = arctanInverse(5), b = arctanInverse(239);
    TFixed pi{};
    // The factors 16 and 4 are applied by repeated addition and subtraction, so no multi-word
    // multiplication is needed. The sum stays positive throughout because the larger part is added
    // first.
    for (int i = 0; i < 16; ++i) addTo(pi, a, false);
    for (int i = 0; i < 4; ++i) addTo(pi, b, true);
    std::array<uint32_t, kPiFractionWords> out{};
    // Word 0 is the integer part 3 and is skipped; the four guard words at the end are dropped.
    std::copy_n(pi.begin() + 1, out.size(), out.begin());
    return out;
  }();
  return words.data();
}

// ---- THash -------------------------------------------------------------------------------------

THash::~THash() { WipeBytes(FDigest, sizeof FDigest); }

// Must precede the first Update. It starts the core, then XORs the digest of a linked TMAC's
// password into the chaining memory, so the same message gives different digests under different
// passwords.
void THash::Reset() {
  InitCore();
  // Without a link the cast works on a null pointer and yields null, so an unkeyed hash passes
  // straight on.
  auto* mac = dynamic_cast<TMAC*>(LinkedProtection().get());
  if (mac && !mac->Password().empty()) {
    // The password is hashed with the same class but with the TMAC's own link, which sits one
    // level further down the chain; a nested TMAC there is applied in the same way.
    std::string key = DigestText(ClassType(), mac->Password(), mac->LinkedProtection(), fmtCOPY);
    const std::span<uint8_t> s = State();
    // The shorter of the two lengths counts: for Haval-128 the 16-byte key changes the first half
    // of the 32-byte state.
    XorBlocks(s.data(), reinterpret_cast<const uint8_t*>(key.data()), std::min(s.size(), key.size()), s.data());
    WipeBytes(key.data(), key.size());
  }
  // The key stream of encoding starts from the state the message starts with.
  const std::span<uint8_t> s = State();
  std::memset(FDigest, 0, sizeof FDigest);
  // Taken after the password went in, so the key stream depends on it too. Where the state is
  // shorter than the digest, the rest stays zero.
  std::memcpy(FDigest, s.data(), std::min(s.size(), DigestSize()));
}

void THash::Finish() {
  // The core starts a new message here without the password; mixing that in is the work of Reset
  // alone.
  FinishCore(FDigest);
  const std::shared_ptr<TProtection>& link = LinkedProtection();
  if (!link) return;
  // A TMAC is not itself a transformation of the digest, so its own link is applied instead. Any
  // other link scrambles the finished digest directly.
  if (auto* mac = dynamic_cast<TMAC*>(link.get())) {
    if (mac->LinkedProtection()) mac->LinkedProtection()->ProcessBuffer(FDigest, DigestSize(), paScramble);
  } else {
    link->ProcessBuffer(FDigest, DigestSize(), paScramble);
  }
}

std::string THash::DigestBytes() const { return std::string(reinterpret_cast<const char*>(FDigest), DigestSize()); }

void THash::BeginAction(TPAction Action) {
  Reset();
  if (Action == paWipe) {
    const std::span<uint8_t> s = State();
    // After Reset, which would otherwise undo it: the state gets time-dependent content, so that
    // repeated wipes do not all begin alike.
    SeedScramble(TimeSeed(), s.data(), s.size());
  }
  TProtection::BeginAction(Action);
}

void THash::EndAction(TPAction Action) {
  // A calculation leaves its result in FDigest for DigestBytes to read. After the other actions
  // the state and digest go back to the starting values.
  if (Action == paCalc) Finish();
  else Reset();
  TProtection::EndAction(Action);
}

void THash::ProcessBuffer(uint8_t* Buffer, size_t Size, TPAction Action) {
  // The base step runs first here, but last for decoding, so decoding undoes the layers in the
  // reverse order of encoding.
  if (Action != paDecode) TProtection::ProcessBuffer(Buffer, Size, Action);
  const size_t ds = DigestSize();
  switch (Action) {
    case paCalc:
      Update(Buffer, Size);
      break;
    case paEncode:
    case paDecode:
      // Key stream: each digest is the digest of the one before.
      for (size_t pos = 0; pos < Size; pos += ds) {
        // FDigest holds the previous key stream piece, or the starting state at first. XOR is its
        // own inverse, so encoding and decoding share this loop. With a 16-byte digest, 40 bytes
        // take pieces of 16, 16 and 8.
        Update(FDigest, ds);
        Finish();
        XorBlocks(Buffer + pos, FDigest, std::min(ds, Size - pos), Buffer + pos);
      }
      break;
    case paScramble:
    case paWipe:
      for (size_t pos = 0; pos < Size; pos += ds) {
        const size_t n = std::min(ds, Size - pos);
        // The data is replaced by digests of itself and cannot be decoded again. The last piece
        // may be shorter and then receives just the first n digest bytes.
        Update(Buffer + pos, n);
        Finish();
        std::memcpy(Buffer + pos, FDigest, n);
      }
      break;
  }
  if (Action == paDecode) TProtection::ProcessBuffer(Buffer, Size, Action);
}

std::string THash::DigestStream(THashClass Class, TStream& Stream, int64_t Size, std::shared_ptr<TProtection> Link,
                                int Format) {
  const std::shared_ptr<THash> h = Class->Create();
  h->SetLinkedProtection(std::move(Link));
  h->Reset();
  // A negative size means the whole stream from its start; otherwise reading begins at the current
  // position, which the caller has to set.
  if (Size < 0) {
    Stream.SetPosition(0);
    Size = Stream.Size();
  }
  uint8_t buf[4096];
  while (Size > 0) {
    const int32_t got = Stream.Read(buf, static_cast<int32_t>(std::min<int64_t>(Size, sizeof buf)));
    // A stream that ends early is no error: the digest covers the bytes that were read. Callers
    // that need the full size must check it themselves.
    if (got <= 0) break;
    h->Update(buf, static_cast<size_t>(got));
    Size -= got;
  }
  h->Finish();
  // fmtCOPY returns the raw bytes, which may contain zeros; other formats return them as text.
  return Format == fmtCOPY ? h->DigestBytes() : BytesToText(h->DigestBytes(), Format);
}

std::string THash::DigestText(THashClass Class, std::string_view Text, std::shared_ptr<TProtection> Link,
                              int Format) {
  const std::shared_ptr<THash> h = Class->Create();
  h->SetLinkedProtection(std::move(Link));
  // Reset comes after the link is set, because it is what looks for a TMAC there.
  h->Reset();
  h->Update(Text.data(), Text.size());
  h->Finish();
  return Format == fmtCOPY ? h->DigestBytes() : BytesToText(h->DigestBytes(), Format);
}

// ---- TMAC --------------------------------------------------------------------------------------

void WipeBytes(void* Data, size_t Size) {
  // Writes through a volatile pointer are kept by the compiler even when the memory is not read
  // again, as in destructors. The last of the three passes leaves zeros.
  volatile auto* p = static_cast<volatile uint8_t*>(Data);
  for (const uint8_t v : {0xAA, 0x55, 0x00})
    for (size_t i = 0; i < Size; ++i) p[i] = v;
}

TMAC::TMAC(std::string Password, std::shared_ptr<TProtection> Link)
    : TProtection(std::move(Link)), FPassword(std::move(Password)) {}

// Clears the string's current contents before its memory is released.
TMAC::~TMAC() { WipeBytes(FPassword.data(), FPassword.size()); }

// ---- block digests -----------------------------------------------------------------------------

TBlockHash::TBlockHash(std::unique_ptr<TBlockCore> Core) : FCore(std::move(Core)) {}
// Defined here and not in the class, because deleting the core requires the complete TBlockCore
// type.
TBlockHash::~TBlockHash() = default;
void TBlockHash::Update(const void* Data, size_t Size) { FCore->Update(Data, Size); }
void TBlockHash::InitCore() { FCore->Init(); }
// The core also begins its next message, so a second Finish without data gives the digest of an
// empty message.
void TBlockHash::FinishCore(uint8_t* Digest) { FCore->Final(Digest); }
std::span<uint8_t> TBlockHash::State() { return FCore->State(); }

THash_MD4::THash_MD4() : TBlockHash(Make<TDigest32Core<TMd4Digest>>()) {}
// Lets derived classes supply a core of their own. Their base class thus says nothing about the
// algorithm; the core alone decides it.
THash_MD4::THash_MD4(std::unique_ptr<TBlockCore> Core) : TBlockHash(std::move(Core)) {}

THash_MD5::THash_MD5() : THash_MD4(Make<TDigest32Core<qcc::TQCC_md5>>()) {}
THash_SHA::THash_SHA() : THash_MD4(Make<TSha0Core>()) {}
THash_SHA1::THash_SHA1() : THash_SHA(Make<TDigest32Core<qcc::TQCC_sha1>>()) {}
THash_RipeMD128::THash_RipeMD128() : THash_MD4(Make<TRipemdCoreOf<4, &Ripemd128Compress>>()) {}
THash_RipeMD160::THash_RipeMD160() : THash_MD4(Make<TDigest32Core<qcc::TQCC_ripemd160>>()) {}
THash_RipeMD256::THash_RipeMD256() : THash_MD4(Make<TRipemdCoreOf<8, &Ripemd256Compress>>()) {}
THash_RipeMD320::THash_RipeMD320() : THash_MD4(Make<TRipemdCoreOf<10, &Ripemd320Compress>>()) {}

THash_Haval256::THash_Haval256() : THash_Haval256(32) {}
THash_Haval256::THash_Haval256(size_t DigestSize) : TBlockHash(std::make_unique<THavalCore>(DigestSize)) {}
void THash_Haval256::SetPasses(int Passes) {
  // The cast holds because the constructors of this class install a THavalCore. Reset follows,
  // since blocks already hashed with another count would not fit the new one.
  static_cast<THavalCore&>(Core()).SetPasses(Passes);
  Reset();
}
int THash_Haval256::Passes() const { return static_cast<const THavalCore&>(Core()).FPasses; }
THash_Haval128::THash_Haval128() : THash_Haval256(16) {}
THash_Haval160::THash_Haval160() : THash_Haval256(20) {}
THash_Haval192::THash_Haval192() : THash_Haval256(24) {}
THash_Haval224::THash_Haval224() : THash_Haval256(28) {}

THash_Snefru::THash_Snefru() : TBlockHash(Make<TSnefruCore>()) {}

THash_Square::THash_Square() : TBlockHash(Make<TSquareCore>()) {}

THash_Tiger::THash_Tiger() : THash_MD4(Make<TTigerCore>()) {}
void THash_Tiger::SetPasses(int Passes) {
  // As with HAVAL, the message starts over so that one digest does not mix two pass counts.
  static_cast<TTigerCore&>(Core()).SetPasses(Passes);
  Reset();
}
int THash_Tiger::Passes() const { return static_cast<const TTigerCore&>(Core()).FPasses; }

THash_Sapphire320::THash_Sapphire320() : THash_Sapphire320(40) {}
// The shorter Sapphire classes pass their size through here, and it must match the size in their
// class record.
THash_Sapphire320::THash_Sapphire320(size_t DigestSize) : TBlockHash(std::make_unique<TSapphireCore>(DigestSize)) {}
THash_Sapphire128::THash_Sapphire128() : THash_Sapphire320(16) {}
THash_Sapphire160::THash_Sapphire160() : THash_Sapphire320(20) {}
THash_Sapphire192::THash_Sapphire192() : THash_Sapphire320(24) {}
THash_Sapphire224::THash_Sapphire224() : THash_Sapphire320(28) {}
THash_Sapphire256::THash_Sapphire256() : THash_Sapphire320(32) {}
THash_Sapphire288::THash_Sapphire288() : THash_Sapphire320(36) {}

// ---- checksums ---------------------------------------------------------------------------------

void TChecksum::FinishCore(uint8_t* Digest) {
  // Four bytes are written even for the 16-bit sums, so the target needs room for four; DigestSize
  // limits what DigestBytes returns.
  Store32LE(Digest, FValue);
  InitCore();
}
// The view lies directly on FValue, so a password XORed in by Reset changes the sum's starting
// value.
std::span<uint8_t> TChecksum::State() { return {reinterpret_cast<uint8_t*>(&FValue), DigestSize()}; }

void THash_XOR16::Update(const void* Data, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Data);
  uint16_t v = static_cast<uint16_t>(FValue);
  // Rotates left by five and XORs the byte in. From 0, the bytes 01 02 give 0001 and then 0020 XOR
  // 02 = 0022.
  for (size_t i = 0; i < Size; ++i) v = static_cast<uint16_t>(((v << 5) | (v >> 11)) ^ p[i]);
  FValue = v;
}

void THash_CRC16_CCITT::Update(const void* Data, size_t Size) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned v = i << 8;
      // Bits above the sixteenth are not masked during the loop; the test looks at bit 15 alone
      // and the cast drops the rest.
      for (int k = 0; k < 8; ++k) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
      t[i] = static_cast<uint16_t>(v);
    }
    return t;
  }();
  const auto* p = static_cast<const uint8_t*>(Data);
  uint16_t crc = static_cast<uint16_t>(FValue);
  // The byte enters at the low end and is divided only when it reaches the top, two bytes later.
  // From 0 the single byte 01 gives 0001, where the form that XORs the byte into the table index
  // would give 1021. The two must not be exchanged.
  for (size_t i = 0; i < Size; ++i) crc = static_cast<uint16_t>(((crc << 8) | p[i]) ^ table[crc >> 8]);
  FValue = crc;
}

void Thash_CRC16_Standard::Update(const void* Data, size_t Size) {
  FValue = Crc16Update(static_cast<uint16_t>(FValue), Data, Size);
}

void THash_XOR32::Update(const void* Data, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Data);
  if (Size == 0) return;
  size_t i = 0;
  // The parity is that of this call's Size. For three bytes the first word is p[0] and p[1]
  // without rotation, the second p[1] and p[2], so the middle byte counts twice.
  if (Size % 2) {
    // The first two bytes as one word, then one byte on; a lone byte is taken with zero.
    FValue ^= static_cast<uint32_t>(p[0]) | (Size > 1 ? static_cast<uint32_t>(p[1]) << 8 : 0);
    i = 1;
  }
  for (; i + 1 < Size; i += 2) FValue = RotateLeft32(FValue, 5) ^ (p[i] | static_cast<uint32_t>(p[i + 1]) << 8);
}

void THash_CRC32::Update(const void* Data, size_t Size) { FValue = Crc32Update(FValue, Data, Size); }
void THash_CRC32::FinishCore(uint8_t* Digest) {
  // FValue stays uninverted between calls so that Update can continue it. The base class then
  // stores the inverted value and resets it.
  FValue = ~FValue;
  TChecksum::FinishCore(Digest);
}

// ---- classes and registry ----------------------------------------------------------------------

#define QP_DEFINE_HASH_CLASS(T, Size)                                                   \
  ::qp::sfx::THashClass T::Class() {                                                    \
    static const THashClassInfo info{#T, Size, []() -> std::shared_ptr<THash> {         \
                                       return std::make_shared<T>();                    \
                                     }};                                                \
    return &info;                                                                       \
  }

// Each line creates one static record, so a class is identified by the record's address and can be
// compared with ==. The size must equal what the core writes. The name is the identifier as
// spelled, including the small h of Thash_CRC16_Standard.
QP_DEFINE_HASH_CLASS(THash_MD4, 16)
QP_DEFINE_HASH_CLASS(THash_MD5, 16)
QP_DEFINE_HASH_CLASS(THash_SHA, 20)
QP_DEFINE_HASH_CLASS(THash_SHA1, 20)
QP_DEFINE_HASH_CLASS(THash_RipeMD128, 16)
QP_DEFINE_HASH_CLASS(THash_RipeMD160, 20)
QP_DEFINE_HASH_CLASS(THash_RipeMD256, 32)
QP_DEFINE_HASH_CLASS(THash_RipeMD320, 40)
QP_DEFINE_HASH_CLASS(THash_Haval128, 16)
QP_DEFINE_HASH_CLASS(THash_Haval160, 20)
QP_DEFINE_HASH_CLASS(THash_Haval192, 24)
QP_DEFINE_HASH_CLASS(THash_Haval224, 28)
QP_DEFINE_HASH_CLASS(THash_Haval256, 32)
QP_DEFINE_HASH_CLASS(THash_Sapphire128, 16)
QP_DEFINE_HASH_CLASS(THash_Sapphire160, 20)
QP_DEFINE_HASH_CLASS(THash_Sapphire192, 24)
QP_DEFINE_HASH_CLASS(THash_Sapphire224, 28)
QP_DEFINE_HASH_CLASS(THash_Sapphire256, 32)
QP_DEFINE_HASH_CLASS(THash_Sapphire288, 36)
QP_DEFINE_HASH_CLASS(THash_Sapphire320, 40)
QP_DEFINE_HASH_CLASS(THash_Snefru, 32)
QP_DEFINE_HASH_CLASS(THash_Square, 16)
QP_DEFINE_HASH_CLASS(THash_Tiger, 24)
QP_DEFINE_HASH_CLASS(THash_XOR16, 2)
QP_DEFINE_HASH_CLASS(THash_XOR32, 4)
QP_DEFINE_HASH_CLASS(THash_CRC16_CCITT, 2)
QP_DEFINE_HASH_CLASS(Thash_CRC16_Standard, 2)
QP_DEFINE_HASH_CLASS(THash_CRC32, 4)

namespace {

// Lock guards Classes. The text beside a class reads "name=group", for example "Haval-128=Hash".
struct TDigestRegistry {
  std::mutex Lock;
  std::vector<std::pair<THashClass, std::string>> Classes;
};

TDigestRegistry& Digests() {
  // Filled at first use and not deleted, so lookups from destructors at program end still find it.
  static TDigestRegistry* r = [] {
    auto* reg = new TDigestRegistry;
    const std::pair<THashClass, const char*> hashes[] = {
        {THash_MD4::Class(), "Message Digest 4"},   {THash_MD5::Class(), "Message Digest 5"},
        {THash_SHA::Class(), "Secure Hash Algorithm"}, {THash_SHA1::Class(), "Secure Hash Algorithm 1"},
        {THash_RipeMD128::Class(), "Ripe Message Digest 128"}, {THash_RipeMD160::Class(), "Ripe Message Digest 160"},
        {THash_RipeMD256::Class(), "Ripe Message Digest 256"}, {THash_RipeMD320::Class(), "Ripe Message Digest 320"},
        {THash_Haval128::Class(), "Haval-128"}, {THash_Haval160::Class(), "Haval-160"},
        {THash_Haval192::Class(), "Haval-192"}, {THash_Haval224::Class(), "Haval-224"},
        {THash_Haval256::Class(), "Haval-256"}, {THash_Sapphire128::Class(), "Sapphire II-128"},
        {THash_Sapphire160::Class(), "Sapphire II-160"}, {THash_Sapphire192::Class(), "Sapphire II-192"},
        {THash_Sapphire224::Class(), "Sapphire II-224"}, {THash_Sapphire256::Class(), "Sapphire II-256"},
        {THash_Sapphire288::Class(), "Sapphire II-288"}, {THash_Sapphire320::Class(), "Sapphire II-320"},
        {THash_Snefru::Class(), "Snefru-256"}, {THash_Square::Class(), "Square"}, {THash_Tiger::Class(), "Tiger"}};
    const std::pair<THashClass, const char*> sums[] = {
        {THash_XOR16::Class(), "XOR-16"}, {THash_XOR32::Class(), "XOR-32"},
        {THash_CRC16_CCITT::Class(), "CRC-16 CCITT"}, {Thash_CRC16_Standard::Class(), "CRC-16 Standard"},
        {THash_CRC32::Class(), "CRC-32"}};
    for (const auto& [c, name] : hashes) reg->Classes.emplace_back(c, std::string(name) + "=Hash");
    for (const auto& [c, name] : sums) reg->Classes.emplace_back(c, std::string(name) + "=Checksum");
    return reg;
  }();
  return *r;
}

}  // namespace

void RegisterDigestClass(THashClass Class, const std::string& DisplayName, const std::string& Group) {
  std::string name = DisplayName;
  if (name.empty()) {
    name = Class->ClassName;
    // "THash_CRC16_CCITT" loses the T and then everything up to the first underscore, which leaves
    // "CRC16_CCITT". A name without an underscore loses just the T.
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    const size_t u = name.find('_');
    if (u != std::string::npos) name.erase(0, u + 1);
  }
  TDigestRegistry& r = Digests();
  // The lock spans the search and the insertion, so two threads registering the same class cannot
  // both append it.
  std::lock_guard<std::mutex> g(r.Lock);
  const std::string text = name + "=" + Group;
  for (auto& [c, t] : r.Classes)
    if (c == Class) {
      // A class already listed gets the new text and keeps its place in the list.
      t = text;
      return;
    }
  r.Classes.emplace_back(Class, text);
}

std::vector<std::pair<THashClass, std::string>> DigestClasses() {
  TDigestRegistry& r = Digests();
  std::lock_guard<std::mutex> g(r.Lock);
  // The copy is made while the lock is held, so callers can walk through it without locking.
  return r.Classes;
}

THashClass FindDigestClass(std::string_view ClassName) {
  // The match is exact, including case, and the first hit wins. The loop runs over a copy, but the
  // returned pointer is the class record itself and outlives it.
  for (const auto& [c, t] : DigestClasses())
    if (ClassName == c->ClassName) return c;
  return nullptr;
}

}  // namespace qp::sfx
