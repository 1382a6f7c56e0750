// Component cipher library against OpenSSL: digests fed in 16384-byte chunks (as the
// checksum tool does) and Rijndael in each chaining mode.
#include "crypto/qcc/qcc.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

namespace {

const std::vector<std::uint8_t>& Data() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(1 << 20);
        std::mt19937 rng(7);
        for (auto& c : d) c = static_cast<std::uint8_t>(rng());
        return d;
    }();
    return data;
}

// Must divide the data size: 1048576 / 16384 = 64 whole chunks. The digest loops pass a full chunk
// at each step, so a remainder would make the last one read past the end.
constexpr std::size_t kChunk = 16384;

// The benchmark argument indexes this table and kEvpHashes alike, so both must keep the same order
// and length, and the DenseRange below must cover just their indices.
const qcc::TQCC_hashclass kHashes[] = {qcc::TQCC_md5::Class(), qcc::TQCC_sha1::Class(), qcc::TQCC_sha256::Class(),
                                       qcc::TQCC_sha512::Class(), qcc::TQCC_ripemd160::Class()};
const char* const kEvpHashes[] = {"MD5", "SHA1", "SHA256", "SHA512", "RIPEMD160"};

void BM_Digest_Ours(benchmark::State& st) {
    // Created once; Init at the start of each pass begins a new digest on the same object, so the
    // allocation isn't timed.
    auto h = kHashes[st.range(0)]->Create();
    std::uint8_t out[64];
    for (auto _ : st) {
        h->Init();
        for (std::size_t p = 0; p < Data().size(); p += kChunk) h->Update(Data().data() + p, kChunk);
        h->Final(out);
        benchmark::DoNotOptimize(out);
    }
    st.SetLabel(kHashes[st.range(0)]->Algorithm);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * Data().size()));
}

void BM_Digest_OpenSsl(benchmark::State& st) {
    // Fetched before the loop, as looking an algorithm up by name is slow and would otherwise
    // burden each digest.
    EVP_MD* md = EVP_MD_fetch(nullptr, kEvpHashes[st.range(0)], nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : st) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        for (std::size_t p = 0; p < Data().size(); p += kChunk) EVP_DigestUpdate(ctx, Data().data() + p, kChunk);
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    st.SetLabel(kEvpHashes[st.range(0)]);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * Data().size()));
}

// DenseRange includes both ends, so 0 to 4 runs all five digests.
BENCHMARK(BM_Digest_Ours)->DenseRange(0, 4);
BENCHMARK(BM_Digest_OpenSsl)->DenseRange(0, 4);

// Modes: 0 CBC encrypt, 1 CBC decrypt, 2 CTR, 3 CFB-8bit, 4 OFB.
const char* const kModeNames[] = {"CBC-enc", "CBC-dec", "CTR", "CFB8", "OFB"};
// CBC stands here twice because OpenSSL has one cipher for both directions; the direction is
// chosen at init from the mode number.
const char* const kEvpModes[] = {"AES-256-CBC", "AES-256-CBC", "AES-256-CTR", "AES-256-CFB8", "AES-256-OFB"};

// CFB8 runs the block cipher once for each byte instead of once for 16, so it gets 65536 bytes, a
// sixteenth of the data: 65536 block operations, as many as CBC needs for the whole mebibyte.
std::size_t ModeLength(int mode) { return mode == 3 ? 65536 : Data().size(); }

void BM_Rijndael_Ours(benchmark::State& st) {
    const int mode = static_cast<int>(st.range(0));
    const std::size_t len = ModeLength(mode);
    // A private copy, since the ciphers work in place and the shared data is const. Each pass
    // takes the previous pass's output as its input.
    std::vector<std::uint8_t> buf(Data().begin(), Data().begin() + static_cast<std::ptrdiff_t>(len));
    qcc::TQCC_rijndael aes;
    // The first 32 bytes of the random data serve as the 256-bit key, the same bytes the OpenSSL
    // side uses. Init stands before the loop, so the key setup isn't timed.
    aes.Init(Data().data(), 256, nullptr);
    for (auto _ : st) {
        // The case numbers follow the order of kModeNames; OFB is the default branch, mode 4.
        switch (mode) {
            case 0: aes.EncryptCBC(buf.data(), buf.data(), len); break;
            case 1: aes.DecryptCBC(buf.data(), buf.data(), len); break;
            case 2: aes.EncryptCTR(buf.data(), buf.data(), len); break;
            case 3: aes.EncryptCFB8bit(buf.data(), buf.data(), len); break;
            default: aes.EncryptOFB(buf.data(), buf.data(), len); break;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    st.SetLabel(kModeNames[mode]);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * len));
}

void BM_Rijndael_OpenSsl(benchmark::State& st) {
    const int mode = static_cast<int>(st.range(0));
    const std::size_t len = ModeLength(mode);
    std::vector<std::uint8_t> buf(Data().begin(), Data().begin() + static_cast<std::ptrdiff_t>(len));
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, kEvpModes[mode], nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The key is bytes 0 to 31 of the data and the IV the 16 bytes after them. Only mode 1
    // decrypts.
    EVP_CipherInit_ex(ctx, cipher, nullptr, Data().data(), Data().data() + 32, mode == 1 ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int outLen = 0;
    for (auto _ : st) {
        // OpenSSL allows input and output to be the same buffer, but not to overlap in part. Both
        // lengths are multiples of 16, so no partial block is left in the context.
        EVP_CipherUpdate(ctx, buf.data(), &outLen, buf.data(), static_cast<int>(len));
        benchmark::DoNotOptimize(buf.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    st.SetLabel(kModeNames[mode]);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * len));
}

BENCHMARK(BM_Rijndael_Ours)->DenseRange(0, 4);
BENCHMARK(BM_Rijndael_OpenSsl)->DenseRange(0, 4);

}  // namespace
BENCHMARK_MAIN();
