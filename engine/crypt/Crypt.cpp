/*
 * Runs the traditional zip stream cipher over two process-wide key sets, one for entry data and
 * one for header records. Both sets exist twice: the working keys move on with every plain byte,
 * while the seeds stay put and are what a restart copies back. An entry therefore goes restart,
 * password bytes, 12-byte header, data, with no other use of the data set in between.
 */
#include "engine/crypt/Crypt.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "crypto/core/qpprim.h"

namespace {

struct TKeys {
  uint32_t k0, k1, k2;
};

TKeys gWorking[2] = {{DefaultDataSeeds.Key0, DefaultDataSeeds.Key1, DefaultDataSeeds.Key2},
                     {DefaultHeaderSeeds.Key0, DefaultHeaderSeeds.Key1, DefaultHeaderSeeds.Key2}};
// Copied from gWorking, so it has to stay below it: objects of one source file are initialised in
// order.
TKeys gSeeds[2] = {gWorking[0], gWorking[1]};

const uint32_t* CrcTable() {
  static const uint32_t* t = qp::prim::Crc32Table();
  return t;
}

inline uint32_t CrcStep(const uint32_t* t, uint32_t c, uint8_t b) { return t[(c ^ b) & 0xFF] ^ (c >> 8); }

// Each key feeds the next: k1 takes the low byte of the new k0, k2 the top byte of the new k1, so
// the steps cannot change places. Both directions pass the plain byte here, which keeps their keys
// equal.
inline void Update(const uint32_t* t, TKeys& k, uint8_t b) {
  k.k0 = CrcStep(t, k.k0, b);
  k.k1 = (k.k1 + (k.k0 & 0xFF)) * 134775813u + 1;
  k.k2 = CrcStep(t, k.k2, static_cast<uint8_t>(k.k1 >> 24));
}

inline uint8_t Keystream(const TKeys& k) {
  // Bit 1 is forced on and just 16 bits of k2 count. For k2 = 0x1234, t is 0x1236, the product
  // with 0x1237 is 0x14BB59A and the result is 0xB5.
  const uint16_t t = static_cast<uint16_t>(k.k2 | 2);
  return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1u)) >> 8);
}

TKeys& Set(TKeySet s) { return gWorking[s == ksHeader ? 1 : 0]; }

void FillRandom(uint8_t* p, std::size_t n) {
  while (n > 0) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop runs
    // until the buffer is full.
    const ssize_t r = getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("No random bytes for the encryption header");
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

}  // namespace

void UpdateKeys(TKeySet S, uint8_t Byte) { Update(CrcTable(), Set(S), Byte); }

uint8_t StreamByte(TKeySet S) { return Keystream(Set(S)); }

void EncryptBuffer(TKeySet S, void* Buffer, std::size_t Length) {
  const uint32_t* t = CrcTable();
  TKeys k = Set(S);
  auto* p = static_cast<uint8_t*>(Buffer);
  for (std::size_t i = 0; i < Length; ++i) {
    const uint8_t plain = p[i];
    p[i] = plain ^ Keystream(k);
    Update(t, k, plain);
  }
  // Stored back once at the end, so the next call continues at the next byte however the data is
  // cut into buffers.
  Set(S) = k;
}

void DecryptBuffer(TKeySet S, void* Buffer, std::size_t Length) {
  const uint32_t* t = CrcTable();
  TKeys k = Set(S);
  auto* p = static_cast<uint8_t*>(Buffer);
  for (std::size_t i = 0; i < Length; ++i) {
    const uint8_t plain = p[i] ^ Keystream(k);
    p[i] = plain;
    Update(t, k, plain);
  }
  Set(S) = k;
}

uint8_t EncryptByte(uint8_t Byte) {
  uint8_t b = Byte;
  EncryptBuffer(ksData, &b, 1);
  return b;
}

bool InitDataKeys(const std::string& Password) {
  gWorking[0] = gSeeds[0];
  // Every byte counts: a length limit would make long passwords equal to short ones.
  for (unsigned char c : Password) UpdateKeys(ksData, c);
  return true;
}

