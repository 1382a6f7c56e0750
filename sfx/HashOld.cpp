#include "sfx/HashOld.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "crypto/core/qpprim.h"
#include "crypto/qcc/qccDigestCore.h"
#include "crypto/qcc/qccMD5.h"
#include "crypto/qcc/qccRipemd160.h"
#include "crypto/qcc/qccRipemdLines.h"
#include "crypto/qcc/qccSHA1.h"
#include "crypto/qcl/qclHash.h"
#include "engine/io/Streams.h"

namespace qp::sfx {

// ---- block cores -------------------------------------------------------------------------------

struct TBlockCore {
  virtual ~TBlockCore() = default;
  virtual void Init() = 0;
  virtual void Update(const void* Data, size_t Size) = 0;
  // Writes the digest and starts a new message.
  virtual void Final(uint8_t* Digest) = 0;
  virtual std::span<uint8_t> State() = 0;
};

namespace {

using namespace qp::prim::bytes;

// MD4 (RFC 1320): three rounds of sixteen steps over the little-endian block words.
void Md4Compress(uint32_t* h, const uint8_t* p, size_t blocks) {
  static constexpr uint8_t kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr uint8_t kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  static constexpr uint8_t kShift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
  for (; blocks; --blocks, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32LE(p + 4 * i);
    uint32_t v[4] = {h[0], h[1], h[2], h[3]};
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 16; ++i) {
        uint32_t& a = v[(16 - i) % 4];
        const uint32_t b = v[(17 - i) % 4], c = v[(18 - i) % 4], d = v[(19 - i) % 4];
        uint32_t f;
        int k;
        if (round == 0) {
          f = (b & c) | (~b & d);
          k = i;
        } else if (round == 1) {
          f = ((b & c) | (b & d) | (c & d)) + 0x5A827999u;
          k = kOrder2[i];
        } else {
          f = (b ^ c ^ d) + 0x6ED9EBA1u;
          k = kOrder3[i];
        }
        a = RotateLeft32(a + f + x[k], kShift[round][i % 4]);
      }
    }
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
  TDigest32Core() { Digest::Init(); }
  void Init() override { Digest::Init(); }
  void Update(const void* Data, size_t Size) override { Digest::Update(Data, Size); }
  void Final(uint8_t* Out) override {
    Digest::Final(Out);
    Digest::Init();
  }
  std::span<uint8_t> State() override {
    return {reinterpret_cast<uint8_t*>(this->ChainState), static_cast<size_t>(this->fShape.Words) * 4};
  }
};

// SHA as first published, from the cipher library.
struct TSha0Core : TBlockCore, qcl::THash_SHA {
  TSha0Core() { qcl::THash_SHA::Init(); }
  void Init() override { qcl::THash_SHA::Init(); }
  void Update(const void* Data, size_t Size) override { Feed(Data, static_cast<ptrdiff_t>(Size)); }
  void Final(uint8_t* Out) override {
    Complete();
    std::memcpy(Out, Digest(), 20);
    qcl::THash_SHA::Init();
  }
  std::span<uint8_t> State() override { return {reinterpret_cast<uint8_t*>(FState), 20}; }
};

// ---- RIPEMD-128, -256 and -320 (the lines, orders and rotations of RIPEMD-160) ----------------

uint32_t RipemdF(int Round, uint32_t x, uint32_t y, uint32_t z) {
  using namespace qcc::ripemd;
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
  static constexpr uint32_t kKR4[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};
  for (int i = 0; i < 16; ++i) {
    const int j = 16 * Round + i;
    uint32_t t = RotateLeft32(l[0] + RipemdF(Round, l[1], l[2], l[3]) + x[kRL[j]] + kKL[Round], kSL[j]);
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
    l[0] = l[4], l[4] = l[3], l[3] = RotateLeft32(l[2], 10), l[2] = l[1], l[1] = t;
    t = RotateLeft32(r[0] + RipemdF(4 - Round, r[1], r[2], r[3]) + x[kRR[j]] + kKR[Round], kSR[j]) + r[4];
    r[0] = r[4], r[4] = r[3], r[3] = RotateLeft32(r[2], 10), r[2] = r[1], r[1] = t;
  }
}

void Ripemd128Compress(uint32_t* h, const uint8_t* Block) {
  uint32_t x[16], l[4] = {h[0], h[1], h[2], h[3]}, r[4] = {h[0], h[1], h[2], h[3]};
  LoadWords(Block, x);
  for (int round = 0; round < 4; ++round) RipemdRound4(l, r, x, round);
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
    std::swap(l[round], r[round]);
  }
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
    std::swap(l[kSwap[round]], r[kSwap[round]]);
  }
  for (int i = 0; i < 5; ++i) h[i] += l[i], h[5 + i] += r[i];
}

