// Cipher base: key and IV rules, the feedback register, a state machine against misuse, nine
// chaining modes, and stream coding in chunks with progress reports.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "crypto/qcl/qclBase.h"

namespace qcl {

struct TCipherTraits {
  int32_t KeyBytes;
  int32_t BlockBytes;
  int32_t BufferBytes;
  int32_t ScheduleBytes;
  bool KeepSchedule;
};

enum TCipherMode : uint8_t { cmCTSx, cmCBCx, cmCFB8, cmCFBx, cmOFB8, cmOFBx, cmCFS8, cmCFSx, cmECBx };
const char* CipherModeName(TCipherMode Mode);

enum TCipherPhase : uint8_t { cpNew = 0, cpKeyed = 1, cpEncoding = 2, cpDecoding = 3, cpPadded = 4, cpDone = 5 };

class ICipherProgress {
 public:
  virtual ~ICipherProgress() = default;
  // May raise to stop the coding.
  virtual void Progress(int64_t Min, int64_t Max, int64_t Pos) = 0;
};

// Chunk size of the stream coding; a value below 1 counts as 8192 and is stored back.
extern int32_t CipherStreamChunkSize;

class TQCLCipher : public TQCLObject {
  QCL_DECLARE_CLASS(TQCLCipher)
 public:
  ~TQCLCipher() override;

  virtual TCipherTraits Traits() const = 0;
  // Phase 5 of the original slot list: back to cpNew with every byte of key data wiped.
  virtual void WipeKey();

  void InitKey(const void* Key, ptrdiff_t Size, const void* IV, ptrdiff_t IVSize, uint8_t IVFiller);
  void Init(std::string_view Key, std::string_view IV, uint8_t IVFiller);
  void Complete();

  TCipherMode Mode() const { return FMode; }
  void SetMode(TCipherMode Value);
  TCipherPhase State() const { return FState; }

  void EncryptData(const void* Source, void* Dest, ptrdiff_t Size);
  void DecryptData(const void* Source, void* Dest, ptrdiff_t Size);

  // DataSize < 0: everything from Source's position to its end.
  void EncipherStream(std::istream& Source, std::ostream& Dest, int64_t DataSize,
                      ICipherProgress* Progress);
  void DecipherStream(std::istream& Source, std::ostream& Dest, int64_t DataSize,
                      ICipherProgress* Progress);

  // The cipher's data block (IV, feedback register, scratch block, key schedule): exposed so
  // callers and tests can see that nothing of a key survives WipeKey.
  const uint8_t* DataBlock() const { return FData.get(); }
  int DataSize() const { return FDataSize; }
  const uint8_t* IV() const { return FIV; }
  const uint8_t* Feedback() const { return FFeedback; }
  int BufferSize() const { return FBufferSize; }

  static TCipherTraits TraitsOf(TQCLClass Cipher);
  static std::unique_ptr<TQCLCipher> New(TQCLClass Cipher);

 protected:
  explicit TQCLCipher(const TCipherTraits& Traits);

  virtual void ScheduleKey(const void* Key, ptrdiff_t Size) = 0;
  virtual void EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) = 0;
  virtual void DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) = 0;

  // Whole blocks of cmCBCx in one call, for a cipher with a faster chained core: Size is a
  // multiple of the block, Feedback is updated; false leaves the work to the generic loop.
  virtual bool CodeCBCBlocks(const uint8_t* Source, uint8_t* Dest, ptrdiff_t Size, uint8_t* Feedback,
                             bool Encode);

  void RequireState(std::initializer_list<TCipherPhase> Allowed) const;
  uint8_t* Schedule() const { return FSchedule; }

  TCipherPhase FState = cpNew;

 private:
  void Encrypt(const uint8_t* S, uint8_t* D, ptrdiff_t Size);
  void Decrypt(const uint8_t* S, uint8_t* D, ptrdiff_t Size);
  void EB(const uint8_t* In, uint8_t* Out) { EncipherBlocks(In, Out, FBufferSize); }
  void DB(const uint8_t* In, uint8_t* Out) { DecipherBlocks(In, Out, FBufferSize); }
  void ShiftFeedback();
  void EncodeCFB8(const uint8_t* S, uint8_t* D, ptrdiff_t Size);
  void DecodeCFB8(const uint8_t* S, uint8_t* D, ptrdiff_t Size);
  void EncodeCFS8(const uint8_t* S, uint8_t* D, ptrdiff_t Size);
  void DecodeCFS8(const uint8_t* S, uint8_t* D, ptrdiff_t Size);
  void ECB(const uint8_t* S, uint8_t* D, ptrdiff_t Size, bool Encode);
  void CodeStream(std::istream& Source, std::ostream& Dest, int64_t DataSize, int Alignment,
                  bool Encode, ICipherProgress* Progress);

  TCipherMode FMode = cmCTSx;
  std::unique_ptr<uint8_t[]> FData;
  int FDataSize = 0;
  int FBufferSize = 0;
  int FBufferPos = 0;
  int FUserSize = 0;
  bool FKeepSchedule = false;
  int FBlockBytes = 0;
  int FKeyBytes = 0;
  uint8_t* FScratch = nullptr;
  uint8_t* FIV = nullptr;
  uint8_t* FFeedback = nullptr;
  uint8_t* FSchedule = nullptr;
  uint8_t* FSavedSchedule = nullptr;
};

TQCLClass CipherClassOrDefault(TQCLClass Class);
void MakeDefaultCipherClass(TQCLClass Class);
TQCLClass CipherClassByIdentity(uint32_t Identity);

}  // namespace qcl
