// WinZip AES entry encryption.
#include "engine/crypt/AES.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "engine/io/Streams.h"

using qp::prim::SecureZero;

namespace {

// Module state: one AES entry in progress for the whole program.
struct TAesModule {
  // Both streams are borrowed: SetStreams replaces them, and nothing here frees them.
  TStream* In = nullptr;
  TStream* Out = nullptr;
  int Strength = 0;
  uint16_t PwdLen = 0;
  uint8_t Computed[16] = {};  // verifier or code computed here
  uint8_t Stored[16] = {};    // the one read or to be written
  // Ctx.Mode is 0 while no keys are set; the block functions test it before touching any data.
  TFcryptCtx Ctx;

  void WipeBuffers() {
    SecureZero(Computed, sizeof Computed);
    SecureZero(Stored, sizeof Stored);
  }
};

// Built on first use and shared by every TvovAES object, so two entries cannot be worked on in
// turns: keying one wipes the other's keys.
TAesModule& Module() {
  static TAesModule m;
  return m;
}

void WipeCtx(TFcryptCtx& cx) {
  cx.Ctr.Wipe();
  cx.Hmac = qp::prim::HmacSha1();
  cx.PwdLen = 0;
  cx.Mode = 0;
}

// Clears what the previous entry left and takes this entry's strength and password length;
// false when the entry's stream is missing or either value can never be valid.
bool StartEntry(TAesModule& m, const TStream* Stream, int PasswordLength, int Strength) {
  m.WipeBuffers();
  WipeCtx(m.Ctx);
  if (!Stream || PasswordLength < 0 || PasswordLength > AesMaxPasswordLength || Strength < 1 || Strength > 3)
    return false;
  m.Strength = Strength;
  m.PwdLen = static_cast<uint16_t>(PasswordLength);
  return true;
}

// The differences of all n bytes are gathered before the result is tested, so the time taken does
// not tell where the first mismatch lies.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t d = 0;
  for (size_t i = 0; i < n; i++) d |= static_cast<uint8_t>(a[i] ^ b[i]);
  return d == 0;
}

