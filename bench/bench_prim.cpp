// Throughput of the shared primitives against zlib, libdeflate and OpenSSL.
// "Portable" variants switch acceleration off to show what the fallback delivers.
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace prim = qp::prim;

namespace {

// One mebibyte shared by the benchmarks here. The lengths passed to the coders must not exceed it,
// since they read from its start without a check; the largest registered is 1 << 20, exactly its
// size.
const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(1 << 20);
    // A fixed seed gives the same bytes in each run, which keeps runs comparable.
    std::mt19937 rng(42);
    for (auto& c : d) c = uint8_t(rng());
    return d;
  }();
  return data;
}

// Callers take as many leading bytes as they need: 16 for AES-128 and the PBKDF2 salt, 20 for
// HMAC-SHA1 alone, and all 32 for AES-256 and the MAC beside it.
const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// accel argument: 0 = portable, 1 = 128-bit instructions only, 2 = everything the CPU has.
struct Accel {
  // A scope guard: a benchmark holds one for its whole body, and the destructor sets kAll again so
  // that a restricted level doesn't leak into the next benchmark. It doesn't remember the earlier
  // level, so an inner guard would undo an outer one.
  explicit Accel(int64_t level) { prim::SetAcceleration(prim::Acceleration(level)); }
  ~Accel() { prim::SetAcceleration(prim::Acceleration::kAll); }
};

// Turns passes and bytes per pass into the throughput figure; len must be what one pass of the
// loop handles, not the total.
void Finish(benchmark::State& st, size_t len) {
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(len));
}

// ---- CRC-32

