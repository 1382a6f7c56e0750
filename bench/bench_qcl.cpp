// The class-based cipher library beside OpenSSL: SHA-1, SHA-256, SHA-512 and AES-256 in the
// chaining mode the encrypted files use.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <sstream>
#include <string>

#include "crypto/qcl/qclLibrary.h"

namespace {

// A multiple of the 16-byte AES block (65536 blocks), which the CBC runs need because they work
// without padding.
constexpr size_t kSize = 1 << 20;

const std::string& Data() {
  static const std::string data = [] {
    // The fixed seed makes the input the same from run to run.
    std::mt19937 rng(1);
    std::string s(kSize, '\0');
    for (auto& c : s) c = char(rng());
    return s;
  }();
  return data;
}

void QclHash(benchmark::State& state, qcl::TQCLClass cls) {
  // The class reference picks the digest, so one function times all three. The object is made
  // outside the loop and reused.
  auto h = qcl::TQCLHash::New(cls);
  for (auto _ : state) {
    // Init, Feed and Complete make one full digest per pass; Digest() is read only after Complete,
    // and using its first byte keeps the result alive for the optimiser.
    h->Init();
    h->Feed(Data().data(), kSize);
    h->Complete();
    benchmark::DoNotOptimize(h->Digest()[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OpenSslHash(benchmark::State& state, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len;
  for (auto _ : state) {
    // A one-shot digest including setup and padding, to match the three calls of QclHash.
    EVP_Digest(Data().data(), kSize, out, &len, md, nullptr);
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// BENCHMARK registers functions that take the state alone, hence these small wrappers, which fix
// the algorithm. They alternate between the two libraries so that each pair stands together in the
// output.
void BM_Qcl_SHA1(benchmark::State& s) { QclHash(s, qcl::THash_SHA1::Class()); }
void BM_OpenSSL_SHA1(benchmark::State& s) { OpenSslHash(s, EVP_sha1()); }
void BM_Qcl_SHA256(benchmark::State& s) { QclHash(s, qcl::THash_SHA256::Class()); }
void BM_OpenSSL_SHA256(benchmark::State& s) { OpenSslHash(s, EVP_sha256()); }
void BM_Qcl_SHA512(benchmark::State& s) { QclHash(s, qcl::THash_SHA512::Class()); }
void BM_OpenSSL_SHA512(benchmark::State& s) { OpenSslHash(s, EVP_sha512()); }
BENCHMARK(BM_Qcl_SHA1);
BENCHMARK(BM_OpenSSL_SHA1);
BENCHMARK(BM_Qcl_SHA256);
BENCHMARK(BM_OpenSSL_SHA256);
BENCHMARK(BM_Qcl_SHA512);
BENCHMARK(BM_OpenSSL_SHA512);

// 32 characters make 256 bits, the AES-256 key length; both libraries are given this same key.
const std::string kKey(32, 'k');

// cmCBCx with AES-256, whole blocks (the body of an encrypted file).
void QclAesCbc(benchmark::State& state, bool encrypt) {
  auto c = qcl::TQCLCipher::New(qcl::TCipher_Rijndael::Class());
  // The mode and the key are set once, before the loop, so the key setup isn't timed here.
  c->SetMode(qcl::cmCBCx);
  c->Init(kKey, "", 0xFF);
  // A copy, because the data is coded in place. The buffer isn't restored between passes, so each
  // one works on the output of the last.
  std::string buf = Data();
  for (auto _ : state) {
    if (encrypt) c->EncryptData(buf.data(), buf.data(), kSize);
    else c->DecryptData(buf.data(), buf.data(), kSize);
    c->Complete();
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OpenSslAesCbc(benchmark::State& state, bool encrypt) {
  // CBC takes an IV of one block, 16 bytes for AES whatever the key size.
  const std::string iv(16, '\xFF');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string buf = Data();
  // Larger than the input because EVP_CipherUpdate may in general write up to one block more than
  // it is given.
  std::string out(kSize + 32, '\0');
  for (auto _ : state) {
    // Runs in every pass to start again from the same IV, so OpenSSL's key setup is part of its
    // figure. As the input stays untouched in buf, each pass repeats the same work.
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                      reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
    // Without this, decryption would hold back the last block for the padding check and put out 16
    // bytes less.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                     reinterpret_cast<const unsigned char*>(buf.data()), int(kSize));
    benchmark::DoNotOptimize(out[0]);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The flag is true to encrypt; these wrappers pair each direction of one library with the same
// direction of the other.
void BM_Qcl_AES256_CBCx_Encrypt(benchmark::State& s) { QclAesCbc(s, true); }
void BM_OpenSSL_AES256_CBC_Encrypt(benchmark::State& s) { OpenSslAesCbc(s, true); }
void BM_Qcl_AES256_CBCx_Decrypt(benchmark::State& s) { QclAesCbc(s, false); }
void BM_OpenSSL_AES256_CBC_Decrypt(benchmark::State& s) { OpenSslAesCbc(s, false); }
BENCHMARK(BM_Qcl_AES256_CBCx_Encrypt);
BENCHMARK(BM_OpenSSL_AES256_CBC_Encrypt);
BENCHMARK(BM_Qcl_AES256_CBCx_Decrypt);
BENCHMARK(BM_OpenSSL_AES256_CBC_Decrypt);

// The whole stream coder as the encryption tool drives it (8192-byte chunks).
void BM_Qcl_AES256_EncipherStream(benchmark::State& state) {
  auto c = qcl::TQCLCipher::New(qcl::TCipher_Rijndael::Class());
  c->SetMode(qcl::cmCBCx);
  c->Init(kKey, "", 0xFF);
  for (auto _ : state) {
    // New streams for each pass, since coding uses up the input and fills the output. Copying the
    // mebibyte into the input stream and growing the output string are therefore timed too.
    std::istringstream in(Data());
    std::ostringstream out;
    c->EncipherStream(in, out, -1, nullptr);
    c->Complete();
    // The write position depends on everything the coder wrote, so the optimiser can't drop the
    // output.
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_Qcl_AES256_EncipherStream);

}  // namespace

BENCHMARK_MAIN();
