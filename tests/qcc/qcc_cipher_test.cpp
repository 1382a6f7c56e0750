// Rijndael and the chaining modes: FIPS-197, the key-size rules, every mode against
// OpenSSL (or the composition of OpenSSL operations that the tail rules amount to),
// chaining across calls, the IV and counter rules, and the burnt/keyed state machine.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

#include "crypto/qcc/qcc.h"
#include "qcc_test_util.h"

using namespace qcc;
using qcctest::Hex;
using qcctest::RandomBytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// OpenSSL without padding; key length picks AES-128/192/256.
Bytes Ossl(const char* mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
    // The key's byte count picks the algorithm, so a 24-byte key with mode CBC fetches
    // AES-192-CBC. A length other than 16, 24 or 32 forms a name OpenSSL does not know and ends in
    // the throw, so odd key sizes must go through EffectiveKey first.
    const std::string name = "AES-" + std::to_string(key.size() * 8) + "-" + mode;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    if (cipher == nullptr) throw std::runtime_error("no " + name);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // An empty vector stands for no IV, which is how the ECB helper calls this.
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
    // With padding left on, whole-block input would grow by 16 bytes on encryption, and decryption
    // would try to strip padding that is not there. The setting belongs after the init call, which
    // sets up the context.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // The 32 spare bytes leave room for what the update and final calls may write beyond the input
    // length. The resize below trims the buffer to the counts they report.
    Bytes out(data.size() + 32);
    int len = 0, fin = 0;
    EVP_CipherUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
    out.resize(static_cast<std::size_t>(len + fin));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

// ECB over a single block is the bare block function E. The tests use it to predict start vectors,
// CBC tails and counter keystream without relying on the class under test.
Bytes OsslEcbBlock(const Bytes& key, const Bytes& block) { return Ossl("ECB", key, {}, block, true); }

// The AES key that a key of `bits` bits runs as: bits/8 bytes, zero-extended.
Bytes EffectiveKey(const Bytes& key, std::uint32_t bits) {
    // Integer division drops a trailing half byte: 132 bits gives 16 bytes and stays AES-128,
    // while 136 gives 17 and moves up to the 24-byte key. The key must hold at least k bytes, and
    // bits must not exceed 256, or the copy would overrun the output.
    const std::size_t k = bits / 8;
    const std::size_t len = k <= 16 ? 16 : (k <= 24 ? 24 : 32);
    Bytes out(len, 0);
    std::memcpy(out.data(), key.data(), k);
    return out;
}

// The range is not checked, so from + n must not exceed the size of v.
Bytes Slice(const Bytes& v, std::size_t from, std::size_t n) { return Bytes(v.begin() + from, v.begin() + from + n); }

// Whole blocks in OpenSSL CBC, then the tail XORed with E(last chaining value).
Bytes CbcModel(const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
    // Rounds down to a block boundary: 33 bytes gives 32 with a one-byte tail, and 5 bytes gives
    // 0, which leaves the tail rule to handle the lot.
    const std::size_t whole = data.size() / 16 * 16;
    Bytes out = whole ? Ossl("CBC", key, iv, Slice(data, 0, whole), encrypt) : Bytes{};
    if (data.size() > whole) {
        // CBC chains on ciphertext in both directions. When encrypting, that is the output just
        // produced; when decrypting, it is the input.
        const Bytes& c = encrypt ? out : data;
        const Bytes cv = whole ? Slice(c, whole - 16, 16) : iv;
        // The tail uses the forward cipher even when decrypting, because XOR with the same E(cv)
        // undoes itself. With no whole block, cv is the IV.
        const Bytes k = OsslEcbBlock(key, cv);
        for (std::size_t i = whole; i < data.size(); ++i) out.push_back(data[i] ^ k[i - whole]);
    }
    return out;
}

// Ties a mode's enum value to its two direct methods, so one test body can drive both the named
// calls and the dispatch through CipherMode. The name is also the OpenSSL mode name in Reference
// and the suffix of the generated test name, so it must suit both.
struct ModeCase {
    const char* name;
    TQCC_ciphermode mode;
    void (TQCC_blockcipher::*enc)(const void*, void*, std::size_t);
    void (TQCC_blockcipher::*dec)(const void*, void*, std::size_t);
};

const ModeCase kModes[] = {
    {"CBC", cmCBC, &TQCC_blockcipher::EncryptCBC, &TQCC_blockcipher::DecryptCBC},
    {"CFB8", cmCFB8bit, &TQCC_blockcipher::EncryptCFB8bit, &TQCC_blockcipher::DecryptCFB8bit},
    {"CFB", cmCFBblock, &TQCC_blockcipher::EncryptCFBblock, &TQCC_blockcipher::DecryptCFBblock},
    {"OFB", cmOFB, &TQCC_blockcipher::EncryptOFB, &TQCC_blockcipher::DecryptOFB},
    {"CTR", cmCTR, &TQCC_blockcipher::EncryptCTR, &TQCC_blockcipher::DecryptCTR},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase. Failure output then shows the mode name instead of raw bytes.
void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

// CFB-block, OFB and CTR tails are what OpenSSL's CFB128, OFB and CTR do with a partial
// last block; CBC's tail is not CBC at all, hence the model.
Bytes Reference(const ModeCase& m, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
    if (m.mode == cmCBC) return CbcModel(key, iv, data, encrypt);
    // CbcModel already skips OpenSSL when there is no whole block; the other modes need the empty
    // message answered here.
    return data.empty() ? Bytes{} : Ossl(m.name, key, iv, data, encrypt);
}

// Bytes 00 to 1f. The 128-bit and 192-bit cases read just the first 16 or 24 of them, so one array
// serves the three key sizes.
const Bytes kFipsKey = [] {
    Bytes k(32);
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i);
    return k;
}();

TEST(Rijndael, Fips197AppendixC) {
    const Bytes plain = qcctest::Unhex("00112233445566778899aabbccddeeff");
    const struct {
        std::uint32_t bits;
        const char* cipher;
        std::uint32_t rounds;
    } cases[] = {
        {128, "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {192, "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {256, "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    // One instance is re-keyed for each size without clearing it in between, so the switch from 10
    // to 12 to 14 rounds is checked as well.
    TQCC_rijndael aes;
    for (const auto& c : cases) {
        aes.Init(kFipsKey.data(), c.bits, nullptr);
        EXPECT_EQ(aes.GetRoundCount(), c.rounds);
        std::uint8_t out[16];
        // The separate-buffer pass encrypts with EncryptECB and decrypts with DecryptBlock, and
        // the in-place pass swaps the pairs, so both names are covered in both directions.
        aes.EncryptECB(plain.data(), out);
        EXPECT_EQ(Hex(out, 16), c.cipher);
        std::uint8_t back[16];
        aes.DecryptBlock(out, back);
        EXPECT_EQ(Hex(back, 16), Hex(plain));
        // Same buffer for input and output.
        std::uint8_t inplace[16];
        std::memcpy(inplace, plain.data(), 16);
        aes.EncryptBlock(inplace, inplace);
        EXPECT_EQ(Hex(inplace, 16), c.cipher);
        aes.DecryptECB(inplace, inplace);
        EXPECT_EQ(Hex(inplace, 16), Hex(plain));
    }
}

TEST(Rijndael, ClassValuesAndSelfTest) {
    EXPECT_EQ(TQCC_rijndael::Class()->Id, 9);
    EXPECT_STREQ(TQCC_rijndael::Class()->Algorithm, "Rijndael");
    EXPECT_EQ(TQCC_rijndael::Class()->MaxKeySize, 256);
    EXPECT_EQ(TQCC_rijndael::Class()->BlockSize, 128);
    EXPECT_TRUE(TQCC_rijndael::Class()->RunSelfTest());
    TQCC_rijndael aes;
    EXPECT_EQ(aes.Id(), 9);
    EXPECT_EQ(aes.Algorithm(), "Rijndael");
    EXPECT_EQ(aes.MaxKeySize(), 256);
    EXPECT_EQ(aes.GetMaxKeySize(), 256);
    EXPECT_EQ(aes.BlockSize(), 128);
    EXPECT_TRUE(aes.RunSelfTest());
    // CBC is the mode before any SetCipherMode call. The passphrase test relies on this when it
    // calls Encrypt without choosing a mode.
    EXPECT_EQ(aes.CipherMode(), cmCBC);

    // These two base classes carry placeholder class values and a self-test that reports false.
    // The 128-bit base below them is where the block size becomes known.
    for (TQCC_cipherclass cls : {TQCC_cipher::Class(), TQCC_blockcipher::Class()}) {
        EXPECT_EQ(cls->Id, -1);
        EXPECT_STREQ(cls->Algorithm, "");
        EXPECT_EQ(cls->MaxKeySize, -1);
        EXPECT_EQ(cls->BlockSize, -1);
        EXPECT_FALSE(cls->RunSelfTest());
    }
    EXPECT_EQ(TQCC_blockcipher128::Class()->BlockSize, 128);
}

// Sizes that are not a whole standard length run as the next standard length with the
// key's whole bytes followed by zeros; a trailing half byte is dropped.
TEST(Rijndael, KeySizeRules) {
    const Bytes key = RandomBytes(32, 5);
    const Bytes block = RandomBytes(16, 6);
    // The pairs sit on both sides of each step: 132 bits still holds 16 whole bytes and runs 10
    // rounds, 136 holds 17 and needs 12, and 200 holds 25 and needs 14. Each size is a multiple of
    // four bits.
    const struct {
        std::uint32_t bits;
        std::uint32_t rounds;
    } accepted[] = {{4, 10},   {12, 10},  {64, 10},  {128, 10}, {132, 10}, {136, 12},
                    {160, 12}, {192, 12}, {196, 12}, {200, 14}, {252, 14}, {256, 14}};
    TQCC_rijndael aes;
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.bits);
        aes.Init(key.data(), c.bits, nullptr);
        EXPECT_TRUE(aes.IsInitialized());
        EXPECT_EQ(aes.GetRoundCount(), c.rounds);
        std::uint8_t out[16];
        aes.EncryptECB(block.data(), out);
        EXPECT_EQ(Hex(out, 16), Hex(OsslEcbBlock(EffectiveKey(key, c.bits), block)));
    }
    // A 4-bit key holds no whole byte: AES-128 under the all-zero key.
    aes.Init(key.data(), 4, nullptr);
    std::uint8_t out[16];
    aes.EncryptECB(block.data(), out);
    EXPECT_EQ(Hex(out, 16), Hex(OsslEcbBlock(Bytes(16, 0), block)));

    // 2 and 250 are below the limit but not multiples of four, while 260 and 512 are multiples of
    // four above 256. 0xFFFFFFFC is also a multiple of four, and adding 4 to it wraps to 0 in 32
    // bits, so a size check that rounds up by addition could let it through.
    for (std::uint32_t bits : {0u, 2u, 250u, 257u, 260u, 512u, 0xFFFFFFFCu}) {
        SCOPED_TRACE(bits);
        // A valid key is loaded before each refused one. Without it the instance would already be
        // burnt from the previous pass, and the checks below would prove nothing about dropping a
        // live key.
        aes.Init(key.data(), 128, nullptr);
        try {
            aes.Init(key.data(), bits, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const EQCC_cipher& e) {
            EXPECT_STREQ(e.what(), "Invalid key size");
        }
        // A refused key leaves the instance burnt, the old key gone.
        EXPECT_FALSE(aes.IsInitialized());
        EXPECT_EQ(aes.GetRoundCount(), 0u);
        EXPECT_THROW(aes.EncryptECB(block.data(), out), EQCC_blockcipher);
    }
}

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, AgreesWithOpenSsl) {
    const ModeCase& m = GetParam();
    const Bytes key = RandomBytes(32, 11);
    const Bytes iv = RandomBytes(16, 12);
    // 128 and 256 are native AES sizes; 160 bits brings in the zero-extended form, 20 key bytes
    // run as a 24-byte key.
    for (std::uint32_t bits : {128u, 160u, 256u}) {
        const Bytes effective = EffectiveKey(key, bits);
        // The lengths cover no input, both sides of one and two blocks, and longer runs with a
        // tail: 1000 is 62 blocks and 8 bytes, 4099 is 256 blocks and 3 bytes.
        for (std::size_t len : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000, 4099}) {
            SCOPED_TRACE(::testing::Message() << m.name << " bits " << bits << " length " << len);
            const Bytes plain = RandomBytes(len, static_cast<std::uint32_t>(len));
            const Bytes want = Reference(m, effective, iv, plain, true);
            // These modes keep the length. Stopping here also keeps a short reference from being
            // read past its end by the Decrypt call below.
            ASSERT_EQ(want.size(), len);

            // The mode-specific method is called first, while CipherMode still has its default,
            // which shows that the direct methods do not depend on that setting.
            TQCC_rijndael aes;
            aes.Init(key.data(), bits, iv.data());
            Bytes got(len);
            (aes.*m.enc)(plain.data(), got.data(), len);
            EXPECT_EQ(Hex(got), Hex(want));

            // Encrypt/Decrypt follow CipherMode; decryption agrees with OpenSSL too.
            aes.SetCipherMode(m.mode);
            // The direct call has moved the chaining value on, so it must go back to the IV before
            // the same message can give the same bytes.
            aes.Reset();
            Bytes viaMode(len);
            aes.Encrypt(plain.data(), viaMode.data(), len);
            EXPECT_EQ(Hex(viaMode), Hex(want));
            aes.Reset();
            Bytes back(len);
            // Decrypts the reference ciphertext rather than the class's own output, so matching
            // errors in both directions cannot cancel out.
            aes.Decrypt(want.data(), back.data(), len);
            EXPECT_EQ(Hex(back), Hex(plain));
            // Checks the reference against itself: its decryption must undo its encryption, which
            // matters most for the hand-built CBC tail.
            EXPECT_EQ(Hex(Reference(m, effective, iv, want, false)), Hex(plain));
        }
    }
}

TEST_P(ModeTest, InPlaceEqualsSeparateBuffers) {
    const ModeCase& m = GetParam();
    const Bytes key = RandomBytes(24, 21);
    // 37 bytes is two blocks and a 5-byte tail; 4099 is a long run that also ends in a tail.
    for (std::size_t len : {37, 4099}) {
        const Bytes plain = RandomBytes(len, 22);
        TQCC_rijndael a, b;
        // With no IV the start vector is derived from the key, so two instances with the same key
        // begin in the same state.
        a.Init(key.data(), 192, nullptr);
        b.Init(key.data(), 192, nullptr);
        Bytes separate(len);
        (a.*m.enc)(plain.data(), separate.data(), len);
        Bytes buf = plain;
        (b.*m.enc)(buf.data(), buf.data(), len);
        EXPECT_EQ(Hex(buf), Hex(separate));
        // Decrypting in place is the harder direction for modes that chain on ciphertext: the
        // input block is overwritten by its plaintext although the next block still needs it.
        b.Reset();
        (b.*m.dec)(buf.data(), buf.data(), len);
        EXPECT_EQ(Hex(buf), Hex(plain));
    }
}

// The chaining value carries over: chunks that are whole blocks (any size in CFB-8bit)
// continue the message exactly.
TEST_P(ModeTest, ChainingCarriesAcrossCalls) {
    const ModeCase& m = GetParam();
    const Bytes key = RandomBytes(32, 31);
    const Bytes plain = RandomBytes(1000, 32);
    TQCC_rijndael aes;
    aes.Init(key.data(), 256, nullptr);
    Bytes whole(plain.size());
    (aes.*m.enc)(plain.data(), whole.data(), plain.size());

    // Both lists add up to 1000 and include an empty chunk, which must leave the chaining value
    // alone. In the block modes only the last chunk, 440 bytes or 27 blocks and 8 bytes, has a
    // tail; a partial chunk earlier would move the chain on and change what follows.
    const std::vector<std::size_t> chunks =
        m.mode == cmCFB8bit ? std::vector<std::size_t>{1, 7, 300, 13, 0, 679} : std::vector<std::size_t>{16, 0, 480, 64, 440};
    for (bool decrypt : {false, true}) {
        aes.Reset();
        // The decrypting pass takes the ciphertext made in one call, so chunked decryption is
        // measured against unchunked encryption.
        const Bytes& in = decrypt ? whole : plain;
        Bytes out(plain.size());
        std::size_t pos = 0;
        for (std::size_t n : chunks) {
            (aes.*(decrypt ? m.dec : m.enc))(in.data() + pos, out.data() + pos, n);
            pos += n;
        }
        // Guards the chunk lists themselves: a wrong sum would leave part of the output unwritten.
        ASSERT_EQ(pos, plain.size());
        EXPECT_EQ(Hex(out), Hex(decrypt ? plain : whole));
    }
}

TEST_P(ModeTest, RaisesWhenNotKeyed) {
    const ModeCase& m = GetParam();
    TQCC_rijndael aes;
    std::uint8_t buf[32] = {};
    // The first pass uses an instance that has not been keyed, the second one that was keyed and
    // then cleared. Both must refuse in the same way.
    for (int round = 0; round < 2; ++round) {
        // Length 0 is included because the key check has to come before any shortcut for empty
        // input.
        for (std::size_t n : {0, 5, 32}) {
            try {
                (aes.*m.enc)(buf, buf, n);
                ADD_FAILURE() << "encrypt accepted";
            } catch (const EQCC_blockcipher& e) {
                EXPECT_STREQ(e.what(), "Cipher not initialized");
            }
            // Caught here by the more general type, so this also shows that the block cipher
            // exception derives from the cipher one.
            EXPECT_THROW((aes.*m.dec)(buf, buf, n), EQCC_cipher);
        }
        // After ClearState the instance is as new.
        aes.Init(kFipsKey.data(), 128, nullptr);
        aes.ClearState();
    }
}

INSTANTIATE_TEST_SUITE_P(All, ModeTest, ::testing::ValuesIn(kModes),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Modes, CbcTailAndChainVector) {
    const Bytes key = RandomBytes(16, 41);
    TQCC_rijndael aes;
    aes.Init(key.data(), 128, nullptr);

    // No IV: the start vector is E(zero block).
    const Bytes e0 = OsslEcbBlock(key, Bytes(16, 0));
    std::uint8_t cv[16];
    aes.GetChainVector(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(e0));
    aes.GetIV(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(e0));

    // 17 bytes: one CBC block C1, then the 17th byte XOR E(C1)[0]; CV ends as E(C1).
    const Bytes plain = RandomBytes(17, 42);
    Bytes c(17);
    aes.EncryptCBC(plain.data(), c.data(), 17);
    const Bytes c1 = Ossl("CBC", key, e0, Slice(plain, 0, 16), true);
    EXPECT_EQ(Hex(Slice(c, 0, 16)), Hex(c1));
    const Bytes ec1 = OsslEcbBlock(key, c1);
    EXPECT_EQ(c[16], plain[16] ^ ec1[0]);
    // A tail leaves E(C1) as the chaining value and not C1, so a call after a partial block starts
    // from a different state than one after whole blocks.
    aes.GetChainVector(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(ec1));

    // After 16 bytes, the chaining value is that ciphertext block.
    aes.Reset();
    Bytes c16(16);
    aes.EncryptCBC(plain.data(), c16.data(), 16);
    aes.GetChainVector(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(c1));

    // Shorter than a block: only a tail, input XOR E(StartVector).
    aes.Reset();
    Bytes shortOut(5);
    aes.EncryptCBC(plain.data(), shortOut.data(), 5);
    // The block function is applied twice: once to derive the start vector from the zero block,
    // and once more to make the keystream for the tail.
    const Bytes ee0 = OsslEcbBlock(key, e0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(shortOut[i], plain[i] ^ ee0[i]);

    aes.Reset();
    Bytes back(17);
    aes.DecryptCBC(c.data(), back.data(), 17);
    EXPECT_EQ(Hex(back), Hex(plain));
}

// The base's own CBC (one block at a time, decryption in batches) for a cipher without a
// chained core; Rijndael itself runs CBC on the shared AES core.
class GenericCbcRijndael : public TQCC_rijndael {
protected:
    // The qualified call names the 128-bit base's loop and bypasses virtual dispatch. An
    // unqualified call would come straight back to this override and recurse without end.
    void EncryptCBCBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) override {
        TQCC_blockcipher128::EncryptCBCBlocks(in, out, blocks);
    }
    void DecryptCBCBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) override {
        TQCC_blockcipher128::DecryptCBCBlocks(in, out, blocks);
    }
};