// The system's random source. Salts must never repeat under one password,
// so a clock is no substitute.
int SystemEntropy(uint8_t* buf, unsigned len) {
  for (;;) {
    // A call may deliver fewer bytes than asked, so the count is returned and TAesPrng::Update
    // loops for the rest; an interrupted call is simply repeated.
    ssize_t n = getrandom(buf, len, 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

}  // namespace

// ---- key derivation and file-encryption context ----

void AesDeriveKey(const uint8_t* Password, unsigned PwdLen, const uint8_t* Salt, unsigned SaltLen,
                  unsigned Iterations, uint8_t* Key, unsigned KeyLen) {
  // Stands in for a null pointer only; a null password or salt must come with length 0.
  static const uint8_t kNone = 0;
  qp::prim::Pbkdf2HmacSha1(Password ? Password : &kNone, PwdLen, Salt ? Salt : &kNone, SaltLen, Iterations, Key,
                           KeyLen);
}

// One derivation yields the cipher key, the HMAC key and the two verifier bytes, in that order.
// With a 32-byte key, bytes 0-31 go to the cipher, 32-63 to the HMAC, and 64 and 65 to PwdVer.
int FcryptInit(int Mode, const uint8_t* Password, unsigned PwdLen, const uint8_t* Salt, uint8_t PwdVer[2],
               TFcryptCtx& Cx) {
  // Wiped before the checks, so that each early return leaves Mode at 0 and no key of the previous
  // entry in use.
  WipeCtx(Cx);
  if (PwdLen > static_cast<unsigned>(AesMaxPasswordLength)) return AesPasswordTooLong;
  if (Mode < 1 || Mode > 3) return AesBadMode;
  const int kl = AesKeyLength(Mode);
  uint8_t kbuf[2 * 32 + AesPwdVerLength];
  AesDeriveKey(Password, PwdLen, Salt, static_cast<unsigned>(AesSaltLength(Mode)), AesKeyingIterations, kbuf,
               static_cast<unsigned>(2 * kl + AesPwdVerLength));
  if (!Cx.Ctr.Init(kbuf, kl * 8)) {
    SecureZero(kbuf, sizeof kbuf);
    return AesBadMode;
  }
  Cx.Hmac.Init(kbuf + kl, static_cast<size_t>(kl));
  PwdVer[0] = kbuf[2 * kl];
  PwdVer[1] = kbuf[2 * kl + 1];
  SecureZero(kbuf, sizeof kbuf);
  // Set only once both keys are in place, since a nonzero Mode lets the block functions work.
  Cx.Mode = Mode;
  Cx.PwdLen = PwdLen;
  return AesGoodReturn;
}

// The code is taken over the enciphered bytes, so each piece is enciphered first and then hashed.
// 10000 bytes go as 4096, 4096 and 1808.
void FcryptEncrypt(uint8_t* Data, size_t Len, TFcryptCtx& Cx) {
  // Code each piece while the cipher's output is still in the nearest cache.
  constexpr size_t kPiece = 4096;
  for (size_t p = 0; p < Len; p += kPiece) {
    size_t n = Len - p < kPiece ? Len - p : kPiece;
    Cx.Ctr.Crypt(Data + p, Data + p, n);
    Cx.Hmac.Update(Data + p, n);
  }
}

void FcryptDecrypt(uint8_t* Data, size_t Len, TFcryptCtx& Cx) {
  // Must come before the decryption, which works in place and overwrites the enciphered bytes the
  // code covers.
  Cx.Hmac.Update(Data, Len);
  Cx.Ctr.Crypt(Data, Data, Len);
}

// Mac receives the first MacLen bytes of the digest, at most its full size. The keys are gone
// afterwards, so another entry needs FcryptInit again.
void FcryptEnd(uint8_t* Mac, int MacLen, TFcryptCtx& Cx) {
  uint8_t full[qp::prim::HmacSha1::kDigestSize];
  Cx.Hmac.Final(full);
  if (MacLen > static_cast<int>(sizeof full)) MacLen = sizeof full;
  if (MacLen > 0) std::memcpy(Mac, full, static_cast<size_t>(MacLen));
  SecureZero(full, sizeof full);
  WipeCtx(Cx);
}

// ---- salt generator ----

TAesPrng::TAesPrng(TEntropy Source) : entropy_(Source ? Source : &SystemEntropy) {
  std::memset(pool_, 0, sizeof pool_);
  std::memset(out_, 0, sizeof out_);
  // The first Update fills the zeroed pool with entropy, the 20 rounds stir it, and the second
  // makes that pool the output and gathers fresh entropy for the next one.
  Update();
  for (int i = 0; i < 20; i++) Mix(pool_);
  Update();
}

TAesPrng::~TAesPrng() {
  SecureZero(pool_, sizeof pool_);
  SecureZero(out_, sizeof out_);
}

// Stirs the whole pool in place with SHA-1, 20 bytes at a time, so kPoolLen must be a multiple of
// 20.
void TAesPrng::Mix(uint8_t* Buf) {
  for (unsigned i = 0; i < kPoolLen; i += 20) {
    uint32_t state[5];
    // The chaining value is the 20 bytes before this piece, already rewritten in this pass; the
    // first piece wraps round to the pool's last 20.
    const uint8_t* chain = i == 0 ? Buf + kPoolLen - 20 : Buf + i - 20;
    for (int k = 0; k < 5; k++)
      state[k] = static_cast<uint32_t>(chain[4 * k]) | (static_cast<uint32_t>(chain[4 * k + 1]) << 8) |
                 (static_cast<uint32_t>(chain[4 * k + 2]) << 16) | (static_cast<uint32_t>(chain[4 * k + 3]) << 24);
    uint8_t block[64];
    // The 64 input bytes start at the piece itself and wrap at the pool's end.
    for (unsigned k = 0; k < 64; k++) block[k] = Buf[(i + k) % kPoolLen];
    qp::prim::Sha1Ctx::Compress(state, block, 1);
    for (int k = 0; k < 5; k++) {
      Buf[i + 4 * k] = static_cast<uint8_t>(state[k]);
      Buf[i + 4 * k + 1] = static_cast<uint8_t>(state[k] >> 8);
      Buf[i + 4 * k + 2] = static_cast<uint8_t>(state[k] >> 16);
      Buf[i + 4 * k + 3] = static_cast<uint8_t>(state[k] >> 24);
    }
    SecureZero(block, sizeof block);
  }
}

// The old pool becomes the new output, and the pool is refilled, combined with the complement of
// its old content and stirred. Both are mixed separately, so the bytes given out are not the
// pool's own.
void TAesPrng::Update() {
  std::memcpy(out_, pool_, kPoolLen);
  unsigned len = 0;
  while (len < kPoolLen) {
    int n = entropy_(pool_ + len, kPoolLen - len);
    if (n <= 0) {
      // None of these methods sets this back, so after one failure of the source every later Draw
      // reports false.
      ok_ = false;
      break;
    }
    len += static_cast<unsigned>(n);
  }
  for (unsigned i = 0; i < kPoolLen; i++) pool_[i] ^= static_cast<uint8_t>(~out_[i]);
  Mix(pool_);
  Mix(out_);
}

// Data is filled even when the source has failed, so the result must be checked before the bytes
// are used. pos_ carries on between calls, so no output byte is handed out twice.
bool TAesPrng::Draw(uint8_t* Data, unsigned Len) {
  for (unsigned i = 0; i < Len; i++) {
    if (pos_ == kPoolLen) {
      Update();
      pos_ = 0;
    }
    Data[i] = out_[pos_++];
  }
  return ok_;
}

// ---- TvovAES ----

TvovAES::TvovAES(TStream* InStream, TStream* OutStream) { SetStreams(InStream, OutStream); }

void TvovAES::SetStreams(TStream* InStream, TStream* OutStream) {
  TAesModule& m = Module();
  m.In = InStream;
  m.Out = OutStream;
  // RestartEncrypt returns to this position, so the streams must be set when the output stands
  // where the salt will go.
  startPos_ = OutStream ? OutStream->Position() : 0;
}

TvovAES::~TvovAES() {
  // Objects that never keyed the module (every entry of a run without AES) leave it as it is.
  if (!keyed_) return;
  TAesModule& m = Module();
  m.WipeBuffers();
  WipeCtx(m.Ctx);
}

bool TvovAES::BeginEncrypt(const char* Password, int PasswordLength, int Strength) {
  keyed_ = true;
  // Only the pointer is kept; the password must stay valid as long as RestartEncrypt may be
  // called.
  password_ = Password;
  passwordLength_ = PasswordLength;
  strength_ = Strength;
  TAesModule& m = Module();
  // An entry that cannot really be enciphered must not be written at all.
  if (!StartEntry(m, m.Out, PasswordLength, Strength)) return false;
  uint8_t salt[16];
  const int saltLen = AesSaltLength(Strength);
  TAesPrng prng;
  if (!prng.Draw(salt, static_cast<unsigned>(saltLen))) return false;
  if (FcryptInit(Strength, reinterpret_cast<const uint8_t*>(Password), static_cast<unsigned>(PasswordLength), salt,
                 m.Computed, m.Ctx) != AesGoodReturn)
    return false;
  // Salt and verifier are written only after keying has succeeded, so a refused entry leaves the
  // output untouched.
  m.Out->WriteBuffer(salt, saltLen);
  m.Out->WriteBuffer(m.Computed, AesPwdVerLength);
  return true;
}

void TvovAES::EncryptBlock(uint8_t* Buffer, int32_t Count) { AesEncryptBlock(Buffer, Count); }

// Call once after the last block: it appends the authentication code behind the data and wipes the
// keys.
void TvovAES::EndEncrypt() {
  TAesModule& m = Module();
  FcryptEnd(m.Stored, AesMacLength, m.Ctx);
  if (m.Out) m.Out->WriteBuffer(m.Stored, AesMacLength);
  m.WipeBuffers();
}

// Goes back to the entry's start and keys it again with a new salt, so all data must be enciphered
// anew; bytes from the first attempt do not fit the new keys.
bool TvovAES::RestartEncrypt() {
  TAesModule& m = Module();
  m.WipeBuffers();
  if (!m.Out) return false;
  m.Out->SetPosition(startPos_);
  return BeginEncrypt(password_, passwordLength_, strength_);
}

// Reads salt and verifier and leaves the stream at the first data byte. Overhead is meaningful
// only on success: after a failed try it still counts the bytes read, although the stream has been
// moved back.
bool TvovAES::BeginDecrypt(const char* Password, int PasswordLength, int64_t CompressedSize, int64_t& Overhead,
                           int Strength) {
  (void)CompressedSize;
  Overhead = 0;
  if (!Password) return false;
  keyed_ = true;
  password_ = Password;
  passwordLength_ = PasswordLength;
  strength_ = Strength;
  TAesModule& m = Module();
  // A strength byte outside 1-3 or an over-long password can never match:
  // refuse before reading so the stream stays at the salt.
  if (!StartEntry(m, m.In, PasswordLength, Strength)) return false;
  const int64_t pos = m.In->Position();
  uint8_t salt[16] = {};
  const int saltLen = AesSaltLength(Strength);
  int32_t n = m.In->Read(salt, saltLen);
  if (n > 0) Overhead += n;
  bool ok = n == saltLen &&
            FcryptInit(Strength, reinterpret_cast<const uint8_t*>(Password), static_cast<unsigned>(PasswordLength),
                       salt, m.Computed, m.Ctx) == AesGoodReturn;
  if (n == saltLen) {
    int32_t v = m.In->Read(m.Stored, AesPwdVerLength);
    if (v > 0) Overhead += v;
    // Two bytes let about one wrong password in 65536 through, so only EndDecrypt settles whether
    // the data is right.
    ok = ok && v == AesPwdVerLength && ConstantTimeEqual(m.Computed, m.Stored, AesPwdVerLength);
  }
  if (ok) {
    // The code behind the data is counted in advance, though EndDecrypt reads it later. At
    // strength 3 that makes 16 + 2 + 10 = 28 bytes.
    Overhead += AesMacLength;
    return true;
  }
  // Leave the stream at the salt for the next password to try.
  m.In->SetPosition(pos);
  WipeCtx(m.Ctx);
  m.WipeBuffers();
  return false;
}

void TvovAES::DecryptBlock(uint8_t* Buffer, int32_t Count) { AesDecryptBlock(Buffer, Count); }

// The stream must stand right behind the entry's data, where the code begins. The blocks have been
// handed out by then, so false means that data already delivered is not to be relied on.
bool TvovAES::EndDecrypt() {
  TAesModule& m = Module();
  FcryptEnd(m.Computed, AesMacLength, m.Ctx);
  bool ok = false;
  if (m.In) {
    int32_t n = m.In->Read(m.Stored, AesMacLength);
    ok = n == AesMacLength && ConstantTimeEqual(m.Computed, m.Stored, AesMacLength);
  }
  m.WipeBuffers();
  return ok;
}

void AesEncryptBlock(uint8_t* Buffer, int32_t Count) {
  if (Count <= 0) return;
  TFcryptCtx& cx = Module().Ctx;
  if (cx.Mode == 0) {
    // Never let plain data through when the keys were refused.
    SecureZero(Buffer, static_cast<size_t>(Count));
    return;
  }
  FcryptEncrypt(Buffer, static_cast<size_t>(Count), cx);
}

// Without keys the buffer is left as it was, still enciphered, whereas AesEncryptBlock clears it.
void AesDecryptBlock(uint8_t* Buffer, int32_t Count) {
  TFcryptCtx& cx = Module().Ctx;
  if (Count > 0 && cx.Mode != 0) FcryptDecrypt(Buffer, static_cast<size_t>(Count), cx);
}
