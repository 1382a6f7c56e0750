// The settings string cipher and the encrypted file, checked against OpenSSL (and libgcrypt
// for Twofish) rebuilt here from the format's description; the password rules.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "app/tools/PasswordRules.h"
#include "crypto/qcl/qclLibrary.h"
#include "filetools/EncryptedFile.h"
#include "filetools/SettingCipher.h"
#include "filetools/ToolErrors.h"
#include "tests/tools/tools_test_util.h"

using namespace qp::tools;
using namespace qptools;

namespace {

// One EVP run without padding.
std::string Evp(const EVP_CIPHER* Cipher, const std::string& Key, const std::string& Iv, const std::string& In) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, Cipher, nullptr, reinterpret_cast<const unsigned char*>(Key.data()),
                     Iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(Iv.data()));
  EVP_CIPHER_CTX_set_padding(c, 0);
  std::string out(In.size() + 32, '\0');
  int n = 0, m = 0;
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n, reinterpret_cast<const unsigned char*>(In.data()),
                    static_cast<int>(In.size()));
  EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

std::string Gcry(int Mode, const std::string& Key, const std::string& Iv, const std::string& In) {
  gcry_cipher_hd_t h;
  gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, Mode, 0);
  gcry_cipher_setkey(h, Key.data(), Key.size());
  if (!Iv.empty()) gcry_cipher_setiv(h, Iv.data(), Iv.size());
  std::string out(In.size(), '\0');
  gcry_cipher_encrypt(h, out.data(), out.size(), In.data(), In.size());
  gcry_cipher_close(h);
  return out;
}

std::string BE32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Sha512(const std::string& s) {
  unsigned char d[64];
  SHA512(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return std::string(reinterpret_cast<char*>(d), 64);
}

// The library's key derivation as its description puts it: byte i is the XOR of the bytes of
// one digest over i, the key so far, the index, the seed and the data with their lengths.
std::string DeriveKeyModel(const std::string& Password, const std::string& Salt, size_t Length) {
  std::string key;
  for (uint32_t i = 0; i < Length; ++i) {
    const std::string d = Sha512(BE32(i) + key + BE32(1) + BE32(uint32_t(Salt.size())) + Salt +
                                 BE32(uint32_t(Password.size())) + Password);
    uint8_t x = 0;
    for (unsigned char c : d) x ^= c;
    key += char(x);
  }
  return key;
}

// CBC over the whole blocks with the IV E(FF..FF), the tail in CFB-8 from the last cipher block.
std::string CbcxModel(bool Twofish, const std::string& Key, const std::string& Plain) {
  const std::string ff(16, '\xFF');
  const std::string iv = Twofish ? Gcry(GCRY_CIPHER_MODE_ECB, Key, "", ff) : Evp(EVP_aes_256_ecb(), Key, "", ff);
  const size_t whole = Plain.size() / 16 * 16;
  std::string out = Twofish ? Gcry(GCRY_CIPHER_MODE_CBC, Key, iv, Plain.substr(0, whole))
                            : Evp(EVP_aes_256_cbc(), Key, iv, Plain.substr(0, whole));
  const std::string last = whole ? out.substr(whole - 16) : iv;
  const std::string tail = Plain.substr(whole);
  if (!tail.empty())
    out += Twofish ? Gcry(GCRY_CIPHER_MODE_CFB8, Key, last, tail) : Evp(EVP_aes_256_cfb8(), Key, last, tail);
  return out;
}

std::string Encrypt(const std::string& Plain, const std::string& Password, const std::string& Name) {
  std::istringstream in(Plain);
  std::ostringstream out;
  EncryptFileStream(in, out, Password, Name, nullptr);
  return out.str();
}

std::string Noise(size_t n) {
  auto v = qp::test::RandomBytes(n, static_cast<unsigned>(n));
  return std::string(v.begin(), v.end());
}

// An older-format file: the key buffer (SHA-1 of the password, FF-padded to 32 bytes) in CBC
// from IV = E(0) as check block; then the data in CBC from the same IV, a partial tail XORed
// with E(last block).
std::string OlderFile(const std::string& Password, const std::string& Plain) {
  unsigned char d[20];
  SHA1(reinterpret_cast<const unsigned char*>(Password.data()), Password.size(), d);
  const std::string key = std::string(reinterpret_cast<char*>(d), 20) + std::string(12, '\xFF');
  const std::string iv = Evp(EVP_aes_256_ecb(), key, "", std::string(16, '\0'));
  const size_t whole = Plain.size() / 16 * 16;
  std::string body = Evp(EVP_aes_256_cbc(), key, iv, Plain.substr(0, whole));
  const std::string last = whole ? body.substr(whole - 16) : iv;
  const std::string ks = Evp(EVP_aes_256_ecb(), key, "", last);
  for (size_t i = whole; i < Plain.size(); ++i) body += char(Plain[i] ^ ks[i - whole]);
  return Evp(EVP_aes_256_cbc(), key, iv, key) + body;
}

struct TCountingProgress : qcl::ICipherProgress {
  int Calls = 0;
  int AbortAt = -1;
  void Progress(int64_t, int64_t, int64_t) override {
    if (++Calls == AbortAt) throw EAbort();
  }
};

}  // namespace

