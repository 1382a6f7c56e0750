// The block ciphers: Rijndael (AES), Twofish, and the library's own TEA and TEAN variants.
#pragma once

#include "crypto/core/qpprim.h"
#include "crypto/qcl/qclCipher.h"

namespace qcl {

// The one cipher in this header that holds expanded key material in its own fields, which is why
// it alone declares a destructor and overrides WipeKey(). A key field added here must be covered
// by that wipe too.
class TCipher_Rijndael : public TQCLCipher {
  QCL_DECLARE_CLASS(TCipher_Rijndael)
 public:
  TCipher_Rijndael();
  ~TCipher_Rijndael() override;
  static TCipherTraits Context() { return {32, 16, 16, 480, false}; }
  TCipherTraits Traits() const override { return Context(); }
  void WipeKey() override;
  int Rounds() const { return FRounds; }

 protected:
  void ScheduleKey(const void* Key, ptrdiff_t Size) override;
  void EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
  void DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
  // Rijndael is also the one cipher here that replaces CBC coding as a whole instead of leaving it
  // to the base class. Feedback is writable, so the chaining value can be carried from one call to
  // the next.
  bool CodeCBCBlocks(const uint8_t* Source, uint8_t* Dest, ptrdiff_t Size, uint8_t* Feedback,
                     bool Encode) override;

 private:
  // The round keys live in the shared AES core's own layout (encryption keys, then the
  // equivalent-inverse decryption keys), wiped with the rest of the key data.
  qp::prim::AesKey FEncKey{};
  qp::prim::AesKey FDecKey{};
  int FRounds = 0;
};

class TCipher_Twofish : public TQCLCipher {
  QCL_DECLARE_CLASS(TCipher_Twofish)
 public:
  // Context() is static so that it can be passed to the base constructor: a virtual Traits() call
  // made there would not reach this class's override.
  TCipher_Twofish() : TQCLCipher(Context()) {}
  static TCipherTraits Context() { return {32, 16, 16, 4256, false}; }
  TCipherTraits Traits() const override { return Context(); }

 protected:
  void ScheduleKey(const void* Key, ptrdiff_t Size) override;
  void EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
  void DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
};

class TCipher_TEA : public TQCLCipher {
  QCL_DECLARE_CLASS(TCipher_TEA)
 public:
  TCipher_TEA() : TQCLCipher(Context()) {}
  static TCipherTraits Context() { return {16, 8, 8, 32, false}; }
  TCipherTraits Traits() const override { return Context(); }
  int Rounds() const { return FRounds; }
  void SetRounds(int Value);

 protected:
  void ScheduleKey(const void* Key, ptrdiff_t Size) override;
  void EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
  void DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
  // K decays to a pointer, so the caller must provide room for four words.
  void LoadKey(uint32_t K[4]) const;
  int FRounds = 0;
};

// Replaces just the two block routines. Key schedule, round count and traits come from
// TCipher_TEA, so a change there alters both ciphers.
class TCipher_TEAN : public TCipher_TEA {
  QCL_DECLARE_CLASS(TCipher_TEAN)

 protected:
  void EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
  void DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) override;
};

}  // namespace qcl