// The class library's 64-byte frame with ten chaining words, little-endian padding.
struct TRipemdCore : TBlockCore, qcl::THashBaseMD4 {
  TRipemdCore(int Words, void (*Compress)(uint32_t*, const uint8_t*)) : FWords(Words), FCompress(Compress) {
    qcl::THashBaseMD4::Init();
  }
  int DigestLength() const override { return FWords * 4; }
  void Init() override { qcl::THashBaseMD4::Init(); }
  void Update(const void* Data, size_t Size) override { Feed(Data, static_cast<ptrdiff_t>(Size)); }
  void Final(uint8_t* Out) override {
    Complete();
    std::memcpy(Out, Digest(), static_cast<size_t>(FWords) * 4);
    qcl::THashBaseMD4::Init();
  }
  std::span<uint8_t> State() override { return {reinterpret_cast<uint8_t*>(FState), static_cast<size_t>(FWords) * 4}; }

 protected:
  void CompressBlock(const uint8_t* Block) override { FCompress(FState, Block); }
  void ResetState() override {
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
  TRipemdCoreOf() : TRipemdCore(Words, Compress) {}
};

template <class Core>
std::unique_ptr<TBlockCore> Make() {
  return std::make_unique<Core>();
}

}  // namespace

// ---- THash -------------------------------------------------------------------------------------

THash::~THash() { WipeBytes(FDigest, sizeof FDigest); }

void THash::Reset() {
  InitCore();
  auto* mac = dynamic_cast<TMAC*>(LinkedProtection().get());
  if (mac && !mac->Password().empty()) {
    std::string key = DigestText(ClassType(), mac->Password(), mac->LinkedProtection(), fmtCOPY);
    const std::span<uint8_t> s = State();
    XorBlocks(s.data(), reinterpret_cast<const uint8_t*>(key.data()), std::min(s.size(), key.size()), s.data());
    WipeBytes(key.data(), key.size());
  }
  // The key stream of encoding starts from the state the message starts with.
  const std::span<uint8_t> s = State();
  std::memset(FDigest, 0, sizeof FDigest);
  std::memcpy(FDigest, s.data(), std::min(s.size(), DigestSize()));
}

void THash::Finish() {
  FinishCore(FDigest);
  const std::shared_ptr<TProtection>& link = LinkedProtection();
  if (!link) return;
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
    SeedScramble(TimeSeed(), s.data(), s.size());
  }
  TProtection::BeginAction(Action);
}

void THash::EndAction(TPAction Action) {
  if (Action == paCalc) Finish();
  else Reset();
  TProtection::EndAction(Action);
}

void THash::ProcessBuffer(uint8_t* Buffer, size_t Size, TPAction Action) {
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
        Update(FDigest, ds);
        Finish();
        XorBlocks(Buffer + pos, FDigest, std::min(ds, Size - pos), Buffer + pos);
      }
      break;
    case paScramble:
    case paWipe:
      for (size_t pos = 0; pos < Size; pos += ds) {
        const size_t n = std::min(ds, Size - pos);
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
  if (Size < 0) {
    Stream.SetPosition(0);
    Size = Stream.Size();
  }
  uint8_t buf[4096];
  while (Size > 0) {
    const int32_t got = Stream.Read(buf, static_cast<int32_t>(std::min<int64_t>(Size, sizeof buf)));
    if (got <= 0) break;
    h->Update(buf, static_cast<size_t>(got));
    Size -= got;
  }
  h->Finish();
  return Format == fmtCOPY ? h->DigestBytes() : BytesToText(h->DigestBytes(), Format);
}

std::string THash::DigestText(THashClass Class, std::string_view Text, std::shared_ptr<TProtection> Link,
                              int Format) {
  const std::shared_ptr<THash> h = Class->Create();
  h->SetLinkedProtection(std::move(Link));
  h->Reset();
  h->Update(Text.data(), Text.size());
  h->Finish();
  return Format == fmtCOPY ? h->DigestBytes() : BytesToText(h->DigestBytes(), Format);
}

// ---- TMAC --------------------------------------------------------------------------------------

void WipeBytes(void* Data, size_t Size) {
  volatile auto* p = static_cast<volatile uint8_t*>(Data);
  for (const uint8_t v : {0xAA, 0x55, 0x00})
    for (size_t i = 0; i < Size; ++i) p[i] = v;
}

TMAC::TMAC(std::string Password, std::shared_ptr<TProtection> Link)
    : TProtection(std::move(Link)), FPassword(std::move(Password)) {}

TMAC::~TMAC() { WipeBytes(FPassword.data(), FPassword.size()); }

// ---- block digests -----------------------------------------------------------------------------

THash_MD4::THash_MD4() : FCore(Make<TDigest32Core<TMd4Digest>>()) {}
THash_MD4::THash_MD4(std::unique_ptr<TBlockCore> Core) : FCore(std::move(Core)) {}
THash_MD4::~THash_MD4() = default;
void THash_MD4::Update(const void* Data, size_t Size) { FCore->Update(Data, Size); }
void THash_MD4::InitCore() { FCore->Init(); }
void THash_MD4::FinishCore(uint8_t* Digest) { FCore->Final(Digest); }
std::span<uint8_t> THash_MD4::State() { return FCore->State(); }