// ---- settings string cipher -------------------------------------------------------------------

TEST(SettingCipher, EqualsTheOpenSslPipelineAndRoundTrips) {
  // Key: SHA-1 of the passphrase, zero-extended to 192 bits; IV: the key's encryption of zeros.
  for (const std::string passphrase : {"wrpd1087", "41fm_93xe"}) {
    unsigned char d[20];
    SHA1(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), d);
    const std::string key = std::string(reinterpret_cast<char*>(d), 20) + std::string(4, '\0');
    const std::string iv = Evp(EVP_aes_192_ecb(), key, "", std::string(16, '\0'));
    for (size_t n = 0; n <= 40; ++n) {
      const std::string plain = Noise(n);
      const std::string stored = EncryptSettingString(passphrase, plain);
      std::string b64(4 * ((n + 2) / 3) + 1, '\0');
      const std::string cfb = Evp(EVP_aes_192_cfb8(), key, iv, plain);
      b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                     reinterpret_cast<const unsigned char*>(cfb.data()), int(n))));
      EXPECT_EQ(stored, b64) << passphrase << " length " << n;
      EXPECT_EQ(DecryptSettingString(passphrase, stored), plain) << n;
      EXPECT_EQ(EncryptSettingString(passphrase, plain), stored) << "same text each time";
    }
  }
  EXPECT_EQ(EncryptSettingString("wrpd1087", ""), "");
  EXPECT_EQ(DecryptSettingString("wrpd1087", ""), "");
  EXPECT_EQ(EncryptSettingString("wrpd1087", "a").substr(2), "==");
  EXPECT_EQ(EncryptSettingString("wrpd1087", "abc").find('='), std::string::npos);
}

// ---- encrypted files ------------------------------------------------------------------------

TEST(EncryptedFile, HeaderBytesOfARijndaelFile) {
  SetEncryptCipherIndex(0);
  const std::string f = Encrypt("hello", "pw", "report.txt");
  ASSERT_EQ(f.size(), 58u + 10 + 5);
  EXPECT_EQ(Hex(f.substr(0, 15)), "51504521" "14" "73e2a1fd" "01" "7f35b0fd" "10");
  EXPECT_EQ(uint8_t(f[31]), 16);
  std::string digest;
  for (char c : Hex(Sha512("pw"))) digest += char(toupper(c));
  EXPECT_EQ(f.substr(32, 16), PasswordCheckText(digest));
  // The reserved bytes: the cipher text's length and a tag over salt, check text and length.
  const std::string length("\x05\0\0\0", 4);
  EXPECT_EQ(Hex(f.substr(48, 8)), Hex(length + Sha512(f.substr(15, 16) + f.substr(32, 16) + length).substr(0, 4)));
  EXPECT_EQ(uint8_t(f[56]) | uint8_t(f[57]) << 8, 10);
  EXPECT_EQ(f.substr(58, 10), "report.txt");
}