TEST(Modes, CbcBaseLoopsMatchTheChainedCore) {
    const Bytes key = RandomBytes(32, 43);
    const Bytes plain = RandomBytes(16 * 300 + 7, 44);
    // One block alone, then 129 blocks with a 3-byte tail, then 300 blocks with a 7-byte tail. As
    // 129 is odd, batches of an even size cannot divide it and must handle a remainder.
    for (std::size_t size : {std::size_t(16), std::size_t(16 * 129 + 3), plain.size()}) {
        TQCC_rijndael core;
        GenericCbcRijndael generic;
        core.Init(key.data(), 256, nullptr);
        generic.Init(key.data(), 256, nullptr);
        Bytes a(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size)), b = a;
        core.EncryptCBC(a.data(), a.data(), size);  // in place, in two calls for the other
        generic.EncryptCBC(b.data(), b.data(), 16);
        // For the 16-byte size this is a call with zero bytes, which must change neither the data
        // nor the chaining value.
        generic.EncryptCBC(b.data() + 16, b.data() + 16, size - 16);
        EXPECT_EQ(Hex(a), Hex(b)) << size;
        std::uint8_t cva[16], cvb[16];
        core.GetChainVector(cva);
        generic.GetChainVector(cvb);
        EXPECT_EQ(Hex(cva, 16), Hex(cvb, 16));
        core.Reset();
        generic.Reset();
        core.DecryptCBC(a.data(), a.data(), size);
        // Decryption runs in one call here, unlike the encryption above, so the base's batch loop
        // gets the full run of blocks.
        generic.DecryptCBC(b.data(), b.data(), size);
        EXPECT_EQ(Hex(a), Hex(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size))));
        EXPECT_EQ(Hex(b), Hex(a));
    }
}