void BM_Crc32_Ours(benchmark::State& st) {
  // Set before the loop and held to the end of the function, so every timed call runs at this
  // level.
  Accel a(st.range(1));
  const size_t len = size_t(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(prim::Crc32Update(0, Data().data(), len));
  Finish(st, len);
}
void BM_Crc32_Zlib(benchmark::State& st) {
  const size_t len = size_t(st.range(0));
  // zlib takes a 32-bit length; the cast loses nothing at the lengths registered below.
  for (auto _ : st) benchmark::DoNotOptimize(crc32(0, Data().data(), uInt(len)));
  Finish(st, len);
}
void BM_Crc32_Libdeflate(benchmark::State& st) {
  const size_t len = size_t(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(libdeflate_crc32(0, Data().data(), len));
  Finish(st, len);
}
BENCHMARK(BM_Crc32_Ours)
    ->ArgNames({"len", "accel"})
    ->Args({4096, 2})
    ->Args({65536, 2})
    ->Args({1 << 20, 2})
    ->Args({65536, 1})
    ->Args({65536, 0});
BENCHMARK(BM_Crc32_Zlib)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_Crc32_Libdeflate)->Arg(4096)->Arg(65536)->Arg(1 << 20);

// ---- SHA family

template <typename Ctx, void (Ctx::*Init)()>
void BM_Sha_Ours(benchmark::State& st) {
  // Init is a template argument because it is a member function pointer: one body serves each
  // context type, provided that type also has Update and Final.
  Accel a(st.range(1));
  const size_t len = size_t(st.range(0));
  // Sized for the longest digest used, SHA-512 with 64 bytes; SHA-1 fills 20 and SHA-256 fills 32.
  uint8_t out[64];
  for (auto _ : st) {
    // A fresh context each pass, so setup and the final padding are timed along with the data,
    // matching the one-shot EVP_Digest on the other side.
    Ctx c;
    (c.*Init)();
    c.Update(Data().data(), len);
    c.Final(out);
    benchmark::DoNotOptimize(out);
  }
  Finish(st, len);
}

template <const EVP_MD* (*Md)()>
void BM_Sha_OpenSsl(benchmark::State& st) {
  const size_t len = size_t(st.range(0));
  uint8_t out[64];
  unsigned n;
  for (auto _ : st) {
    // Initialises, hashes and finishes in one call; the null last argument selects the default
    // implementation.
    EVP_Digest(Data().data(), len, out, &n, Md(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  Finish(st, len);
}

BENCHMARK(BM_Sha_Ours<prim::Sha1Ctx, &prim::Sha1Ctx::Init>)->Name("BM_Sha1_Ours")->ArgNames({"len", "accel"})->Args({65536, 2})->Args({65536, 0});
BENCHMARK(BM_Sha_OpenSsl<EVP_sha1>)->Name("BM_Sha1_OpenSsl")->Arg(65536);
BENCHMARK(BM_Sha_Ours<prim::Sha256Ctx, &prim::Sha256Ctx::Init>)->Name("BM_Sha256_Ours")->ArgNames({"len", "accel"})->Args({65536, 2})->Args({65536, 0});
BENCHMARK(BM_Sha_OpenSsl<EVP_sha256>)->Name("BM_Sha256_OpenSsl")->Arg(65536);
BENCHMARK(BM_Sha_Ours<prim::Sha512Ctx, &prim::Sha512Ctx::Init>)->Name("BM_Sha512_Ours")->ArgNames({"len", "accel"})->Args({65536, 2})->Args({65536, 1})->Args({65536, 0});
BENCHMARK(BM_Sha_OpenSsl<EVP_sha512>)->Name("BM_Sha512_OpenSsl")->Arg(65536);

// Each SHA-512 block function the CPU has, on 512 blocks a call (the dispatch picks one by
// CPU and call size; these show what the others deliver).
template <void (*Compress)(uint64_t*, const uint8_t*, size_t), unsigned Needs>
void BM_Sha512Block(benchmark::State& st) {
  // Needs may hold several bits and all must be present, hence the comparison with Needs and not
  // with zero. Without this test, calling the block function on an older CPU would stop the
  // program with an illegal instruction.
  if ((prim::detail::CpuFeatures() & Needs) != Needs) {
    st.SkipWithError("the CPU lacks the instructions of this block function");
    return;
  }
  const size_t len = size_t(st.range(0));
  // Starts from zeros and carries over from pass to pass. The result is no SHA-512 digest; only
  // the block function's work is wanted, without padding or initial values.
  uint64_t state[8] = {};
  for (auto _ : st) {
    // A SHA-512 block is 128 bytes, so a length of 65536 gives 512 blocks. A length that isn't a
    // multiple of 128 would be rounded down while Finish still counted all of it.
    Compress(state, Data().data(), len / 128);
    benchmark::DoNotOptimize(state);
  }
  Finish(st, len);
}
#if QP_PRIM_X86
namespace pd = prim::detail;
BENCHMARK(BM_Sha512Block<pd::Sha512CompressBmi2, pd::kBmi2>)->Name("BM_Sha512Block_Bmi2")->Arg(65536);
BENCHMARK(BM_Sha512Block<pd::Sha512CompressAvx2, pd::kAvx2>)->Name("BM_Sha512Block_Avx2")->Arg(65536);
BENCHMARK(BM_Sha512Block<pd::Sha512CompressAvx512, pd::kAvx512Vl>)->Name("BM_Sha512Block_Avx512")->Arg(65536);
BENCHMARK(BM_Sha512Block<pd::Sha512CompressAvx512x4, pd::kAvx512Vl>)->Name("BM_Sha512Block_Avx512x4")->Arg(65536);
#endif

// ---- HMAC-SHA1

void BM_HmacSha1_Ours(benchmark::State& st) {
  const size_t len = size_t(st.range(0));
  // Keyed once, before the loop, so the key setup isn't in the figure; the OpenSSL variant below
  // passes the key in each call and has it timed.
  prim::HmacSha1 mac(kKey, 20);
  uint8_t out[20];
  for (auto _ : st) {
    mac.Update(Data().data(), len);
    mac.Final(out);
    benchmark::DoNotOptimize(out);
  }
  Finish(st, len);
}
void BM_HmacSha1_OpenSsl(benchmark::State& st) {
  const size_t len = size_t(st.range(0));
  uint8_t out[20];
  unsigned n;
  for (auto _ : st) {
    HMAC(EVP_sha1(), kKey, 20, Data().data(), len, out, &n);
    benchmark::DoNotOptimize(out);
  }
  Finish(st, len);
}
BENCHMARK(BM_HmacSha1_Ours)->Arg(65536);
BENCHMARK(BM_HmacSha1_OpenSsl)->Arg(65536);

void BM_Pbkdf2HmacSha1_1000(benchmark::State& st) {
  // 66 bytes is what WinZip's AES-256 derives: 32 for the cipher, 32 for the MAC and 2 for the
  // password check. SHA-1 yields 20 at a time, so PBKDF2 needs four output blocks (three give only
  // 60) of 1000 rounds each. No byte rate is reported; the time per derivation is the figure.
  uint8_t out[66];
  for (auto _ : st) {
    prim::Pbkdf2HmacSha1("password", 8, kKey, 16, 1000, out, sizeof(out));
    benchmark::DoNotOptimize(out);
  }
}
void BM_Pbkdf2HmacSha1_1000_OpenSsl(benchmark::State& st) {
  uint8_t out[66];
  for (auto _ : st) {
    // Here the output length comes before the buffer, the reverse of our function's order.
    PKCS5_PBKDF2_HMAC_SHA1("password", 8, kKey, 16, 1000, sizeof(out), out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Pbkdf2HmacSha1_1000);
BENCHMARK(BM_Pbkdf2HmacSha1_1000_OpenSsl);

// ---- AES

enum Mode { kEcbEnc, kEcbDec, kCtr, kCbcEnc, kCbcDec };

void BM_Aes_Ours(benchmark::State& st) {
  const int bits = int(st.range(0));
  const Mode mode = Mode(st.range(1));
  Accel a(st.range(2));
  const size_t len = 65536;
  std::vector<uint8_t> out(len);
  prim::AesKey key;
  // AES decryption needs its own key schedule. Counter mode runs the cipher forwards in both
  // directions, so it doesn't belong here.
  if (mode == kEcbDec || mode == kCbcDec)
    prim::AesSetDecryptKey(key, kKey, bits);
  else
    prim::AesSetEncryptKey(key, kKey, bits);
  // Set up in every mode though only kCtr uses it; this happens before the loop and costs nothing
  // in the figure.
  prim::AesCtrLe ctr;
  ctr.Init(kKey, bits);
  uint8_t iv[16] = {1};
  for (auto _ : st) {
    // The block functions count 16-byte blocks, 65536 / 16 = 4096 a pass, while Crypt counts
    // bytes.
    if (mode == kEcbEnc)
      prim::AesEncryptBlocks(key, Data().data(), out.data(), len / 16);
    else if (mode == kEcbDec)
      prim::AesDecryptBlocks(key, Data().data(), out.data(), len / 16);
    else if (mode == kCbcEnc)
      prim::AesCbcEncrypt(key, iv, Data().data(), out.data(), len / 16);
    else if (mode == kCbcDec)
      prim::AesCbcDecrypt(key, iv, Data().data(), out.data(), len / 16);
    else
      ctr.Crypt(Data().data(), out.data(), len);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(st, len);
}

void BM_Aes_OpenSsl(benchmark::State& st) {
  const int bits = int(st.range(0));
  const Mode mode = Mode(st.range(1));
  const size_t len = 65536;
  // EVP_CipherUpdate may in general write up to one block more than it is given, hence the 16
  // spare bytes.
  std::vector<uint8_t> out(len + 16);
  const bool cbc = mode == kCbcEnc || mode == kCbcDec;
  // Any key size other than 128 selects AES-256, so AesArgs must register only 128 and 256.
  const EVP_CIPHER* c = mode == kCtr ? (bits == 128 ? EVP_aes_128_ctr() : EVP_aes_256_ctr())
                        : cbc        ? (bits == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc())
                                     : (bits == 128 ? EVP_aes_128_ecb() : EVP_aes_256_ecb());
  uint8_t iv[16] = {1};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The last argument is 0 to decrypt and 1 to encrypt; counter mode counts as encrypting. ECB
  // ignores the IV.
  EVP_CipherInit_ex(ctx, c, nullptr, kKey, iv, mode == kEcbDec || mode == kCbcDec ? 0 : 1);
  // With padding on, decryption would hold back the last block of each update to look for padding.
  // Off, each pass puts out all 65536 bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n;
  for (auto _ : st) {
    // The context runs on from pass to pass without a new init, so the key setup stays out of the
    // timing and CBC and CTR continue from where the last pass stopped.
    EVP_CipherUpdate(ctx, out.data(), &n, Data().data(), int(len));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  Finish(st, len);
}

// Registers both key sizes with the five modes, ten cases, and with acceleration levels four more.
// The number of names must match the number of values in each Args call: three with a level, two
// without.
void AesArgs(benchmark::internal::Benchmark* b, bool withAccel) {
  b->ArgNames(withAccel ? std::vector<std::string>{"bits", "mode", "accel"} : std::vector<std::string>{"bits", "mode"});
  for (int bits : {128, 256})
    for (int mode : {kEcbEnc, kEcbDec, kCtr, kCbcEnc, kCbcDec}) {
      if (withAccel)
        b->Args({bits, mode, 2});
      else
        b->Args({bits, mode});
    }
  // Restricted levels are sampled in a few modes only, to keep the list short: counter mode at
  // levels 1 and 0, and CBC encryption at level 0.
  if (withAccel) {
    b->Args({128, kCtr, 1});
    b->Args({256, kCtr, 1});
    b->Args({256, kCtr, 0});
    b->Args({256, kCbcEnc, 0});
  }
}
// Apply wants a function of the benchmark alone, so the lambda fixes the second argument.
BENCHMARK(BM_Aes_Ours)->Apply([](benchmark::internal::Benchmark* b) { AesArgs(b, true); });
BENCHMARK(BM_Aes_OpenSsl)->Apply([](benchmark::internal::Benchmark* b) { AesArgs(b, false); });

// ---- WinZip-style AES: AES-256 counter mode plus HMAC-SHA1 over the cipher text.

void BM_ZipAes256_Ours(benchmark::State& st) {
  Accel a(st.range(0));
  const size_t len = 65536;
  std::vector<uint8_t> out(len);
  prim::AesCtrLe ctr;
  ctr.Init(kKey, 256);
  prim::HmacSha1 mac(kKey, 32);
  uint8_t tag[20];
  for (auto _ : st) {
    ctr.Crypt(Data().data(), out.data(), len);
    // The MAC covers the cipher text, so it reads out, and only after Crypt has filled it.
    mac.Update(out.data(), len);
    benchmark::DoNotOptimize(out.data());
  }
  // One tag over all passes together: finishing is left out of the loop, here and in the OpenSSL
  // variant.
  mac.Final(tag);
  Finish(st, len);
}

void BM_ZipAes256_OpenSsl(benchmark::State& st) {
  const size_t len = 65536;
  std::vector<uint8_t> out(len);
  uint8_t iv[16] = {1};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, kKey, iv);
  EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* mc = EVP_MAC_CTX_new(m);
  // The length 0 makes OpenSSL take the length of the string itself, and the parameter list must
  // finish with the end marker. The const_cast is needed because the constructor takes a plain
  // char pointer.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>("SHA1"), 0),
                         OSSL_PARAM_construct_end()};
  EVP_MAC_init(mc, kKey, 32, params);
  int n;
  for (auto _ : st) {
    EVP_EncryptUpdate(ctx, out.data(), &n, Data().data(), int(len));
    // Counter mode is a stream mode, so the update above has written exactly len bytes and the MAC
    // can take them at once.
    EVP_MAC_update(mc, out.data(), len);
    benchmark::DoNotOptimize(out.data());
  }
  uint8_t tag[20];
  size_t tl;
  EVP_MAC_final(mc, tag, &tl, sizeof(tag));
  EVP_MAC_CTX_free(mc);
  EVP_MAC_free(m);
  EVP_CIPHER_CTX_free(ctx);
  Finish(st, len);
}
BENCHMARK(BM_ZipAes256_Ours)->ArgName("accel")->Arg(2)->Arg(1)->Arg(0);
BENCHMARK(BM_ZipAes256_OpenSsl);

}  // namespace

BENCHMARK_MAIN();
