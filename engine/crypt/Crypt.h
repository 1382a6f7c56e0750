// The traditional zip cipher: three keys stepped by CRC-32 and a linear congruential
// generator, the 12-byte encryption header in front of enciphered entry data, and the two
// process-wide key sets (entry data, and header records of archives with enciphered
// headers). One run at a time per process: the key sets are shared by every component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/Consts.h"

enum TKeySet : uint8_t { ksData = 0, ksHeader = 1 };

// Starting values of the data keys (the format's own) and of the header keys (this
// engine's, the default of the SeedHeaderKeys setting).
inline constexpr TSeedKeyRecord DefaultDataSeeds{0x12345678u, 0x23456789u, 0x34567890u};
inline constexpr TSeedKeyRecord DefaultHeaderSeeds{0x5175696Cu, 0x6C506163u, 0x6B2D4B79u};

void UpdateKeys(TKeySet Set, uint8_t Byte);
uint8_t StreamByte(TKeySet Set);
// In place; the keys continue from call to call.
void EncryptBuffer(TKeySet Set, void* Buffer, std::size_t Length);
void DecryptBuffer(TKeySet Set, void* Buffer, std::size_t Length);
// One byte with the data set.
uint8_t EncryptByte(uint8_t Byte);

// Data keys := data seeds, then every byte of Password fed in (long passwords included).
bool InitDataKeys(const std::string& Password);
// Header keys := header seeds (before every enciphered header record).
void RestartHeaderKeys();

// Ten random bytes (getrandom) and the two high bytes of Crc, enciphered after
// InitDataKeys(Password); the data keys then stand ready for the entry's data. Random
// bytes that cannot be had raise std::runtime_error (never a weak fallback).
void MakeEncryptionHeader(const std::string& Password, uint32_t Crc, uint8_t Header[12]);
// As above with a given check byte pair (bits 16-31 of CheckWord); the writer of entries
// with a data descriptor passes the DOS time in the high word.
void MakeEncryptionHeaderCheck(const std::string& Password, uint16_t CheckWord, uint8_t Header[12]);
// Deciphers the 12 header bytes (Header is left unchanged; Plain, when given, receives the
// deciphered bytes) with the keys of Password and compares the last one with the check
// byte: bits 8-15 of the DOS Time when Flags has bit 3, else bits 24-31 of Crc. False for
// an empty password. On success the data keys stand ready for the entry's data.
bool CheckEncryptionHeader(const uint8_t Header[12], uint16_t Flags, uint32_t Crc,
                           const std::string& Password, uint32_t Time, uint8_t* Plain = nullptr);

// True for the AES methods and emZip_V2.
bool EncryptsData(TEncryptionMethod Method);

// Working keys and seeds of a set, for the components that expose or copy them.
TSeedKeyRecord GetWorkingKeys(TKeySet Set);
void SetWorkingKeys(TKeySet Set, const TSeedKeyRecord& Keys);
TSeedKeyRecord GetSeedKeys(TKeySet Set);
// Both seed sets back to their defaults (done once when the process starts).
void ResetSeedKeys();

// The starting keys of one set as a component exposes them (SeedDataKeys, SeedHeaderKeys).
class TSeedKeys : public TObject {
 public:
  // Loads the defaults into the set's seeds and working keys.
  explicit TSeedKeys(TKeySet Set);
  TKeySet KeySet() const { return FSet; }
  // Seeds and working keys of the set.
  void SetKeys(uint32_t K0, uint32_t K1, uint32_t K2);
  // The working keys only; the next restart replaces them from the seeds.
  uint32_t Key0() const;
  uint32_t Key1() const;
  uint32_t Key2() const;
  void SetKey0(uint32_t Value);
  void SetKey1(uint32_t Value);
  void SetKey2(uint32_t Value);

 private:
  TKeySet FSet;
};