TEST(EncryptedFile, CheckTextPicksEveryEighthCharacterFromTheThird) {
  std::string digest;
  for (int i = 0; i < 128; ++i) digest += "0123456789ABCDEF"[i % 16];
  // Positions 2, 10, 18, ...: 2, A, 2, A, ...
  EXPECT_EQ(PasswordCheckText(digest), "2A2A2A2A2A2A2A2A");
  EXPECT_EQ(PasswordCheckTextOf("x").size(), 16u);
}

TEST(EncryptedFile, CipherTextEqualsOpenSslAndLibgcryptCompositions) {
  ASSERT_TRUE(gcry_check_version(nullptr));
  for (const bool twofish : {false, true}) {
    SetEncryptCipherIndex(twofish ? 1 : 0);
    for (const size_t n : {0, 1, 16, 17, 8192, 20000}) {
      SCOPED_TRACE((twofish ? "Twofish " : "AES ") + std::to_string(n));
      const std::string plain = Noise(n);
      const std::string f = Encrypt(plain, "Geheim!1", "a.bin");
      ASSERT_EQ(f.size(), 58 + 5 + n);
      EXPECT_EQ(Hex(f.substr(5, 4)), twofish ? "306193b6" : "73e2a1fd");
      const std::string key = DeriveKeyModel("Geheim!1", f.substr(15, 16), 32);
      EXPECT_EQ(Hex(f.substr(63)), Hex(CbcxModel(twofish, key, plain)));
    }
  }
  SetEncryptCipherIndex(0);
}

TEST(EncryptedFile, EveryCipherRoundTripsAndSaltsDiffer) {
  TScratch s;
  const std::string plain = Noise(20001);
  WriteFile(s / "in.dat", plain);
  for (int index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    SetEncryptCipherIndex(index);
    EncryptFile(s / "in.dat", s / "a.qpe", "pässword", "in.dat", nullptr);
    EncryptFile(s / "in.dat", s / "b.qpe", "pässword", "in.dat", nullptr);
    const std::string a = ReadFile(s / "a.qpe"), b = ReadFile(s / "b.qpe");
    EXPECT_NE(a.substr(15, 16), b.substr(15, 16)) << "salts";
    EXPECT_NE(a.substr(63), b.substr(63)) << "cipher texts";
    EXPECT_EQ(a.substr(32, 16), b.substr(32, 16)) << "check texts";
    EXPECT_TRUE(IsCurrentFormat(s / "a.qpe"));
    fs::remove(s / "out.dat");
    DecryptFile(s / "a.qpe", s / "out.dat", "pässword", nullptr);
    EXPECT_EQ(ReadFile(s / "out.dat"), plain);
  }
  SetEncryptCipherIndex(0);
  EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"a.qpe", "b.qpe", "in.dat", "out.dat"}));
}

TEST(EncryptedFile, ReaderIgnoresReservedBytesAndNeedsVersion20) {
  TScratch s;
  SetEncryptCipherIndex(0);
  std::string f = Encrypt("payload", "pw", "p.txt");
  // Zeros (older writers) and bytes that are no length record (other writers): no check.
  const std::string tagOfA5 = Sha512(f.substr(15, 16) + f.substr(32, 16) + std::string(4, '\xA5')).substr(0, 4);
  const char other = tagOfA5 == std::string(4, '\xA5') ? '\x5A' : '\xA5';
  for (const char fill : {'\0', other}) {
    for (int i = 48; i < 56; ++i) f[i] = fill;
    WriteFile(s / "r.qpe", f);
    fs::remove(s / "r.txt");
    DecryptFile(s / "r.qpe", s / "r.txt", "pw", nullptr);
    EXPECT_EQ(ReadFile(s / "r.txt"), "payload");
  }
  f[4] = 21;
  WriteFile(s / "v.qpe", f);
  EXPECT_FALSE(IsCurrentFormat(s / "v.qpe"));
  // An identity nobody registered is the library's error.
  f[4] = 20;
  f[5] = 0;
  WriteFile(s / "u.qpe", f);
  EXPECT_THROW(DecryptFile(s / "u.qpe", s / "u.txt", "pw", nullptr), qcl::EQCLException);
  EXPECT_FALSE(fs::exists(s / "u.txt"));
}

