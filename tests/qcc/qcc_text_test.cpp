// String encryption (CFB-8bit and Base64) and the Base64 routines.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "crypto/qcc/qcc.h"
#include "qcc_test_util.h"

using namespace qcc;
using qcctest::Hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The stored-password form: key SHA-1(passphrase) followed by four zero bytes (AES-192),
// IV the encryption of the zero block under that key, CFB-8 and one-line Base64.
std::string OpenSslStoredForm(const std::string& passphrase, const std::string& plain) {
    unsigned char sha[20];
    unsigned int len = 0;
    EVP_Digest(passphrase.data(), passphrase.size(), sha, &len, EVP_sha1(), nullptr);
    Bytes key(sha, sha + 20);
    key.resize(24, 0);
    int rc = -1;
    const std::string ivOut = qcctest::RunTool(
        {"/usr/bin/openssl", "enc", "-aes-192-ecb", "-nopad", "-K", Hex(key)}, std::string(16, '\0'), rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ivOut.size(), 16u);
    const std::string text = qcctest::RunTool(
        {"/usr/bin/openssl", "enc", "-aes-192-cfb8", "-K", Hex(key), "-iv", Hex(ivOut.data(), ivOut.size()), "-a", "-A"},
        plain, rc);
    EXPECT_EQ(rc, 0);
    return Trim(text);
}

TEST(StringCipher, StoredPasswordFormEqualsOpenSslEnc) {
    const struct {
        const char* passphrase;
        std::string plain;
    } cases[] = {
        {"wrpd1087", "secret"},
        {"41fm_93xe", "p"},
        {"41fm_93xe", "pw"},
        {"x", "exactly sixteen!"},
        {"", "a longer password with spaces and \xe4\xf6\xfc bytes above 0x7F, 61 bytes"},
        {"passphrase", std::string("nul\0inside", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passphrase);
        const std::string want = OpenSslStoredForm(c.passphrase, c.plain);
        ASSERT_FALSE(want.empty());

        TQCC_rijndael aes;
        aes.InitFromPassphrase(c.passphrase, TQCC_sha1::Class());
        EXPECT_EQ(aes.EncryptText(c.plain), want);
        aes.ClearState();

        // The same text by hand: CFB-8 on the string's own bytes, then Base64.
        aes.InitFromPassphrase(c.passphrase, TQCC_sha1::Class());
        std::string bytes = c.plain;
        aes.EncryptCFB8bit(bytes.data(), bytes.data(), bytes.size());
        EXPECT_EQ(Base64EncodeText(bytes), want);
        aes.Reset();
        aes.ClearState();

        aes.InitFromPassphrase(c.passphrase, TQCC_sha1::Class());
        EXPECT_EQ(aes.DecryptText(want), c.plain);
        aes.ClearState();
        aes.InitFromPassphrase(c.passphrase, TQCC_sha1::Class());
        std::string decoded = Base64DecodeText(want);
        aes.DecryptCFB8bit(decoded.data(), decoded.data(), decoded.size());
        EXPECT_EQ(decoded, c.plain);
    }
}

TEST(StringCipher, LengthsAndChaining) {
    TQCC_rijndael aes;
    aes.InitFromPassphrase("k", TQCC_sha1::Class());
    // CFB-8bit whatever CipherMode holds.
    aes.SetCipherMode(cmCTR);
    EXPECT_EQ(aes.EncryptText(""), "");
    const std::string one = aes.EncryptText("a");
    const std::string two = aes.EncryptText("ab");
    const std::string three = aes.EncryptText("abc");
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(one.substr(2), "==");
    EXPECT_EQ(two.size(), 4u);
    EXPECT_EQ(two[3], '=');
    EXPECT_NE(two[2], '=');
    EXPECT_EQ(three.size(), 4u);
    EXPECT_EQ(three.find('='), std::string::npos);

    // No reset between strings: the second text differs, a re-key repeats the first.
    aes.InitFromPassphrase("k", TQCC_sha1::Class());
    const std::string first = aes.EncryptText("same text");
    const std::string second = aes.EncryptText("same text");
    EXPECT_NE(first, second);
    aes.InitFromPassphrase("k", TQCC_sha1::Class());
    EXPECT_EQ(aes.EncryptText("same text"), first);
    aes.Reset();
    EXPECT_EQ(aes.DecryptText(first), "same text");
    EXPECT_EQ(aes.DecryptText(second), "same text");

    // 1-3 characters beyond the last group are ignored; shorter texts decode to nothing.
    aes.Reset();
    EXPECT_EQ(aes.DecryptText(first + "QUJ"), "same text");
    EXPECT_EQ(aes.DecryptText("QUJ"), "");
}

TEST(Base64, EncodeEqualsOpenSsl) {
    for (std::size_t len = 0; len <= 100; ++len) {
        const Bytes data = qcctest::RandomBytes(len, static_cast<std::uint32_t>(len) + 1000);
        std::string want(4 * ((len + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(want.data()), data.data(), static_cast<int>(len));
        want.resize(static_cast<std::size_t>(n));
        const std::string s(data.begin(), data.end());
        EXPECT_EQ(Base64EncodeText(s), want);
        std::string buf(want.size() + 4, '#');
        EXPECT_EQ(Base64EncodeBuffer(data.data(), buf.data(), len), want.size());
        EXPECT_EQ(buf.substr(want.size()), "####");
        EXPECT_EQ(Base64DecodeText(want), s);
    }
}

TEST(Base64, DecodeQuirks) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"QQ", ""},                   // shorter than a group
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QUJDRA", "ABC"},            // 1-3 trailing characters ignored
        {"QUJDRA=", "ABC"},
        {"QQ==QUJD", "AABC"},         // groups after a padded one are still decoded
        {"QQ=AQUI=", std::string("A") + "AB"},  // '=' in the third place ends the group
        {"////", "\xff\xff\xff"},
        {"++++", "\xfb\xef\xbe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Hex(Base64DecodeText(c.text).data(), Base64DecodeText(c.text).size()),
                  Hex(c.bytes.data(), c.bytes.size()));
    }
    // Characters outside the alphabet hold their place and decode without fault.
    EXPECT_EQ(Base64DecodeText("Q\x01\xff!").size(), 3u);
}

TEST(Base64, XorBytes) {
    Bytes a = {1, 2, 3, 4}, b = {0xFF, 0x0F, 0xF0, 0x00};
    XorBytes(a.data(), b.data(), 3);
    EXPECT_EQ(Hex(a), "fe0df304");
    XorBytes(a.data(), b.data(), 0);
    EXPECT_EQ(Hex(a), "fe0df304");
}

}  // namespace