TEST(Modes, StartVectorAndReset) {
    const Bytes key = RandomBytes(32, 51);
    const Bytes iv = RandomBytes(16, 52);
    TQCC_rijndael aes;
    aes.Init(key.data(), 256, nullptr);
    // Setting the start vector also sets the chaining value at once, with no Reset needed, as the
    // read below shows.
    aes.SetStartVector(iv.data());
    std::uint8_t cv[16];
    aes.GetChainVector(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(iv));
    std::uint8_t buf[40] = {};
    aes.EncryptOFB(buf, buf, 40);
    aes.GetChainVector(cv);
    EXPECT_NE(Hex(cv, 16), Hex(iv));
    // Reset goes back to the vector last set, not to the one that Init derived from the key.
    aes.Reset();
    aes.GetChainVector(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(iv));
    // SetIV is SetStartVector; an IV given to Init is the start vector as is.
    TQCC_rijndael other;
    other.Init(key.data(), 256, iv.data());
    other.GetIV(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(iv));
    // The temporary vector is gone at the end of this statement, so the read below depends on the
    // bytes having been taken during the call.
    other.SetIV(Bytes(16, 7).data());
    other.GetChainVector(cv);
    EXPECT_EQ(Hex(cv, 16), Hex(Bytes(16, 7)));
}

