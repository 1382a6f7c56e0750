// WinZip AE-2 with AES-256: counter-mode cipher plus HMAC-SHA1 over the
// enciphered bytes, ours beside OpenSSL (EVP aes-256-ctr + HMAC-SHA1), in the
// 64 KB pieces the codec streams hand over.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "engine/crypt/AES.h"

namespace {

// 64 << 20 is 67108864 bytes, or 1024 pieces of 65536. It must stay a multiple of kPiece, since
// the loops pass whole pieces only.
constexpr size_t kTotal = 64 << 20;
constexpr size_t kPiece = 65536;

// Not const: the benchmarks cipher this buffer in place and share it, so its content changes from
// pass to pass. That is harmless here, as only the speed is measured and no output is compared.
std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> d = [] {
    std::vector<uint8_t> v(kTotal);
    uint32_t x = 12345;
    // A linear congruential generator in 32-bit arithmetic that wraps by design. The top byte is
    // taken because the low bits of such a generator repeat after short periods.
    for (auto& c : v) c = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    return v;
  }();
  return d;
}

const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

template <bool Encrypt>
void Ours(benchmark::State& state) {
  auto& data = Data();
  for (auto _ : state) {
    // A new context per pass, so each one times a complete entry: key derivation, all the pieces,
    // and the closing MAC.
    TFcryptCtx cx;
    uint8_t ver[2], mac[10];
    FcryptInit(3, reinterpret_cast<const uint8_t*>("password"), 8, kSalt, ver, cx);
    for (size_t p = 0; p < data.size(); p += kPiece) {
      // Encrypt is a template constant, so the choice costs nothing inside the loop.
      if (Encrypt)
        FcryptEncrypt(data.data() + p, kPiece, cx);
      else
        FcryptDecrypt(data.data() + p, kPiece, cx);
    }
    FcryptEnd(mac, 10, cx);
    benchmark::DoNotOptimize(mac);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

template <bool Encrypt>
void OpenSsl(benchmark::State& state) {
  auto& data = Data();
  // Split as 32 bytes of cipher key, 32 of MAC key and 2 of password check value; the last two are
  // derived but not used here.
  uint8_t keys[66];
  // Fetched once outside the loop; the contexts made from it are created and freed in each pass.
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  for (auto _ : state) {
    // The key derivation is timed on both sides (ours runs it in FcryptInit).
    PKCS5_PBKDF2_HMAC_SHA1("password", 8, kSalt, 16, 1000, sizeof keys, keys);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    uint8_t iv[16] = {};
    iv[15] = 1;  // OpenSSL counts big-endian; the byte order is immaterial to the speed
    EVP_EncryptInit_ex(c, EVP_aes_256_ctr(), nullptr, keys, iv);
    EVP_MAC_CTX* m = EVP_MAC_CTX_new(hmac);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA1"), 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(m, keys + 32, 32, params);
    int outl;
    for (size_t p = 0; p < data.size(); p += kPiece) {
      uint8_t* b = data.data() + p;
      if (Encrypt) {
        EVP_EncryptUpdate(c, b, &outl, b, kPiece);
        EVP_MAC_update(m, b, kPiece);
      } else {
        // The MAC covers the enciphered bytes and the cipher overwrites them in place, so
        // decryption must feed the MAC first, while encryption does so afterwards.
        EVP_MAC_update(m, b, kPiece);
        // Counter mode XORs the same key stream in both directions, so the encrypt call also
        // deciphers.
        EVP_EncryptUpdate(c, b, &outl, b, kPiece);
      }
    }
    uint8_t mac[20];
    size_t macLen;
    // Gives the full 20-byte HMAC-SHA1; our side asks for 10 bytes, the length WinZip stores.
    EVP_MAC_final(m, mac, &macLen, sizeof mac);
    EVP_MAC_CTX_free(m);
    EVP_CIPHER_CTX_free(c);
    benchmark::DoNotOptimize(mac);
  }
  EVP_MAC_free(hmac);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

BENCHMARK(Ours<true>)->Name("ae2_aes256/encrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl<true>)->Name("ae2_aes256/encrypt/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK(Ours<false>)->Name("ae2_aes256/decrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl<false>)->Name("ae2_aes256/decrypt/openssl")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
