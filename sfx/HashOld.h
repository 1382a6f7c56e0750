// Message digests and checksums over the TProtection interface, with a registry of display
// names. The trailer of appended data blocks needs only THash_SHA1 through DigestStream; the
// other classes share the processing interface. Block digests take their cores from the
// project's primitives and cipher libraries where those have them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sfx/QCLUtilOld.h"

namespace qp::sfx {

class THash;

// A digest class as a value: its name, digest size and a factory.
struct THashClassInfo {
  const char* ClassName;
  size_t DigestSize;
  std::shared_ptr<THash> (*Create)();
};
using THashClass = const THashClassInfo*;

#define QP_HASH_CLASS(T)       \
 public:                       \
  static ::qp::sfx::THashClass Class(); \
  ::qp::sfx::THashClass ClassType() const override { return T::Class(); }

class THash : public TProtection {
 public:
  using TProtection::TProtection;
  ~THash() override;

  virtual THashClass ClassType() const = 0;
  // Starts a new message (a linked MAC adds its key here).
  void Reset();
  virtual void Update(const void* Data, size_t Size) = 0;
  // Completes the message into DigestBytes; the next Update starts a new one.
  void Finish();
  std::string DigestBytes() const;
  size_t DigestSize() const { return ClassType()->DigestSize; }

  void BeginAction(TPAction Action) override;
  void EndAction(TPAction Action) override;
  void ProcessBuffer(uint8_t* Buffer, size_t Size, TPAction Action) override;

  // Size < 0: the whole stream from its start; otherwise Size bytes from its position.
  // Format fmtCOPY gives the raw digest bytes.
  static std::string DigestStream(THashClass Class, TStream& Stream, int64_t Size,
                                  std::shared_ptr<TProtection> Link, int Format);
  static std::string DigestText(THashClass Class, std::string_view Text, std::shared_ptr<TProtection> Link,
                                int Format);

 protected:
  virtual void InitCore() = 0;
  // Writes DigestSize bytes and leaves the core ready for a new message.
  virtual void FinishCore(uint8_t* Digest) = 0;
  // The chaining state: where a MAC key and the wipe seed go.
  virtual std::span<uint8_t> State() = 0;

  uint8_t FDigest[64] = {};
};

// The keyed companion of a digest.
class TMAC : public TProtection {
 public:
  explicit TMAC(std::string Password, std::shared_ptr<TProtection> Link = nullptr);
  ~TMAC() override;
  const std::string& Password() const { return FPassword; }

 private:
  std::string FPassword;
};

// Overwrites with AA, 55, 00 hex.
void WipeBytes(void* Data, size_t Size);

// Digests over a block core (kept in the unit).
struct TBlockCore;

class TBlockHash : public THash {
 public:
  ~TBlockHash() override;
  void Update(const void* Data, size_t Size) override;

 protected:
  explicit TBlockHash(std::unique_ptr<TBlockCore> Core);
  void InitCore() override;
  void FinishCore(uint8_t* Digest) override;
  std::span<uint8_t> State() override;
  TBlockCore& Core() const { return *FCore; }

 private:
  std::unique_ptr<TBlockCore> FCore;
};

class THash_MD4 : public TBlockHash {
  QP_HASH_CLASS(THash_MD4)
 public:
  THash_MD4();

 protected:
  explicit THash_MD4(std::unique_ptr<TBlockCore> Core);
};

class THash_MD5 : public THash_MD4 {
  QP_HASH_CLASS(THash_MD5)
 public:
  THash_MD5();
};

// SHA as first published (FIPS 180).
class THash_SHA : public THash_MD4 {
  QP_HASH_CLASS(THash_SHA)
 public:
  THash_SHA();

 protected:
  using THash_MD4::THash_MD4;
};

class THash_SHA1 : public THash_SHA {
  QP_HASH_CLASS(THash_SHA1)
 public:
  THash_SHA1();
};

class THash_RipeMD128 : public THash_MD4 {
  QP_HASH_CLASS(THash_RipeMD128)
 public:
  THash_RipeMD128();
};

class THash_RipeMD160 : public THash_MD4 {
  QP_HASH_CLASS(THash_RipeMD160)
 public:
  THash_RipeMD160();
};

class THash_RipeMD256 : public THash_MD4 {
  QP_HASH_CLASS(THash_RipeMD256)
 public:
  THash_RipeMD256();
};

class THash_RipeMD320 : public THash_MD4 {
  QP_HASH_CLASS(THash_RipeMD320)
 public:
  THash_RipeMD320();
};

// HAVAL with 3, 4 or 5 passes; the shorter digests fold the 256-bit state.
class THash_Haval256 : public TBlockHash {
  QP_HASH_CLASS(THash_Haval256)
 public:
  THash_Haval256();
  // 3 to 5; any other value selects the default of the digest size. Starts a new message.
  void SetPasses(int Passes);
  int Passes() const;