TEST(Modes, CounterIncrementAndWrap) {
    const Bytes key = RandomBytes(16, 61);
    // The counter is one 128-bit big-endian number. Starting at ff, the three blocks use ff, 100
    // and 101, and the value left behind is 102, the next unused one. The other rows carry across
    // fifteen bytes and wrap from all ones to zero.
    const struct {
        const char* start;
        const char* second;
        const char* after;  // counter after 33 bytes (three blocks, the tail included)
    } cases[] = {
        {"000000000000000000000000000000ff", "00000000000000000000000000000100", "00000000000000000000000000000102"},
        {"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000", "00000000000000000000000000000002"},
        {"00ffffffffffffffffffffffffffffff", "01000000000000000000000000000000", "01000000000000000000000000000002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const Bytes start = qcctest::Unhex(c.start);
        TQCC_rijndael aes;
        aes.Init(key.data(), 128, start.data());
        Bytes ks(33, 0);
        // Encrypting zeros in counter mode yields the bare keystream, so each 16-byte slice can be
        // compared directly with E(counter).
        aes.EncryptCTR(ks.data(), ks.data(), 33);
        EXPECT_EQ(Hex(Slice(ks, 0, 16)), Hex(OsslEcbBlock(key, start)));
        EXPECT_EQ(Hex(Slice(ks, 16, 16)), Hex(OsslEcbBlock(key, qcctest::Unhex(c.second))));
        std::uint8_t cv[16];
        aes.GetChainVector(cv);
        EXPECT_EQ(Hex(cv, 16), c.after);
        // OpenSSL's counter mode wraps the whole 128 bits the same way.
        EXPECT_EQ(Hex(ks), Hex(Ossl("CTR", key, start, Bytes(33, 0), true)));
    }
}

TEST(Cipher, OperationsRaiseUntilKeyed) {
    TQCC_rijndael aes;
    EXPECT_FALSE(aes.IsInitialized());
    std::uint8_t buf[16] = {};
    // Matches the exception type and its text, and reports a call that returns normally without
    // stopping the test, so the remaining operations are still tried.
    auto expectNotInitialized = [](auto&& op) {
        try {
            op();
            ADD_FAILURE() << "accepted";
        } catch (const EQCC_blockcipher& e) {
            EXPECT_STREQ(e.what(), "Cipher not initialized");
        }
    };
    expectNotInitialized([&] { aes.Encrypt(buf, buf, 0); });
    expectNotInitialized([&] { aes.Decrypt(buf, buf, 16); });
    expectNotInitialized([&] { aes.Reset(); });
    expectNotInitialized([&] { aes.GetChainVector(buf); });
    expectNotInitialized([&] { aes.SetStartVector(buf); });
    expectNotInitialized([&] { aes.EncryptECB(buf, buf); });
    expectNotInitialized([&] { aes.DecryptECB(buf, buf); });
    expectNotInitialized([&] { aes.EncryptText(""); });
    expectNotInitialized([&] { aes.DecryptText(""); });
    // A handler for the cipher exception takes it as well.
    EXPECT_THROW(aes.Reset(), EQCC_cipher);
    // The buffer was the destination of several refused calls, so its zeros show that a refusal
    // comes before any output is written.
    for (std::uint8_t b : buf) EXPECT_EQ(b, 0);
}

// Exposes the stored key material for the wipe checks.
class RijndaelProbe : public TQCC_rijndael {
public:
    // Compares raw bytes, so it needs no knowledge of how the round keys are laid out. One length
    // serves both arrays, which therefore must be the same size.
    bool KeysAllZero() const {
        const auto* e = reinterpret_cast<const std::uint8_t*>(&EncryptKeys);
        const auto* d = reinterpret_cast<const std::uint8_t*>(&DecryptKeys);
        for (std::size_t i = 0; i < sizeof EncryptKeys; ++i)
            if (e[i] != 0 || d[i] != 0) return false;
        return true;
    }
    // Both vectors hold 0xFF throughout while the instance is burnt, so a leftover IV or chaining
    // value shows up here.
    bool VectorsAllFF() const {
        for (int i = 0; i < 16; ++i)
            if (StartVector[i] != 0xFF || ChainVector[i] != 0xFF) return false;
        return true;
    }
};

TEST(Cipher, NewAndClearedInstancesAreBurnt) {
    RijndaelProbe aes;
    EXPECT_TRUE(aes.VectorsAllFF());
    EXPECT_TRUE(aes.KeysAllZero());
    EXPECT_EQ(aes.GetRoundCount(), 0u);
    // Keying must change both the keys and the vectors; otherwise the checks after ClearState
    // would pass without anything having been wiped.
    aes.Init(kFipsKey.data(), 256, nullptr);
    EXPECT_FALSE(aes.KeysAllZero());
    EXPECT_FALSE(aes.VectorsAllFF());
    aes.ClearState();
    EXPECT_FALSE(aes.IsInitialized());
    EXPECT_EQ(aes.GetRoundCount(), 0u);
    EXPECT_TRUE(aes.KeysAllZero());
    EXPECT_TRUE(aes.VectorsAllFF());
}

TEST(Cipher, DestructorWipesKeyedInstance) {
    // The object is built in a local buffer so that its bytes can still be examined after the
    // destructor has run. The alignment is required for placement new.
    alignas(TQCC_rijndael) unsigned char storage[sizeof(TQCC_rijndael)];
    auto* aes = new (storage) TQCC_rijndael;
    const Bytes key = RandomBytes(32, 71);
    aes->Init(key.data(), 256, nullptr);
    aes->~TQCC_rijndael();
    // Built from a pointer and a length, so zero bytes inside the object do not cut the search
    // short.
    const std::string bytes(reinterpret_cast<char*>(storage), sizeof storage);
    // The first round keys are the key itself.
    EXPECT_EQ(bytes.find(std::string(key.begin(), key.begin() + 16)), std::string::npos);
    // A 256-bit key fills two 16-byte round keys. Each half is searched for on its own, so a wipe
    // that reaches only one of them is caught.
    EXPECT_EQ(bytes.find(std::string(key.begin() + 16, key.end())), std::string::npos);
}

TEST(Cipher, InitFromPassphrase) {
    const std::string pass = "correct horse";
    // keyBits is the digest length capped at 256: MD5 gives 128, SHA-1 gives 160, and SHA-384 is
    // cut from 384 to 256.
    const struct {
        TQCC_hashclass cls;
        const char* evp;
        std::uint32_t keyBits;
    } cases[] = {
        {TQCC_md5::Class(), "MD5", 128},          // whole digest
        {TQCC_sha1::Class(), "SHA1", 160},        // whole digest, run as AES-192
        {TQCC_ripemd160::Class(), "RIPEMD160", 160},
        {TQCC_sha256::Class(), "SHA256", 256},
        {TQCC_sha384::Class(), "SHA384", 256},    // first MaxKeySize bits
        {TQCC_sha512::Class(), "SHA512", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.evp);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_MD* md = EVP_MD_fetch(nullptr, c.evp, nullptr);
        // Ends the test if the loaded OpenSSL providers do not offer the digest, instead of
        // hashing with a null algorithm.
        ASSERT_NE(md, nullptr);
        EVP_Digest(pass.data(), pass.size(), digest, &len, md, nullptr);
        EVP_MD_free(md);

        TQCC_rijndael a, b;
        a.Init(kFipsKey.data(), 128, nullptr);  // re-keying burns the old key first
        a.InitFromPassphrase(pass, c.cls);
        // The expected instance is keyed straight from OpenSSL's digest, of which Init needs only
        // the first keyBits / 8 bytes, 32 of the 64 for SHA-512.
        b.Init(digest, c.keyBits, nullptr);
        EXPECT_TRUE(a.IsInitialized());
        std::uint8_t cva[16], cvb[16];
        a.GetChainVector(cva);
        b.GetChainVector(cvb);
        // With no IV given, both start vectors are E(zero block) under their own key, so a
        // differing key would already show here, before any data is encrypted.
        EXPECT_EQ(Hex(cva, 16), Hex(cvb, 16));
        const Bytes plain = RandomBytes(50, 81);
        Bytes ea(50), eb(50);
        a.Encrypt(plain.data(), ea.data(), 50);
        b.Encrypt(plain.data(), eb.data(), 50);
        EXPECT_EQ(Hex(ea), Hex(eb));
    }
}

TEST(Cipher, InitFromPassphraseFailuresHaveOneText) {
    TQCC_rijndael aes;
    aes.Init(kFipsKey.data(), 128, nullptr);
    // A null class and two hash base classes must fail alike. The instance is keyed once before
    // the loop, so the first failure has to drop a live key and the later ones must leave it
    // burnt.
    for (TQCC_hashclass cls : {TQCC_hashclass{nullptr}, TQCC_hash::Class(), TQCC_sha512base::Class()}) {
        try {
            aes.InitFromPassphrase("x", cls);
            ADD_FAILURE() << "accepted";
        } catch (const EQCC_cipher& e) {
            EXPECT_STREQ(e.what(), "Unable to allocate sufficient memory for hash digest");
        }
        EXPECT_FALSE(aes.IsInitialized());
    }
}

}  // namespace

