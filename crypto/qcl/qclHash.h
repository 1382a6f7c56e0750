// Hash classes: a block-buffering framework with a 256-bit bit counter, the concrete SHA-0,
// SHA-1, SHA-256, SHA-384, SHA-512 and Whirlpool-0 classes, and the library's key derivation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/qcl/qclBase.h"

namespace qcl {

class TQCLHash : public TQCLObject {
  QCL_DECLARE_CLASS(TQCLHash)
 public:
  ~TQCLHash() override;

  void Init();
  virtual void Feed(const void* Data, ptrdiff_t Size);
  void Complete();
  virtual const uint8_t* Digest() const = 0;
  virtual std::string DigestAsText(TQCLClass Format) const;
  virtual int DigestLength() const = 0;
  virtual int BlockLength() const = 0;

  // First byte of the final padding; 0 means "not chosen" and becomes 0x80 at the first finish.
  uint8_t PaddingByte() const { return FPaddingByte; }
  void SetPaddingByte(uint8_t Value) { FPaddingByte = Value; }

  // Class functions (Hash names the hash class).
  static std::string DigestOfBuffer(TQCLClass Hash, const void* Buffer, ptrdiff_t Size,
                                    TQCLClass Format);
  static std::string DigestString(TQCLClass Hash, std::string_view Text, TQCLClass Format);
  static std::string DeriveKeyBuffer(TQCLClass Hash, const void* Data, ptrdiff_t DataSize,
                                     const void* Seed, ptrdiff_t SeedSize, ptrdiff_t MaskSize,
                                     TQCLClass Format, uint32_t Index);
  static std::string DeriveKey(TQCLClass Hash, std::string_view Data, std::string_view Seed,
                               ptrdiff_t MaskSize, TQCLClass Format, uint32_t Index);
  static int DigestLengthOf(TQCLClass Hash);
  static int BlockLengthOf(TQCLClass Hash);
  // A new instance of a hash class (raises when Hash is no hash class).
  static std::unique_ptr<TQCLHash> New(TQCLClass Hash);

 protected:
  virtual void CompressBlock(const uint8_t* Block) = 0;
  // Whole blocks straight from the caller's memory; classes with a multi-block core override it.
  virtual void CompressBlocks(const uint8_t* Blocks, size_t Count);
  virtual void ResetState() = 0;
  virtual void PadAndFinish() = 0;
  void CountBits(ptrdiff_t Size);
  // The common padding: padding byte, zeros, the bit count in the last LengthBytes bytes.
  void PadWithLength(int LengthBytes, bool BigEndian);

  uint32_t FBitCount[8] = {};
  std::unique_ptr<uint8_t[]> FBuffer;
  int FBufferSize = 0;
  int FBufferFill = 0;
  uint8_t FPaddingByte = 0;
};

class THashBaseMD4 : public TQCLHash {
  QCL_DECLARE_CLASS(THashBaseMD4)
 public:
  ~THashBaseMD4() override;
  const uint8_t* Digest() const override;
  int DigestLength() const override { return 16; }
  int BlockLength() const override { return 64; }

 protected:
  void ResetState() override;
  void PadAndFinish() override;
  uint32_t FState[10] = {};
};

// SHA-0; also the shared compression of SHA-1, which differs only by the schedule rotation.
class THash_SHA : public THashBaseMD4 {
  QCL_DECLARE_CLASS(THash_SHA)
 public:
  int DigestLength() const override { return 20; }

 protected:
  void CompressBlock(const uint8_t* Block) override;
  void CompressBlocks(const uint8_t* Blocks, size_t Count) override;
  void PadAndFinish() override;
};

class THash_SHA1 : public THash_SHA {
  QCL_DECLARE_CLASS(THash_SHA1)
};

class THash_SHA256 : public THash_SHA {
  QCL_DECLARE_CLASS(THash_SHA256)
 public:
  int DigestLength() const override { return 32; }

 protected:
  void ResetState() override;
  void CompressBlock(const uint8_t* Block) override;
  void CompressBlocks(const uint8_t* Blocks, size_t Count) override;
};

class THash_SHA384 : public TQCLHash {
  QCL_DECLARE_CLASS(THash_SHA384)
 public:
  ~THash_SHA384() override;
  const uint8_t* Digest() const override;
  int DigestLength() const override { return 48; }
  int BlockLength() const override { return 128; }

 protected:
  void ResetState() override;
  void CompressBlock(const uint8_t* Block) override;
  void CompressBlocks(const uint8_t* Blocks, size_t Count) override;
  void PadAndFinish() override;
  uint64_t FState[8] = {};
};

class THash_SHA512 : public THash_SHA384 {
  QCL_DECLARE_CLASS(THash_SHA512)
 public:
  int DigestLength() const override { return 64; }

 protected:
  void ResetState() override;
};

class THashBaseWhirlpool : public TQCLHash {
  QCL_DECLARE_CLASS(THashBaseWhirlpool)
 public:
  ~THashBaseWhirlpool() override;
  const uint8_t* Digest() const override;
  int DigestLength() const override { return 64; }
  int BlockLength() const override { return 64; }

 protected:
  void CompressBlock(const uint8_t* Block) override;
  void PadAndFinish() override;
  uint8_t FState[64] = {};
  const uint64_t (*FTable)[256] = nullptr;  // eight combined substitution-diffusion tables
  const uint64_t* FRoundConstants = nullptr;  // ten
};

// Whirlpool as first published (the 2000 submission).
class THash_Whirlpool : public THashBaseWhirlpool {
  QCL_DECLARE_CLASS(THash_Whirlpool)

 protected:
  void ResetState() override;
};

TQCLClass HashClassOrDefault(TQCLClass Class);
void MakeDefaultHashClass(TQCLClass Class);
TQCLClass HashClassByIdentity(uint32_t Identity);

}  // namespace qcl
