// Digest components against OpenSSL: random data fed in chunks, the padding boundaries,
// the idle/running state machine, the class values and the self-tests.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>

#include "crypto/qcc/qcc.h"
#include "qcc_test_util.h"

using namespace qcc;
using qcctest::Hex;

namespace {

// Ties a digest class to the names OpenSSL knows it by and to the class values it must report. The
// size is in bits, so buffer sizes are found by dividing by 8: 160 bits make a 20-byte digest.
struct DigestCase {
    TQCC_hashclass cls;
    const char* evpName;
    const char* dgstOption;
    int id;
    const char* algorithm;
    int bits;
};

const DigestCase kDigests[] = {
    {TQCC_md5::Class(), "MD5", "-md5", 16, "MD5", 128},
    {TQCC_sha1::Class(), "SHA1", "-sha1", 2, "SHA1", 160},
    {TQCC_sha256::Class(), "SHA256", "-sha256", 28, "SHA256", 256},
    {TQCC_sha384::Class(), "SHA384", "-sha384", 29, "SHA384", 384},
    {TQCC_sha512::Class(), "SHA512", "-sha512", 30, "SHA512", 512},
    {TQCC_ripemd160::Class(), "RIPEMD160", "-ripemd160", 10, "RipeMD-160", 160},
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it the parameter would appear as a dump of raw bytes.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.algorithm; }

std::string OpenSslDigest(const char* name, const std::vector<std::uint8_t>& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    // A digest that OpenSSL cannot supply yields a text that no hex string can equal, so the
    // comparison fails and shows the missing name.
    if (md == nullptr) return "(no " + std::string(name) + " in OpenSSL)";
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    EVP_MD_free(md);
    return Hex(out, len);
}

// Feeds data in chunks whose sizes cycle through `chunks` (0 = one chunk).
std::string OurDigest(TQCC_hashclass cls, const std::vector<std::uint8_t>& data, std::vector<std::size_t> chunks) {
    std::unique_ptr<TQCC_hash> h = cls->Create();
    h->Init();
    std::size_t pos = 0, k = 0;
    while (pos < data.size()) {
        // An empty list feeds all data in one call. A 0 in the list makes an empty Update and
        // leaves pos where it was, so a list needs at least one nonzero size for the loop to end.
        // Empty data skips the loop, and Final follows Init directly.
        std::size_t n = chunks.empty() ? data.size() : chunks[k++ % chunks.size()];
        // The last chunk is cut to what is left: 65 bytes with sizes 63 and 64 are fed as 63 and
        // 2.
        n = std::min(n, data.size() - pos);
        h->Update(data.data() + pos, n);
        pos += n;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(cls->HashSize / 8));
    h->Final(out.data());
    return Hex(out);
}

class DigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, ClassValuesAndSelfTest) {
    const DigestCase& c = GetParam();
    EXPECT_EQ(c.cls->Id, c.id);
    EXPECT_STREQ(c.cls->Algorithm, c.algorithm);
    EXPECT_EQ(c.cls->HashSize, c.bits);
    EXPECT_TRUE(c.cls->RunSelfTest());
    auto h = c.cls->Create();
    EXPECT_EQ(h->Id(), c.id);
    EXPECT_EQ(h->Algorithm(), c.algorithm);
    EXPECT_EQ(h->HashSize(), c.bits);
    EXPECT_EQ(h->GetHashSize(), c.bits);
    EXPECT_TRUE(h->RunSelfTest());
    EXPECT_EQ(h->ClassType(), c.cls);
}

// Lengths around the padding boundaries (55/56, 111/112), full blocks and odd sizes,
// each fed whole, byte by byte, in 63/64/65-byte chunks and in random chunks.
TEST_P(DigestTest, EqualsOpenSslForAnySplit) {
    const DigestCase& c = GetParam();
    // The fixed seed gives the same splits on each run, so a failing split can be repeated.
    std::mt19937 rng(42);
    const std::size_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 111, 112, 113, 127, 128, 129, 1000, 16384, 100003};
    for (std::size_t len : lengths) {
        const auto data = qcctest::RandomBytes(len, static_cast<std::uint32_t>(len) + 7);
        const std::string want = OpenSslDigest(c.evpName, data);
        SCOPED_TRACE(::testing::Message() << c.algorithm << " length " << len);
        EXPECT_EQ(OurDigest(c.cls, data, {}), want);
        // Feeding byte by byte costs one Update call per byte, so the 100003-byte message is left
        // out and 16384 is the longest one fed this way.
        if (len <= 20000) {
            EXPECT_EQ(OurDigest(c.cls, data, {1}), want);
        }
        // The first three calls end at bytes 63, 127 and 192: twice one byte short of a 64-byte
        // boundary, then exactly on one.
        EXPECT_EQ(OurDigest(c.cls, data, {63, 64, 65}), want);
        std::vector<std::size_t> random;
        // Sizes run from 0 to 299, so a split may contain empty updates and chunks that span
        // several blocks.
        for (int i = 0; i < 16; ++i) random.push_back(rng() % 300);
        EXPECT_EQ(OurDigest(c.cls, data, random), want);
    }
}