void RestartHeaderKeys() { gWorking[1] = gSeeds[1]; }

void MakeEncryptionHeaderCheck(const std::string& Password, uint16_t CheckWord, uint8_t Header[12]) {
  uint8_t plain[12];
  // Drawn before the keys are touched: if this throws, the data keys are still as they were.
  FillRandom(plain, 10);
  // Crc 0x89ABCDEF arrives as CheckWord 0x89AB: byte 10 becomes 0xAB and byte 11 0x89, the one
  // CheckEncryptionHeader compares.
  plain[10] = static_cast<uint8_t>(CheckWord & 0xFF);
  plain[11] = static_cast<uint8_t>(CheckWord >> 8);
  InitDataKeys(Password);
  for (int i = 0; i < 12; ++i) Header[i] = plain[i];
  EncryptBuffer(ksData, Header, 12);
  qp::prim::SecureZero(plain, sizeof plain);
}

void MakeEncryptionHeader(const std::string& Password, uint32_t Crc, uint8_t Header[12]) {
  MakeEncryptionHeaderCheck(Password, static_cast<uint16_t>(Crc >> 16), Header);
}

bool CheckEncryptionHeader(const uint8_t Header[12], uint16_t Flags, uint32_t Crc,
                           const std::string& Password, uint32_t Time, uint8_t* Plain) {
  if (Password.empty()) return false;
  InitDataKeys(Password);
  uint8_t buf[12];
  for (int i = 0; i < 12; ++i) buf[i] = Header[i];
  DecryptBuffer(ksData, buf, 12);
  const uint8_t check = (Flags & 0x0008) ? static_cast<uint8_t>(Time >> 8) : static_cast<uint8_t>(Crc >> 24);
  const bool ok = buf[11] == check;
  // Filled on a mismatch as well; the data keys have been replaced by then, too.
  if (Plain)
    for (int i = 0; i < 12; ++i) Plain[i] = buf[i];
  return ok;
}

bool EncryptsData(TEncryptionMethod Method) { return static_cast<int>(Method) < 7; }

TSeedKeyRecord GetWorkingKeys(TKeySet S) {
  const TKeys& k = Set(S);
  return {k.k0, k.k1, k.k2};
}

void SetWorkingKeys(TKeySet S, const TSeedKeyRecord& K) { Set(S) = {K.Key0, K.Key1, K.Key2}; }

TSeedKeyRecord GetSeedKeys(TKeySet S) {
  const TKeys& k = gSeeds[S == ksHeader ? 1 : 0];
  return {k.k0, k.k1, k.k2};
}

void ResetSeedKeys() {
  gSeeds[0] = {DefaultDataSeeds.Key0, DefaultDataSeeds.Key1, DefaultDataSeeds.Key2};
  gSeeds[1] = {DefaultHeaderSeeds.Key0, DefaultHeaderSeeds.Key1, DefaultHeaderSeeds.Key2};
}

TSeedKeys::TSeedKeys(TKeySet S) : FSet(S) {
  const TSeedKeyRecord d = S == ksHeader ? DefaultHeaderSeeds : DefaultDataSeeds;
  SetKeys(d.Key0, d.Key1, d.Key2);
}

void TSeedKeys::SetKeys(uint32_t K0, uint32_t K1, uint32_t K2) {
  // Both copies change, so the new keys apply at once and survive a restart.
  gSeeds[FSet == ksHeader ? 1 : 0] = {K0, K1, K2};
  Set(FSet) = {K0, K1, K2};
}

uint32_t TSeedKeys::Key0() const { return Set(FSet).k0; }
uint32_t TSeedKeys::Key1() const { return Set(FSet).k1; }
uint32_t TSeedKeys::Key2() const { return Set(FSet).k2; }
void TSeedKeys::SetKey0(uint32_t V) { Set(FSet).k0 = V; }
void TSeedKeys::SetKey1(uint32_t V) { Set(FSet).k1 = V; }
void TSeedKeys::SetKey2(uint32_t V) { Set(FSet).k2 = V; }