 protected:
  explicit THash_Haval256(size_t DigestSize);
};

#define QP_HAVAL_CLASS(T)            \
  class T : public THash_Haval256 {  \
    QP_HASH_CLASS(T)                 \
   public:                           \
    T();                             \
  };
QP_HAVAL_CLASS(THash_Haval128)
QP_HAVAL_CLASS(THash_Haval160)
QP_HAVAL_CLASS(THash_Haval192)
QP_HAVAL_CLASS(THash_Haval224)
#undef QP_HAVAL_CLASS

// Snefru with 256-bit output and 8 passes.
class THash_Snefru : public TBlockHash {
  QP_HASH_CLASS(THash_Snefru)
 public:
  THash_Snefru();
};

// The iterated hash over the Square block cipher: 16-byte blocks and digest.
class THash_Square : public TBlockHash {
  QP_HASH_CLASS(THash_Square)
 public:
  THash_Square();
};

// The Square block cipher (8 rounds, 16-byte key and block) under THash_Square.
void SquareEncrypt(const uint8_t* Key, const uint8_t* In, uint8_t* Out);

// Tiger with padding byte 01 and 3 to 32 passes.
class THash_Tiger : public THash_MD4 {
  QP_HASH_CLASS(THash_Tiger)
 public:
  THash_Tiger();
  // 3 to 32; any other value selects 3. Starts a new message.
  void SetPasses(int Passes);
  int Passes() const;
};

// The hash of the Sapphire II stream cipher; the shorter digests take fewer output bytes.
class THash_Sapphire320 : public TBlockHash {
  QP_HASH_CLASS(THash_Sapphire320)
 public:
  THash_Sapphire320();

 protected:
  explicit THash_Sapphire320(size_t DigestSize);
};

#define QP_SAPPHIRE_CLASS(T)            \
  class T : public THash_Sapphire320 {  \
    QP_HASH_CLASS(T)                    \
   public:                              \
    T();                                \
  };
QP_SAPPHIRE_CLASS(THash_Sapphire128)
QP_SAPPHIRE_CLASS(THash_Sapphire160)
QP_SAPPHIRE_CLASS(THash_Sapphire192)
QP_SAPPHIRE_CLASS(THash_Sapphire224)
QP_SAPPHIRE_CLASS(THash_Sapphire256)
QP_SAPPHIRE_CLASS(THash_Sapphire288)
#undef QP_SAPPHIRE_CLASS

// Checksums: the running value, its bytes least significant first.
class TChecksum : public THash {
 protected:
  void FinishCore(uint8_t* Digest) override;
  std::span<uint8_t> State() override;
  uint32_t FValue = 0;
};

class THash_XOR16 : public TChecksum {
  QP_HASH_CLASS(THash_XOR16)
 public:
  void Update(const void* Data, size_t Size) override;

 protected:
  void InitCore() override { FValue = 0; }
};

class THash_CRC16_CCITT : public THash_XOR16 {
  QP_HASH_CLASS(THash_CRC16_CCITT)
 public:
  void Update(const void* Data, size_t Size) override;

 protected:
  void InitCore() override { FValue = 0xFFFF; }
};

class Thash_CRC16_Standard : public THash_XOR16 {
  QP_HASH_CLASS(Thash_CRC16_Standard)
 public:
  void Update(const void* Data, size_t Size) override;
};

class THash_XOR32 : public TChecksum {
  QP_HASH_CLASS(THash_XOR32)
 public:
  void Update(const void* Data, size_t Size) override;

 protected:
  void InitCore() override { FValue = 0; }
};

class THash_CRC32 : public THash_XOR32 {
  QP_HASH_CLASS(THash_CRC32)
 public:
  void Update(const void* Data, size_t Size) override;

 protected:
  void InitCore() override { FValue = 0xFFFFFFFF; }
  void FinishCore(uint8_t* Digest) override;
};

// The registry text is the display name, "=" and the group; an empty display name becomes
// the class name without its leading "T" and everything up to the first "_".
void RegisterDigestClass(THashClass Class, const std::string& DisplayName, const std::string& Group);
// Registered classes with their texts, in registration order (the built-in ones first).
std::vector<std::pair<THashClass, std::string>> DigestClasses();
THashClass FindDigestClass(std::string_view ClassName);

}  // namespace qp::sfx
