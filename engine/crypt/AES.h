// WinZip AES (AE-1/AE-2) entry encryption: salt, password verifier,
// AES-CTR with a little-endian counter, HMAC-SHA1 authentication code.
//
// The small units of this family live here together: the file-encryption
// context (key set-up, counter-mode cipher, authentication), the salt
// generator and TvovAES. SHA-1, HMAC-SHA1, PBKDF2 and AES themselves are the
// shared primitives of crypto/core.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/core/qpprim.h"
#include "engine/base/Consts.h"

class TStream;

// Sizes that follow from the strength byte of the entry's AES extra field.
inline int AesKeyLength(int Strength) { return 8 * (Strength & 3) + 8; }
inline int AesSaltLength(int Strength) { return 4 * (Strength & 3) + 4; }
constexpr int AesPwdVerLength = 2;
constexpr int AesMacLength = 10;
constexpr int AesMaxPasswordLength = 128;
constexpr int AesKeyingIterations = 1000;

// Results of the key set-up.
constexpr int AesGoodReturn = 0;
constexpr int AesPasswordTooLong = -100;
constexpr int AesBadMode = -101;

// PBKDF2-HMAC-SHA1 key derivation (RFC 2898).
void AesDeriveKey(const uint8_t* Password, unsigned PwdLen, const uint8_t* Salt, unsigned SaltLen,
                  unsigned Iterations, uint8_t* Key, unsigned KeyLen);

// File-encryption context: counter-mode cipher and the HMAC over the
// enciphered bytes.
struct TFcryptCtx {
  qp::prim::AesCtrLe Ctr{};
  qp::prim::HmacSha1 Hmac;
  unsigned PwdLen = 0;
  int Mode = 0;  // strength 1..3; 0 while not keyed
};

// Derives the keys from Password and Salt (length by strength) and gives the
// 2-byte verifier. Fails (context left cleared) for a password over 128 bytes
// or a strength other than 1, 2 or 3.
int FcryptInit(int Mode, const uint8_t* Password, unsigned PwdLen, const uint8_t* Salt, uint8_t PwdVer[2],
               TFcryptCtx& Cx);
// Cipher first, then the enciphered bytes go into the code.
void FcryptEncrypt(uint8_t* Data, size_t Len, TFcryptCtx& Cx);
// The bytes as read go into the code, then the cipher.
void FcryptDecrypt(uint8_t* Data, size_t Len, TFcryptCtx& Cx);
// The first MacLen (at most 20) bytes of the code; the context is wiped.
void FcryptEnd(uint8_t* Mac, int MacLen, TFcryptCtx& Cx);

// Salt generator: a 260-byte pool stirred with SHA-1 compressions over
// fresh bytes of the system's random source (getrandom).
class TAesPrng {
 public:
  using TEntropy = int (*)(uint8_t* Buf, unsigned Len);  // fills up to Len, returns the count
  explicit TAesPrng(TEntropy Source = nullptr);
  ~TAesPrng();
  TAesPrng(const TAesPrng&) = delete;
  TAesPrng& operator=(const TAesPrng&) = delete;
  // False when the entropy source failed (no salt must be used then).
  bool Draw(uint8_t* Data, unsigned Len);
  bool Ok() const { return ok_; }

  static constexpr unsigned kPoolLen = 260;

 private:
  void Update();
  static void Mix(uint8_t* Buf);
  uint8_t pool_[kPoolLen];
  uint8_t out_[kPoolLen];
  unsigned pos_ = 0;
  TEntropy entropy_;
  bool ok_ = true;
};

// One AES entry at a time through module state shared by all instances: the
// streams of the last object created and the file-encryption context.
class TvovAES : public TObject {
 public:
  TvovAES(TStream* InStream, TStream* OutStream);
  ~TvovAES() override;
  TvovAES(const TvovAES&) = delete;
  TvovAES& operator=(const TvovAES&) = delete;
  // True once this object keyed the cipher (it wipes it when it goes).
  bool Keyed() const { return keyed_; }
  // Points an object that never keyed the cipher at other streams, as a new one would be.
  void SetStreams(TStream* InStream, TStream* OutStream);

  // Writes salt and verifier to OutStream. False (nothing written) when the
  // password is longer than 128 bytes, the strength is not 1-3 or no random
  // salt could be drawn: the entry must not be written then.
  bool BeginEncrypt(const char* Password, int PasswordLength, int Strength);
  void EncryptBlock(uint8_t* Buffer, int32_t Count);
  // Writes the 10-byte authentication code to OutStream.
  void EndEncrypt();
  // New salt and verifier at the start position; the code covers only what is
  // enciphered afterwards.
  bool RestartEncrypt();

  // Reads salt and verifier from InStream. False on a wrong password (InStream
  // back at the salt), an absent password, or an unusable strength/password.
  bool BeginDecrypt(const char* Password, int PasswordLength, int64_t CompressedSize, int64_t& Overhead,
                    int Strength);
  void DecryptBlock(uint8_t* Buffer, int32_t Count);
  // Reads the stored 10-byte code behind the data and compares it.
  bool EndDecrypt();

 private:
  int64_t startPos_ = 0;
  bool keyed_ = false;  // this object keyed the module: it wipes it when it goes
  const char* password_ = nullptr;
  int passwordLength_ = 0;
  int strength_ = 0;
};

// Instance-free twins used by the codec streams; they work on the entry in
// progress (module state).
void AesEncryptBlock(uint8_t* Buffer, int32_t Count);
void AesDecryptBlock(uint8_t* Buffer, int32_t Count);
