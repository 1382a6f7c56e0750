// The traditional zip cipher's header carries one check byte, so about one wrong password in
// 256 passes it. Archives that outside tools encipher get random header bytes on every run;
// a test that types a wrong password makes its archive again until every wrong password it
// types fails every enciphered entry, so that the run's outcome never hangs on chance.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qp::test {

namespace zipcrypto_detail {

inline uint32_t Crc32Byte(uint32_t Crc, uint8_t B) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table[(Crc ^ B) & 0xFF] ^ (Crc >> 8);
}

struct Keys {
  uint32_t K0 = 0x12345678, K1 = 0x23456789, K2 = 0x34567890;
  void Update(uint8_t P) {
    K0 = Crc32Byte(K0, P);
    K1 = (K1 + (K0 & 0xFF)) * 134775813u + 1;
    K2 = Crc32Byte(K2, static_cast<uint8_t>(K1 >> 24));
  }
  uint8_t Decipher(uint8_t C) {
    const uint32_t t = static_cast<uint16_t>(K2 | 2);
    const uint8_t p = C ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    Update(p);
    return p;
  }
};

inline uint32_t Le(const std::string& B, size_t At, int Bytes) {
  uint32_t v = 0;
  for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(B[At + i]);
  return v;
}

}  // namespace zipcrypto_detail

// True when Password passes the check byte of no enciphered entry of the zip at Path (read
// through its central directory). False also for a file that is no readable zip.
inline bool PasswordFailsEveryEntry(const std::string& Path, const std::string& Password) {
  using namespace zipcrypto_detail;
  std::ifstream in(Path, std::ios::binary);
  const std::string z((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (z.size() < 22) return false;
  size_t end = std::string::npos;
  for (size_t i = z.size() - 22 + 1; i-- > 0;)
    if (Le(z, i, 4) == 0x06054b50) {
      end = i;
      break;
    }
  if (end == std::string::npos) return false;
  const uint32_t count = Le(z, end + 10, 2);
  size_t at = Le(z, end + 16, 4);
  for (uint32_t n = 0; n < count; ++n) {
    if (at + 46 > z.size() || Le(z, at, 4) != 0x02014b50) return false;
    const uint32_t flags = Le(z, at + 8, 2), time = Le(z, at + 12, 2), crc = Le(z, at + 16, 4);
    const size_t local = Le(z, at + 42, 4);
    at += 46 + Le(z, at + 28, 2) + Le(z, at + 30, 2) + Le(z, at + 32, 2);
    if (!(flags & 1) || (flags & 0x40)) continue;  // plain, or the strong cipher
    if (local + 30 > z.size()) return false;
    const size_t data = local + 30 + Le(z, local + 26, 2) + Le(z, local + 28, 2);
    if (data + 12 > z.size()) return false;
    Keys k;
    for (char c : Password) k.Update(static_cast<uint8_t>(c));
    uint8_t last = 0;
    for (int i = 0; i < 12; ++i) last = k.Decipher(static_cast<uint8_t>(z[data + i]));
    const uint8_t check = (flags & 8) ? static_cast<uint8_t>(time >> 8) : static_cast<uint8_t>(crc >> 24);
    if (last == check) return false;
  }
  return true;
}

// Runs Make (which writes the zip at Path and returns whether it could) until each of Wrong
// fails every enciphered entry; false when Make fails or chance keeps failing the test.
template <class MakeZip>
bool MakeZipRefusing(const std::string& Path, const std::vector<std::string>& Wrong, MakeZip Make) {
  for (int round = 0; round < 20; ++round) {
    std::remove(Path.c_str());
    if (!Make()) return false;
    bool refused = true;
    for (const std::string& w : Wrong) refused = refused && PasswordFailsEveryEntry(Path, w);
    if (refused) return true;
  }
  return false;
}

}  // namespace qp::test