THash_MD5::THash_MD5() : THash_MD4(Make<TDigest32Core<qcc::TQCC_md5>>()) {}
THash_SHA::THash_SHA() : THash_MD4(Make<TSha0Core>()) {}
THash_SHA1::THash_SHA1() : THash_SHA(Make<TDigest32Core<qcc::TQCC_sha1>>()) {}
THash_RipeMD128::THash_RipeMD128() : THash_MD4(Make<TRipemdCoreOf<4, &Ripemd128Compress>>()) {}
THash_RipeMD160::THash_RipeMD160() : THash_MD4(Make<TDigest32Core<qcc::TQCC_ripemd160>>()) {}
THash_RipeMD256::THash_RipeMD256() : THash_MD4(Make<TRipemdCoreOf<8, &Ripemd256Compress>>()) {}
THash_RipeMD320::THash_RipeMD320() : THash_MD4(Make<TRipemdCoreOf<10, &Ripemd320Compress>>()) {}

// ---- checksums ---------------------------------------------------------------------------------

void TChecksum::FinishCore(uint8_t* Digest) {
  Store32LE(Digest, FValue);
  InitCore();
}
std::span<uint8_t> TChecksum::State() { return {reinterpret_cast<uint8_t*>(&FValue), DigestSize()}; }

void THash_XOR16::Update(const void* Data, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Data);
  uint16_t v = static_cast<uint16_t>(FValue);
  for (size_t i = 0; i < Size; ++i) v = static_cast<uint16_t>(((v << 5) | (v >> 11)) ^ p[i]);
  FValue = v;
}

void THash_CRC16_CCITT::Update(const void* Data, size_t Size) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned v = i << 8;
      for (int k = 0; k < 8; ++k) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
      t[i] = static_cast<uint16_t>(v);
    }
    return t;
  }();
  const auto* p = static_cast<const uint8_t*>(Data);
  uint16_t crc = static_cast<uint16_t>(FValue);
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
  if (Size % 2) {
    // The first two bytes as one word, then one byte on; a lone byte is taken with zero.
    FValue ^= static_cast<uint32_t>(p[0]) | (Size > 1 ? static_cast<uint32_t>(p[1]) << 8 : 0);
    i = 1;
  }
  for (; i + 1 < Size; i += 2) FValue = RotateLeft32(FValue, 5) ^ (p[i] | static_cast<uint32_t>(p[i + 1]) << 8);
}

void THash_CRC32::Update(const void* Data, size_t Size) { FValue = Crc32Update(FValue, Data, Size); }
void THash_CRC32::FinishCore(uint8_t* Digest) {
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

QP_DEFINE_HASH_CLASS(THash_MD4, 16)
QP_DEFINE_HASH_CLASS(THash_MD5, 16)
QP_DEFINE_HASH_CLASS(THash_SHA, 20)
QP_DEFINE_HASH_CLASS(THash_SHA1, 20)
QP_DEFINE_HASH_CLASS(THash_RipeMD128, 16)
QP_DEFINE_HASH_CLASS(THash_RipeMD160, 20)
QP_DEFINE_HASH_CLASS(THash_RipeMD256, 32)
QP_DEFINE_HASH_CLASS(THash_RipeMD320, 40)
QP_DEFINE_HASH_CLASS(THash_XOR16, 2)
QP_DEFINE_HASH_CLASS(THash_XOR32, 4)
QP_DEFINE_HASH_CLASS(THash_CRC16_CCITT, 2)
QP_DEFINE_HASH_CLASS(Thash_CRC16_Standard, 2)
QP_DEFINE_HASH_CLASS(THash_CRC32, 4)

namespace {

struct TDigestRegistry {
  std::mutex Lock;
  std::vector<std::pair<THashClass, std::string>> Classes;
};

TDigestRegistry& Digests() {
  static TDigestRegistry* r = [] {
    auto* reg = new TDigestRegistry;
    const std::pair<THashClass, const char*> hashes[] = {
        {THash_MD4::Class(), "Message Digest 4"},   {THash_MD5::Class(), "Message Digest 5"},
        {THash_SHA::Class(), "Secure Hash Algorithm"}, {THash_SHA1::Class(), "Secure Hash Algorithm 1"},
        {THash_RipeMD128::Class(), "Ripe Message Digest 128"}, {THash_RipeMD160::Class(), "Ripe Message Digest 160"},
        {THash_RipeMD256::Class(), "Ripe Message Digest 256"}, {THash_RipeMD320::Class(), "Ripe Message Digest 320"}};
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
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    const size_t u = name.find('_');
    if (u != std::string::npos) name.erase(0, u + 1);
  }
  TDigestRegistry& r = Digests();
  std::lock_guard<std::mutex> g(r.Lock);
  const std::string text = name + "=" + Group;
  for (auto& [c, t] : r.Classes)
    if (c == Class) {
      t = text;
      return;
    }
  r.Classes.emplace_back(Class, text);
}

std::vector<std::pair<THashClass, std::string>> DigestClasses() {
  TDigestRegistry& r = Digests();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Classes;
}

THashClass FindDigestClass(std::string_view ClassName) {
  for (const auto& [c, t] : DigestClasses())
    if (ClassName == c->ClassName) return c;
  return nullptr;
}

}  // namespace qp::sfx