TEST(EncryptedFile, EmptyFileHasHeaderAndNameOnlyAndNoProgress) {
  TScratch s;
  WriteFile(s / "empty", "");
  TCountingProgress p;
  EncryptFile(s / "empty", s / "e.qpe", "pw", "empty", &p);
  EXPECT_EQ(fs::file_size(s / "e.qpe"), 58u + 5);
  EXPECT_EQ(p.Calls, 0);
  DecryptFile(s / "e.qpe", s / "e.out", "pw", &p);
  EXPECT_EQ(fs::file_size(s / "e.out"), 0u);
  EXPECT_EQ(p.Calls, 0);
}

TEST(EncryptedFile, FailuresLeaveNoTemporaryAndNoPartialOutput) {
  TScratch s;
  WriteFile(s / "in.dat", Noise(20000));
  WriteFile(s / "out.qpe", "old output");
  // Cancelled at the second chunk.
  TCountingProgress p;
  p.AbortAt = 2;
  EXPECT_THROW(EncryptFile(s / "in.dat", s / "out.qpe", "pw", "in.dat", &p), EAbort);
  EXPECT_EQ(ReadFile(s / "out.qpe"), "old output");
  EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"in.dat", "out.qpe"}));
  // A write refused by the system half way (file-size limit in a child process).
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      EncryptFile(s / "in.dat", s / "out.qpe", "pw", "in.dat", nullptr);
    } catch (const EToolError& e) {
      _exit(std::string(e.what()).find("File too large") != std::string::npos ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(s / "out.qpe"), "old output");
  EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"in.dat", "out.qpe"}));
  // An input that is its own output, and one that does not exist.
  EXPECT_THROW(EncryptFile(s / "in.dat", s / "in.dat", "pw", "x", nullptr), EToolError);
  EXPECT_THROW(EncryptFile(s / "missing", s / "m.qpe", "pw", "x", nullptr), EToolError);
  EXPECT_FALSE(fs::exists(s / "m.qpe"));
}

// Cut anywhere (inside the header, the name or the data) or grown, a file is refused as
// damaged: no output, an existing file of the output's name unchanged, no temporary left.
TEST(EncryptedFile, CutOrGrownFileIsDamagedAndWritesNothing) {
  TScratch s;
  const std::string plain = Noise(20000);
  WriteFile(s / "in.dat", plain);
  EncryptFile(s / "in.dat", s / "whole.qpe", "pw", "in.dat", nullptr);
  const std::string whole = ReadFile(s / "whole.qpe");
  ASSERT_EQ(whole.size(), 58u + 6 + 20000);
  WriteFile(s / "taken.out", "someone else's");
  std::vector<std::string> cuts;
  for (const size_t n : {5, 31, 40, 57, 58, 61, 64, 65, 80, 8192 + 64, 58 + 6 + 19999})
    cuts.push_back(whole.substr(0, n));
  cuts.push_back(whole + "x");
  for (const std::string& cut : cuts) {
    SCOPED_TRACE(cut.size());
    WriteFile(s / "cut.qpe", cut);
    EXPECT_TRUE(IsCurrentFormat(s / "cut.qpe"));
    try {
      DecryptFile(s / "cut.qpe", s / "out.dat", "pw", nullptr);
      ADD_FAILURE() << "decrypted";
    } catch (const EToolError& e) {
      EXPECT_STREQ(e.what(), kDamagedFile);
    }
    EXPECT_THROW(DecryptFile(s / "cut.qpe", s / "taken.out", "pw", nullptr), EToolError);
    EXPECT_EQ(ReadFile(s / "taken.out"), "someone else's");
    EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"cut.qpe", "in.dat", "taken.out", "whole.qpe"}));
  }
  DecryptFile(s / "whole.qpe", s / "out.dat", "pw", nullptr);
  EXPECT_EQ(ReadFile(s / "out.dat"), plain);
}