// The command-line tool as a second, independent path to the same oracle.
TEST_P(DigestTest, EqualsOpenSslDgstCommand) {
    const DigestCase& c = GetParam();
    const auto data = qcctest::RandomBytes(70001, 99);
    // The process id keeps test programs running at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("qcc_dgst_" + std::to_string(getpid()));
    {
        // The stream lives in its own scope, so it is flushed and closed before the tool opens the
        // file.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    int rc = -1;
    const std::string out = qcctest::RunTool({"/usr/bin/openssl", "dgst", c.dgstOption, "-r", path.string()}, "", rc);
    // The file goes before the exit status is asserted, because a failed ASSERT leaves the test at
    // once.
    std::filesystem::remove(path);
    ASSERT_EQ(rc, 0) << out;
    // With -r the tool prints the hex digest first and the file name after a space, so the text up
    // to the first space is the digest.
    EXPECT_EQ(out.substr(0, out.find(' ')), OurDigest(c.cls, data, {16384}));
}

TEST_P(DigestTest, IdleAndRunningStates) {
    const DigestCase& c = GetParam();
    auto h = c.cls->Create();
    const std::size_t n = static_cast<std::size_t>(c.bits / 8);
    // Eight bytes more than the digest needs, all 0xA5, serve as a guard area that shows a write
    // past the end.
    std::vector<std::uint8_t> out(n + 8, 0xA5);

    // A new instance is idle: everything but Init raises, even for nothing to feed.
    EXPECT_FALSE(h->IsInitialized());
    EXPECT_THROW(h->Update("x", 1), EQCC_hash);
    EXPECT_THROW(h->UpdateFromString(""), EQCC_hash);
    try {
        h->Final(out.data());
        FAIL() << "Final on an idle digest did not raise";
    } catch (const EQCC_hash& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    // A refused Final must leave the caller's buffer untouched.
    EXPECT_EQ(out[0], 0xA5);

    // Final writes exactly HashSize/8 bytes and leaves the instance idle.
    h->Init();
    h->UpdateFromString("abc");
    h->Final(out.data());
    EXPECT_EQ(Hex(out.data(), n), OpenSslDigest(c.evpName, {'a', 'b', 'c'}));
    for (std::size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5);
    EXPECT_FALSE(h->IsInitialized());
    EXPECT_THROW(h->Final(out.data()), EQCC_hash);
    EXPECT_THROW(h->UpdateFromString("a"), EQCC_hash);

    // Init starts afresh, also in the middle of a message; ClearState drops a message.
    h->Init();
    h->UpdateFromString("garbage");
    h->Init();
    h->UpdateFromString("abc");
    h->Final(out.data());
    EXPECT_EQ(Hex(out.data(), n), OpenSslDigest(c.evpName, {'a', 'b', 'c'}));
    h->Init();
    h->UpdateFromString("abc");
    h->ClearState();
    EXPECT_FALSE(h->IsInitialized());
    EXPECT_THROW(h->UpdateFromString("a"), EQCC_hash);
}

INSTANTIATE_TEST_SUITE_P(All, DigestTest, ::testing::ValuesIn(kDigests),
                         [](const auto& p) { return std::string(p.param.evpName); });

TEST(DigestBases, AbstractClassValues) {
    // The abstract bases report -1 and an empty name, and their Create is null, so code that
    // builds instances from a class value must not call it for them.
    for (TQCC_hashclass cls : {TQCC_hash::Class(), TQCC_sha512base::Class()}) {
        EXPECT_EQ(cls->Id, -1);
        EXPECT_STREQ(cls->Algorithm, "");
        EXPECT_EQ(cls->HashSize, -1);
        EXPECT_FALSE(cls->RunSelfTest());
        EXPECT_EQ(cls->Create, nullptr);
    }
}

// Destroying a running digest wipes its chaining state and buffered input.
TEST(DigestBases, DestructorWipesRunningState) {
    // The object is built in storage the test owns, so its bytes can still be read after the
    // destructor has been called by hand.
    alignas(TQCC_sha1) unsigned char storage[sizeof(TQCC_sha1)];
    auto* h = new (storage) TQCC_sha1;
    h->Init();
    const char secret[] = "0123456789secret-secret-secret";
    h->Update(secret, sizeof secret - 1);  // stays in the block buffer
    h->~TQCC_sha1();
    const std::string bytes(reinterpret_cast<char*>(storage), sizeof storage);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // This is the first word of SHA-1's starting state. The 30 bytes fed do not fill a 64-byte
    // block, so the word is still unchanged when the destructor runs.
    const std::uint32_t h0 = 0x67452301;
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(&h0), 4)), std::string::npos);
}

}  // namespace