namespace {

// The shared primitives have a CPU-instruction path and a portable one; the classes must
// give the same bytes on both.
TEST(Cipher, PortablePrimitivePathGivesSameBytes) {
    // A 20-byte key makes both paths run the zero-extended 160-bit form.
    const Bytes key = RandomBytes(20, 91);
    const Bytes plain = RandomBytes(1000, 92);
    Bytes fast(plain.size()), portable(plain.size());
    std::string fastDigest, portableDigest;
    for (bool accelerated : {true, false}) {
        // This switch is shared state outside the objects, so it is set before any hash or cipher
        // work in the pass.
        qp::prim::SetAccelerationEnabled(accelerated);
        for (TQCC_hashclass cls : {TQCC_sha1::Class(), TQCC_sha256::Class(), TQCC_sha384::Class(),
                                   TQCC_sha512::Class(), TQCC_md5::Class(), TQCC_ripemd160::Class()})
            EXPECT_TRUE(cls->RunSelfTest()) << cls->Algorithm << (accelerated ? "" : " portable");
        EXPECT_TRUE(TQCC_rijndael::Class()->RunSelfTest());
        TQCC_rijndael aes;
        aes.Init(key.data(), 160, nullptr);
        Bytes& out = accelerated ? fast : portable;
        aes.EncryptCTR(plain.data(), out.data(), out.size());
        aes.Reset();
        // Decrypting the counter-mode output as CBC does not restore the plaintext and is not
        // meant to. It makes the final bytes depend on both the forward and the inverse cipher,
        // and 1000 bytes, 62 blocks and 8, bring in the tail too.
        aes.DecryptCBC(out.data(), out.data(), out.size());
        TQCC_sha512 h;
        h.Init();
        h.Update(plain.data(), plain.size());
        std::uint8_t d[64];
        h.Final(d);
        (accelerated ? fastDigest : portableDigest) = Hex(d, 64);
    }
    // Turns acceleration back on for the tests that run later in the same process.
    qp::prim::SetAccelerationEnabled(true);
    EXPECT_EQ(Hex(portable), Hex(fast));
    EXPECT_EQ(portableDigest, fastDigest);
}

}  // namespace