TEST(EncryptedFile, WrongPasswordWritesNothing) {
  TScratch s;
  WriteFile(s / "in.dat", "secret data");
  EncryptFile(s / "in.dat", s / "in.qpe", "right", "in.dat", nullptr);
  EXPECT_THROW(DecryptFile(s / "in.qpe", s / "out.dat", "wrong", nullptr), EWrongPassword);
  EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"in.dat", "in.qpe"}));
}

// A pipe or a device chosen as input is no file: a pipe would block the open until a writer
// comes (here one writes a block, so reading it as a file ends), /dev/zero never ends (the
// progress call stops it). Both are refused and nothing is written.
TEST(EncryptedFile, PipesAndDevicesAreNoInput) {
  TScratch s;
  const std::string block(4096, 'p');
  TFifoWriter plainPipe(s / "pipe", block), sealedPipe(s / "x.qpe", block);
  EXPECT_FALSE(IsCurrentFormat(s / "x.qpe"));
  EXPECT_EQ(ReadCheckText(s / "x.qpe"), "");
  EXPECT_EQ(ProposedOutputName(s / "x.qpe"), s / "x");
  const struct {
    std::string In;
    bool Encrypt;
  } cases[] = {{s / "pipe", true}, {"/dev/zero", true}, {s / "x.qpe", false}, {"/dev/zero", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In + (c.Encrypt ? " encrypted" : " decrypted"));
    TCountingProgress p;
    p.AbortAt = 2;
    if (c.Encrypt) EXPECT_THROW(EncryptFile(c.In, s / "out", "pw", "in", &p), EToolError);
    else EXPECT_THROW(DecryptFile(c.In, s / "out", "pw", &p), EToolError);
    EXPECT_FALSE(fs::exists(s / "out"));
  }
}

TEST(EncryptedFile, StoredNamesAndProposedOutputs) {
  TScratch s;
  EXPECT_EQ(HiddenStoredName("/x/report.pdf"), "encrypted.pdf");
  EXPECT_EQ(HiddenStoredName("/x/README"), "encrypted");
  EXPECT_EQ(HiddenStoredName("a.tar.gz"), "encrypted.gz");
  const struct {
    const char* Stored;
    const char* Safe;
  } names[] = {{"report.txt", "report.txt"}, {"../../etc/passwd", "passwd"}, {"/abs/x", "x"},
               {"..", ""}, {"dir\\win.txt", "win.txt"}, {"", ""}, {"two\nlines.txt", ""},
               {"esc\x1b[31m.txt", ""}, {"del\x7f.txt", ""}, {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"}};
  for (const auto& n : names) EXPECT_EQ(SafeStoredName(n.Stored), n.Safe) << n.Stored;
  WriteFile(s / "in.dat", "abc");
  EncryptFile(s / "in.dat", s / "x.qpe", "pw", "../evil.txt", nullptr);
  EXPECT_EQ(ProposedOutputName(s / "x.qpe"), s / "evil.txt");
  EXPECT_EQ(ProposedOutputName(s / "x.QPE"), s / "x") << "only the exact extension reads the header";
  EncryptFile(s / "in.dat", s / "y.qpe", "pw", "..", nullptr);
  EXPECT_EQ(ProposedOutputName(s / "y.qpe"), s / "y");
}

TEST(EncryptedFile, OlderFormatDecrypts) {
  TScratch s;
  const std::string pw = "old pw";
  for (const size_t n : {0, 5, 16, 8192 + 7, 20000}) {
    SCOPED_TRACE(n);
    const std::string plain = Noise(n);
    WriteFile(s / "old.enc", OlderFile(pw, plain));
    fs::remove(s / "old.out");
    DecryptFile(s / "old.enc", s / "old.out", pw, nullptr);
    EXPECT_EQ(ReadFile(s / "old.out"), plain);
  }
  // An output that exists (made after the dialog looked) is never replaced.
  WriteFile(s / "taken.out", "someone else's");
  EXPECT_THROW(DecryptFile(s / "old.enc", s / "taken.out", pw, nullptr), EToolError);
  EXPECT_EQ(ReadFile(s / "taken.out"), "someone else's");
  for (const std::string& n : FolderNames(s.Path())) EXPECT_EQ(n.rfind(".qp", 0), std::string::npos) << n;
  EXPECT_THROW(DecryptFile(s / "old.enc", s / "bad.out", "nope", nullptr), EWrongPassword);
  EXPECT_FALSE(fs::exists(s / "bad.out"));
  // Cut inside the check block: damaged. (Cut after it, the file is a shorter whole one.)
  for (const size_t cut : {0, 31}) {
    WriteFile(s / "short.enc", ReadFile(s / "old.enc").substr(0, cut));
    try {
      DecryptFile(s / "short.enc", s / "short.out", pw, nullptr);
      ADD_FAILURE() << "decrypted " << cut;
    } catch (const EToolError& e) {
      EXPECT_STREQ(e.what(), kDamagedFile);
    }
    EXPECT_FALSE(fs::exists(s / "short.out"));
  }
}

// A file cut while it is being read (or a read that fails) ends the run as an error: the data
// stops before the size the file had, in either format, and no output is left.
TEST(EncryptedFile, InputCutWhileDecryptingIsAnErrorAndWritesNothing) {
  struct TCutAtFirstCall : qcl::ICipherProgress {
    std::string Path;
    void Progress(int64_t, int64_t, int64_t) override {
      if (!Path.empty()) fs::resize_file(Path, 5000);
      Path.clear();
    }
  };
  TScratch s;
  const std::string plain = Noise(20000);
  SetEncryptCipherIndex(0);
  for (const std::string& file : {OlderFile("pw", plain), Encrypt(plain, "pw", "in.dat")}) {
    SCOPED_TRACE(file.size());
    WriteFile(s / "in.enc", file);
    TCutAtFirstCall p;
    p.Path = s / "in.enc";
    EXPECT_THROW(DecryptFile(s / "in.enc", s / "out.dat", "pw", &p), std::exception);
    EXPECT_TRUE(p.Path.empty());
    EXPECT_EQ(FolderNames(s.Path()), (std::vector<std::string>{"in.enc"}));
  }
}

// ---- password rules -------------------------------------------------------------------------

TEST(PasswordRules, PolicyTable) {
  const struct {
    const char* Password;
    TPasswordPolicy Policy;
    bool Passes;
  } cases[] = {
      {"", {0, false, false, false, false}, true},
      {"abc", {4, false, false, false, false}, false},
      {"abcd", {4, false, false, false, false}, true},
      {"äöü§", {4, false, false, false, false}, true},  // characters, not bytes
      {"abcd", {0, true, true, false, false}, false},
      {"aBcd", {0, true, true, false, false}, true},
      {"aB1", {0, true, true, true, false}, true},
      {"aB1 ", {0, true, true, true, true}, false},  // a blank is no symbol
      {"aB1§", {0, true, true, true, true}, true},
      {"x²", {0, false, false, false, true}, true},
      {"x@", {0, false, false, false, true}, false},  // "@" is not in the set
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckPasswordPolicy(QString::fromUtf8(c.Password), c.Policy), c.Passes) << c.Password;
}

TEST(PasswordRules, StrengthAndKeyboardOrder) {
  ASSERT_EQ(KeyboardOrder().size(), 96u);
  EXPECT_EQ(KeyboardOrder().find('q'), 13u);
  EXPECT_EQ(KeyboardOrder().find('\xB0'), 48u);  // degree sign opens the shifted rows
  EXPECT_EQ(KeyboardOrder().find('_'), 95u);
  EXPECT_EQ(StrengthPercent(""), 0);
  EXPECT_EQ(StrengthPercent("x"), 0);
  EXPECT_EQ(StrengthPercent("aaaaaaa"), 0);
  const uint8_t two[] = {1, 2};
  EXPECT_DOUBLE_EQ(double(SymbolEntropy(two, 2)), 1.0);
  EXPECT_EQ(double(SymbolEntropy(two, 0)), 0.0);
  const int weak = StrengthPercent("abcabc"), strong = StrengthPercent("k7#Qm!2zP9");
  EXPECT_LT(weak, strong);
  EXPECT_LE(StrengthPercent(QString::fromUtf8("Zq8&xY2!mN5§wE7%rT1?")), 100);
}
