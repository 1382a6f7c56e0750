// Zip archives written by TZip/TJar, checked by the standard tools (unzip -t, 7zz t, python's
// zipfile, zipinfo) and by our own extractor: levels and methods, empty files and folders,
// UTF-8 names, traditional and AES encryption, enciphered headers, comments, updates, Zip64
// archives, kept data descriptors and spanning onto fake floppy disks.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/base/Err_Msgs.h"
#include "engine/read/ArcDir.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/io/DiskManager.h"
#include "engine/formats/zip/Jar.h"
#include "engine/formats/zip/UnZIP.h"
#include "engine/formats/zip/Zip.h"
#include "engine/formats/zip/ZipKeeper.h"
#include "engine/formats/zip/DiskSpan.h"
#include "engine/records/ZipRecords.h"
#include "tests/support/ListedNames.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

using qp::test::ReadBytes;
using qp::test::RandomBytes;
using qp::test::SetFileTime;
using qp::test::WriteFileMakingFolders;

std::vector<uint8_t> Text(size_t n, const std::string& seed = "the quick brown fox jumps over the lazy dog, ") {
  std::string s;
  while (s.size() < n) s += seed + std::to_string(s.size() % 97) + " ";
  return std::vector<uint8_t>(s.begin(), s.begin() + static_cast<long>(n));
}

// Output and errors collected; standard input from Stdin (an empty one ends at once).
int RunProgram(const std::vector<std::string>& Args, std::string* Out = nullptr, const std::string& Stdin = {}) {
  qp::test::RunOptions how;
  how.Stdin = Stdin;
  return qp::test::RunProgram(Args, Out, how);
}

std::string Python() {
  for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (access(p, X_OK) == 0) return p;
  return "/usr/bin/python3";
}

bool UnzipOk(const std::string& Zip, const std::string& Password = {}) {
  std::string out;
  std::vector<std::string> a{"/usr/bin/unzip", "-tq"};
  if (!Password.empty()) a.insert(a.end(), {"-P", Password});
  a.push_back(Zip);
  const int rc = RunProgram(a, &out);
  if (rc != 0) ADD_FAILURE() << out;
  return rc == 0;
}

bool SevenZipOk(const std::string& Zip, const std::string& Password = {}) {
  std::string out;
  std::vector<std::string> a{"/usr/bin/7zz", "t", "-bd", "-p" + Password, Zip};
  const int rc = RunProgram(a, &out);
  if (rc != 0) ADD_FAILURE() << out;
  return rc == 0;
}

bool PythonTestzipOk(const std::string& Zip, const std::string& Password = {}) {
  std::string out;
  const std::string code =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "pw = sys.stdin.read().encode()\n"
      "if pw: z.setpassword(pw)\n"
      "bad = z.testzip()\n"
      "print('BAD', bad) if bad else print('OK', len(z.infolist()))\n"
      "sys.exit(1 if bad else 0)\n";
  const int rc = RunProgram({Python(), "-c", code, Zip}, &out, Password);
  if (rc != 0) ADD_FAILURE() << out;
  return rc == 0;
}

// name -> (method text, uncompressed size) from "zipinfo -l"-like listing via python.
struct TInfo {
  int Method = -1;
  int64_t Size = -1;
  int64_t Packed = -1;
  int Flags = 0;
  uint32_t Crc = 0;
  std::string Comment;
};
std::map<std::string, TInfo> PyInfo(const std::string& Zip, std::string* ArchiveComment = nullptr) {
  std::string out;
  const std::string code =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print('C\\t' + z.comment.hex())\n"
      "for i in z.infolist():\n"
      "  print('\\t'.join(['E', i.filename, str(i.compress_type), str(i.file_size), str(i.compress_size),"
      " str(i.flag_bits), str(i.CRC), i.comment.hex()]))\n";
  RunProgram({Python(), "-c", code, Zip}, &out);
  std::map<std::string, TInfo> m;
  std::istringstream in(out);
  std::string line;
  auto unhex = [](const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
  };
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, '\t')) f.push_back(x);
    if (f.size() >= 2 && f[0] == "C" && ArchiveComment) *ArchiveComment = unhex(f[1]);
    if (f.size() >= 7 && f[0] == "E") {
      TInfo i;
      i.Method = std::stoi(f[2]);
      i.Size = std::stoll(f[3]);
      i.Packed = std::stoll(f[4]);
      i.Flags = std::stoi(f[5]);
      i.Crc = static_cast<uint32_t>(std::stoul(f[6]));
      if (f.size() >= 8) i.Comment = unhex(f[7]);
      m[f[1]] = i;
    }
  }
  return m;
}

std::string ZipInfo(const std::string& Zip) {
  std::string out;
  RunProgram({"/usr/bin/zipinfo", "-z", Zip}, &out);
  return out;
}

// Compares two folder trees: same files with the same bytes, same folders (names too: a name
// that is not plain ASCII must reach the other tool as the same characters).
void ExpectSameTree(const fs::path& A, const fs::path& B) {
  const std::map<std::string, std::string> a = qp::test::TreeContents(A, true), b = qp::test::TreeContents(B, true);
  ASSERT_EQ(a.size(), b.size());
  for (auto& [k, v] : a) {
    auto it = b.find(k);
    ASSERT_NE(it, b.end()) << k;
    EXPECT_TRUE(it->second == v) << k;
  }
}

// Our own extractor over a whole archive (split sets: the parts lie beside it).
int OurExtract(const std::string& Archive, const std::string& Dir, const std::string& Password = {}) {
  TArcDir probe;
  probe.SetArchiveFile(Archive);
  const TArcType type = probe.ArcType();
  TUnZip unzip;
  int failures = 0;
  unzip.SetCreateStoredDirs(true);
  unzip.SetPasswordAttempts(1);
  unzip.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int) { ++failures; };
  unzip.OnEnd = [&](TObject*, const std::string&, bool Pass) {
    if (!Pass) ++failures;
  };
  unzip.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& TryAgain) { TryAgain = false; };
  unzip.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  unzip.OnFileExists = [](TObject*, const std::string&, std::string&, TOverwriteMode&) {};
  unzip.OnNextVolume = [&](TObject*, std::string&, int, bool FExists, bool& Cancel) {
    if (!FExists) {
      ++failures;
      Cancel = true;
    }
  };
  unzip.SetArchiveFile(Archive);
  unzip.SetArcType(type);
  unzip.SetExtractDir(Dir);
  unzip.SetFileSpec({"*"});
  unzip.SetUseStoredDirs(true);
  unzip.SetConfirmOverwrites(false);
  unzip.SetOverwriteMode(omOverwrite);
  if (!Password.empty()) unzip.SetPassword(Password);
  unzip.Extract();
  return failures;
}

// The same in a child process with a time limit: a reader that never ends fails the test
// instead of stopping the suite. -1 when the child was killed.
int OurExtractGuarded(const std::string& Archive, const std::string& Dir, const std::string& Password = {}) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(120);
    const int f = OurExtract(Archive, Dir, Password);
    _exit(f > 100 ? 100 : f);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class ZipWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qp_zw_XXXXXX";
    root = mkdtemp(tmpl);
    src = root / "src";
    fs::create_directories(src);
    fs::create_directories(root / "out");
    archive = (root / "out" / "test.zip").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A tree with every kind of entry the writer meets.
  void MakeTree() {
    WriteFileMakingFolders(src / "text.txt", Text(200000));
    WriteFileMakingFolders(src / "random.bin", RandomBytes(70000));
    WriteFileMakingFolders(src / "tiny.txt", {'a', 'b', 'c'});  // deflate would grow it: stored
    WriteFileMakingFolders(src / "empty.txt", "");
    WriteFileMakingFolders(src / "sub" / "deeper" / "deepest" / "n.txt", Text(5000, "nested "));
    WriteFileMakingFolders(src / "sub" / "caf\xC3\xA9.txt", Text(1000, "cp437 survives "));
    WriteFileMakingFolders(src / "\xE6\x97\xA5\xE6\x9C\xAC" / "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt",
          Text(3000, "utf8 only "));
    WriteFileMakingFolders(src / "inner.zip", Text(4000, "stored by type "));
    fs::create_directories(src / "empty_folder");
    fs::create_directories(src / "sub" / "empty_too");
  }

  void Configure(TZipBase& z) {
    z.SetTempDir((root / "out").string());
    z.SetArchiveFile(archive);
    z.SetFileSpec({(src / "*").string()});
    z.SetStoreEmptySubDirs(true);
    z.SetRecurseDirs(true);
    z.SetDeleteOptions(doFinal);
    z.OnError = [this](TObject*, const std::string& f, const std::string& x, const std::string&, int code) {
      errors.push_back(code);
      errorTexts.push_back(std::to_string(code) + " " + f + " " + x);
    };
  }

  fs::path Extract7z(const std::string& Zip, const std::string& Password = {}) {
    const fs::path dir = root / ("x7_" + std::to_string(counter++));
    std::string out;
    EXPECT_EQ(RunProgram({"/usr/bin/7zz", "x", "-bd", "-y", "-p" + Password, "-o" + dir.string(), Zip}, &out), 0) << out;
    return dir;
  }

  std::string AllErrors() const {
    std::string s;
    for (const auto& e : errorTexts) s += e + "\n";
    return s;
  }
  fs::path root, src;
  std::string archive;
  std::vector<int> errors;
  std::vector<std::string> errorTexts;
  int counter = 0;
};

// ---- archives we write pass the standard tools --------------------------------------------------

struct TCase {
  const char* Name;
  TCompressMethod Method;
  TDeflateType Level;
  TEncryptionMethod Enc;
};

TEST_F(ZipWrite, EveryLevelMethodAndCipherPassesTheStandardTools) {
  MakeTree();
  const TCase cases[] = {
      {"store", cmStore, dtDeflateN, emNone},         {"deflateS", cmDeflate, dtDeflateS, emNone},
      {"deflateF", cmDeflate, dtDeflateF, emNone},    {"deflateN", cmDeflate, dtDeflateN, emNone},
      {"deflateX", cmDeflate, dtDeflateX, emNone},    {"zipcrypto", cmDeflate, dtDeflateN, emZip_V2},
      {"zipcrypto-store", cmStore, dtDeflateN, emZip_V2}, {"aes128", cmDeflate, dtDeflateN, emAes2_128},
      {"aes192", cmDeflate, dtDeflateF, emAes2_192},  {"aes256", cmDeflate, dtDeflateX, emAes2_256},
      {"aes256-store", cmStore, dtDeflateN, emAes2_256},
  };
  const std::string pw = "s3cret pass";
  const std::string comment = "main comment of the archive\nsecond line";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(archive);
    TZip z;
    Configure(z);
    z.SetCompressMethod(c.Method);
    z.SetDeflateType(c.Level);
    if (c.Enc != emNone) {
      z.SetPassword(pw);
      z.SetEncryptionMethod(c.Enc);
    }
    z.SetArchiveCommentText(comment);
    EXPECT_EQ(z.Compress(), 10);  // 8 files, 2 folders that are empty
    EXPECT_TRUE(errors.empty()) << (errorTexts.empty() ? "" : errorTexts[0]);
    ASSERT_TRUE(fs::exists(archive));
    const bool aes = c.Enc != emNone && c.Enc != emZip_V2;
    const std::string usePw = c.Enc != emNone ? pw : "";
    if (!aes) {
      EXPECT_TRUE(UnzipOk(archive, usePw));
      EXPECT_TRUE(PythonTestzipOk(archive, usePw));
    }
    EXPECT_TRUE(SevenZipOk(archive, usePw));
    ExpectSameTree(src, Extract7z(archive, usePw));

    std::string gotComment;
    auto info = PyInfo(archive, &gotComment);
    EXPECT_EQ(gotComment, comment);
    ASSERT_EQ(info.size(), 10u);
    const auto& text = info["text.txt"];
    const auto& tiny = info["tiny.txt"];
    const auto& empty = info["empty.txt"];
    EXPECT_EQ(text.Size, 200000);
    EXPECT_EQ(empty.Size, 0);
    EXPECT_EQ(empty.Method, 0);
    EXPECT_EQ(empty.Flags & 1, 0);  // never enciphered
    EXPECT_EQ(empty.Crc, 0u);
    EXPECT_EQ(info["empty_folder/"].Size, 0);
    EXPECT_EQ(info["sub/empty_too/"].Method, 0);
    EXPECT_TRUE(info.count("sub/deeper/deepest/n.txt"));
    // Deflate grew these: stored (the AES envelope names the real method).
    const int expectTextMethod = aes ? 99 : (c.Method == cmStore || c.Level == dtDeflateS) ? 0 : 8;
    EXPECT_EQ(text.Method, expectTextMethod);
    EXPECT_EQ(tiny.Method, aes ? 99 : 0);
    EXPECT_EQ(info["inner.zip"].Method, aes ? 99 : 0);  // a StoreFilesOfType extension
    EXPECT_EQ(info["random.bin"].Method, aes ? 99 : 0);
    if (c.Enc != emNone) {
      EXPECT_EQ(text.Flags & 1, 1);
    }
    if (!aes && expectTextMethod == 8) {
      // Level bits of the flags: normal 0, maximum 2, fast 4.
      const int bits = text.Flags & 6;
      EXPECT_EQ(bits, c.Level == dtDeflateX ? 2 : c.Level == dtDeflateF ? 4 : 0);
    }
    // Every name that is not plain ASCII is UTF-8 with bit 11, also one CP437 could hold.
    EXPECT_EQ(info["sub/caf\xC3\xA9.txt"].Flags & 0x800, 0x800);
    EXPECT_EQ(info["text.txt"].Flags & 0x800, 0);
    if (!aes && access("/usr/bin/unzip", X_OK) == 0) {
      std::string listed;
      RunProgram({"/usr/bin/unzip", "-Z1", archive}, &listed);
      EXPECT_NE(listed.find("sub/caf\xC3\xA9.txt\n"), std::string::npos) << listed;
    }
    EXPECT_EQ(info["\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt"].Flags & 0x800,
              0x800);
    errors.clear();
  }
}

// bzip2 (12) and PPMd (98) entries, plain and inside AES.
TEST_F(ZipWrite, Bzip2AndPPMdEntries) {
  MakeTree();
  const TCase cases[] = {
      {"bzip2", cmBz2, dtDeflateN, emNone},          {"bzip2-fast", cmBz2, dtDeflateF, emNone},
      {"bzip2-zipcrypto", cmBz2, dtDeflateX, emZip_V2}, {"bzip2-aes", cmBz2, dtDeflateN, emAes2_256},
      {"ppmd", cmPPMDi, dtDeflateN, emNone},         {"ppmd-aes", cmPPMDi, dtDeflateN, emAes2_128},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(archive);
    errors.clear();
    TZip z;
    Configure(z);
    z.SetCompressMethod(c.Method);
    z.SetDeflateType(c.Level);
    const std::string pw = c.Enc != emNone ? "pw" : "";
    if (c.Enc != emNone) {
      z.SetPassword(pw);
      z.SetEncryptionMethod(c.Enc);
    }
    EXPECT_EQ(z.Compress(), 10) << AllErrors();
    const bool aes = c.Enc != emNone && c.Enc != emZip_V2;
    EXPECT_TRUE(SevenZipOk(archive, pw));
    ExpectSameTree(src, Extract7z(archive, pw));
    if (c.Method == cmBz2 && !aes) {
      EXPECT_TRUE(UnzipOk(archive, pw));
    }
    auto info = PyInfo(archive);
    EXPECT_EQ(info["text.txt"].Method, aes ? 99 : c.Method == cmBz2 ? 12 : 98);
    EXPECT_EQ(info["empty.txt"].Method, 0);
    const fs::path ours = root / ("ours_" + std::string(c.Name));
    fs::create_directories(ours);
    EXPECT_EQ(OurExtractGuarded(archive, ours.string(), pw), 0);
    ExpectSameTree(src, ours);
  }
}

TEST_F(ZipWrite, ZipinfoShowsMethodsSizesAndComment) {
  MakeTree();
  TZip z;
  Configure(z);
  z.SetDeflateType(dtDeflateX);
  z.SetArchiveCommentText("hello comment");
  ASSERT_EQ(z.Compress(), 10);
  const std::string zi = ZipInfo(archive);
  EXPECT_NE(zi.find("hello comment"), std::string::npos) << zi;
  EXPECT_NE(zi.find("200000 t"), std::string::npos) << zi;  // the text file, marked as text
  EXPECT_NE(zi.find("defX"), std::string::npos) << zi;
  EXPECT_NE(zi.find("stor"), std::string::npos) << zi;
  EXPECT_NE(zi.find("10 files"), std::string::npos) << zi;
  // The tiny file's local header: method 0, flags 0, version 20.
  auto bytes = ReadBytes(archive);
  const std::string hay(bytes.begin(), bytes.end());
  const auto at = hay.find("tiny.txt");
  ASSERT_NE(at, std::string::npos);
  const uint8_t* lh = bytes.data() + at - 30;
  EXPECT_EQ(GetU32(lh), SigLocal);
  EXPECT_EQ(GetU16(lh + 4), 20);
  EXPECT_EQ(GetU16(lh + 6), 0);
  EXPECT_EQ(GetU16(lh + 8), 0);
  EXPECT_EQ(GetU32(lh + 18), 3u);
}

TEST_F(ZipWrite, AesEntriesCarryTheirRealMethodInTheExtraField) {
  WriteFileMakingFolders(src / "a.txt", Text(100000));
  TZip z;
  Configure(z);
  z.SetPassword("pw");
  z.SetEncryptionMethod(emAes2_256);
  ASSERT_EQ(z.Compress(), 1);
  auto b = ReadBytes(archive);
  LocalFileHeader h;
  h.Load(b.data());
  EXPECT_EQ(h.Method, 99);
  EXPECT_EQ(h.Flags & 1, 1);
  EXPECT_EQ(h.ExtraLength, 11);
  const uint8_t* x = b.data() + 30 + h.NameLength;
  EXPECT_EQ(GetU16(x), 0x9901);
  EXPECT_EQ(GetU16(x + 2), 7);
  EXPECT_EQ(GetU16(x + 4), 2);
  EXPECT_EQ(x[8], 3);
  EXPECT_EQ(GetU16(x + 9), 8);
  // Salt 16 + verifier 2 + data + code 10.
  const int64_t data = static_cast<int64_t>(b.size()) - (30 + h.NameLength + 11) - 46 - h.NameLength - 11 - 22;
  EXPECT_EQ(static_cast<int64_t>(h.CompressedSize), data);
}

// A password of up to 128 bytes keys AES entries; a longer one is refused as a password (it
// was once reported as an unsupported method), and no archive is written.
TEST_F(ZipWrite, AesPasswordsOverTheLimitAreRefusedAsPasswords) {
  WriteFileMakingFolders(src / "a.txt", Text(1000));
  for (const size_t length : {size_t(128), size_t(129)}) {
    SCOPED_TRACE(length);
    fs::remove(archive);
    errors.clear();
    TZip z;
    Configure(z);
    z.SetPassword(std::string(length, 'p'));
    z.SetEncryptionMethod(emAes2_256);
    EXPECT_EQ(z.Compress(), length <= 128 ? 1 : 0);
    EXPECT_EQ(errors, length <= 128 ? std::vector<int>{} : std::vector<int>{ERR_INVALID_PASSWORD}) << AllErrors();
    EXPECT_EQ(fs::exists(archive), length <= 128);
  }
}

// ---- enciphered headers: only our reader knows them ------------------------------------------

TEST_F(ZipWrite, EncipheredHeadersAreReadBackByOurExtractor) {
  MakeTree();
  TZip z;
  Configure(z);
  z.SetEncryptHeaders(true);
  z.SetPassword("pw");
  z.SetEncryptionMethod(emZip_V2);
  ASSERT_EQ(z.Compress(), 10);
  auto b = ReadBytes(archive);
  const std::string hay(b.begin(), b.end());
  EXPECT_EQ(GetU32(b.data()), SigLocalEnc);
  EXPECT_NE(hay.find(std::string("PL\x01\x02", 4)), std::string::npos);
  EXPECT_EQ(hay.find(std::string("PK\x03\x04", 4)), std::string::npos);
  EXPECT_EQ(hay.find(std::string("PK\x01\x02", 4)), std::string::npos);
  EXPECT_EQ(hay.find("text.txt"), std::string::npos);  // names are enciphered
  EXPECT_EQ(GetU32(b.data() + b.size() - 22), SigEnd);
  const fs::path out = root / "ours";
  fs::create_directories(out);
  EXPECT_EQ(OurExtractGuarded(archive, out.string(), "pw"), 0);
  ExpectSameTree(src, out);
}

// ---- updates ---------------------------------------------------------------------------------

// A file rewritten between the scan and its read goes in as it was read: its bytes, its size
// and the time of the rewrite.
TEST_F(ZipWrite, AFileRewrittenAfterTheScanGoesInAsRead) {
  WriteFileMakingFolders(src / "a.txt", Text(3000));
  WriteFileMakingFolders(src / "b.txt", Text(500));
  SetFileTime(src / "a.txt", 1600000000);
  const std::vector<uint8_t> now = Text(7000, "rewritten ");
  TZip z;
  Configure(z);
  z.OnBegin = [&](TObject*, const std::string& Name, int, bool&) {
    if (Name != "a.txt") return;
    WriteFileMakingFolders(src / "a.txt", now);
    SetFileTime(src / "a.txt", 1700000000);
  };
  ASSERT_EQ(z.Compress(), 2);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(UnzipOk(archive));
  const fs::path out = Extract7z(archive);
  EXPECT_EQ(ReadBytes(out / "a.txt"), now);
  struct stat st {};
  ASSERT_EQ(stat((out / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
}

TEST_F(ZipWrite, AddingKeepsExistingEntriesByteForByte) {
  WriteFileMakingFolders(src / "a.txt", Text(30000));
  WriteFileMakingFolders(src / "b.bin", RandomBytes(5000));
  {
    TZip z;
    Configure(z);
    z.SetArchiveCommentText("kept comment");
    ASSERT_EQ(z.Compress(), 2);
  }
  const auto before = ReadBytes(archive);
  // The old archive's entries end where its directory begins.
  TZipDirInfo info;
  {
    TFileStream32 f(archive, fmOpenRead);
    FindCentralDirectory(f, f.Size(), 0, info);
  }
  const auto dirAt = static_cast<size_t>(info.CentralDirPos);
  fs::create_directories(root / "more");
  WriteFileMakingFolders(root / "more" / "c.txt", Text(7000, "third "));
  TZip z;
  Configure(z);
  z.SetFileSpec({(root / "more" / "*").string()});
  ASSERT_EQ(z.Compress(), 1);
  const auto after = ReadBytes(archive);
  ASSERT_GT(after.size(), dirAt);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(dirAt), after.begin()));
  auto info2 = PyInfo(archive);
  EXPECT_EQ(info2.size(), 3u);
  EXPECT_TRUE(info2.count("c.txt"));
  EXPECT_TRUE(UnzipOk(archive));
  EXPECT_NE(ZipInfo(archive).find("kept comment"), std::string::npos);
}

// Updating an archive that lies among its own sources (a folder that holds its backup, or the
// archive named itself): the archive is left out, so runs do not nest it ever deeper.
TEST_F(ZipWrite, AnArchiveAmongItsSourcesIsNotAddedToItself) {
  const struct {
    const char* Case;
    bool ByName;
  } cases[] = {{"folder mask", false}, {"by name", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    fs::remove_all(src);
    WriteFileMakingFolders(src / "a.txt", Text(3000));
    archive = (src / "self.zip").string();
    for (int run = 0; run < 2; ++run) {
      if (run == 1) WriteFileMakingFolders(src / "b.txt", Text(2000, "bee "));
      TZip z;
      Configure(z);
      if (c.ByName) z.SetFileSpec({(src / "a.txt").string(), (src / "b.txt").string(), archive});
      z.Compress();
    }
    const auto info = PyInfo(archive);
    EXPECT_EQ(info.size(), 2u) << AllErrors();
    EXPECT_TRUE(info.count("b.txt"));
    EXPECT_FALSE(info.count("self.zip"));
    EXPECT_TRUE(UnzipOk(archive));
  }
}

// A file of the archive's name that is no archive (notes saved as .zip) is refused and left
// as it was, and so is an archive of another kind (a tar, whose entries a zip written in its
// place would lose); an empty file becomes the archive.
TEST_F(ZipWrite, AFileThatIsNoArchiveIsNeverReplaced) {
  WriteFileMakingFolders(src / "a.txt", Text(3000));
  WriteFileMakingFolders(src / "kept/precious.txt", "the tar's own file\n");
  const std::string tar = (src / "kept.tar").string();
  ASSERT_EQ(RunProgram({"/usr/bin/tar", "-cf", tar, "-C", (src / "kept").string(), "precious.txt"}),
            0);
  const std::string tarBytes = qp::test::ReadFile(tar);
  fs::remove(tar);
  fs::remove_all(src / "kept");
  const struct {
    const char* Case;
    std::string Content;
    bool Refused;
    int Error;
  } cases[] = {{"notes", "my notes, not a zip at all\n", true, ERR_UNKNOWN_FILE_TYPE},
               {"tar", tarBytes, true, ERR_UNSUPPORTED_OPERATION},
               {"empty", "", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    errors.clear();
    WriteFileMakingFolders(archive, c.Content);
    TZip z;
    Configure(z);
    const int added = z.Compress();
    if (c.Refused) {
      EXPECT_EQ(added, 0);
      EXPECT_EQ(qp::test::ReadFile(archive), c.Content);
      EXPECT_EQ(std::count(errors.begin(), errors.end(), c.Error), 1) << AllErrors();
    } else {
      EXPECT_EQ(added, 1) << AllErrors();
      EXPECT_TRUE(UnzipOk(archive));
    }
  }
}

// A zip stores what a link to a file points to, as a plain file: its entry must not carry the
// link attribute, or 7zz takes the file's bytes for link data and refuses the entry.
TEST_F(ZipWrite, ALinkToAFileIsStoredAsAPlainFile) {
  WriteFileMakingFolders(src / "a.txt", Text(3000));
  fs::create_symlink("a.txt", src / "link.txt");
  TZip z;
  Configure(z);
  ASSERT_EQ(z.Compress(), 2) << AllErrors();
  const fs::path out = Extract7z(archive);
  EXPECT_EQ(qp::test::ReadFile(out / "link.txt"), qp::test::ReadFile(src / "a.txt"));
  EXPECT_FALSE(fs::is_symlink(out / "link.txt"));
  EXPECT_TRUE(UnzipOk(archive));
}

// A link that leads to no file cannot go in as one: it is reported (25192 dangling, 25110 to
// a folder), whatever the attributes let the scan pass; the rest goes in.
TEST_F(ZipWrite, LinksToNoFileAreReportedNotLostSilently) {
  WriteFileMakingFolders(src / "a.txt", Text(300));
  WriteFileMakingFolders(src / "folder" / "b.txt", Text(300));
  fs::create_symlink("missing.txt", src / "dangling.txt");
  fs::create_symlink("folder", src / "folderlink");
  for (const bool system : {false, true}) {
    SCOPED_TRACE(system ? "system files asked for" : "default attributes");
    fs::remove(archive);
    errors.clear();
    errorTexts.clear();
    TZip z;
    Configure(z);
    if (system) {
      TvovFileAttributes a = z.Attributes();
      a.Include(fsSysFile);
      z.SetAttributes(a);
    }
    z.Compress();
    std::sort(errorTexts.begin(), errorTexts.end());
    ASSERT_EQ(errorTexts.size(), 2u) << AllErrors();
    EXPECT_EQ(errorTexts[0], "25110 " + (src / "folderlink").string() + " ");
    EXPECT_EQ(errorTexts[1], "25192 " + (src / "dangling.txt").string() + " ");
    std::vector<std::string> names;
    for (const auto& [name, info] : PyInfo(archive)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "folder/b.txt"}));
  }
}

// An archive reached through a symbolic link: the file it points to is updated and the link
// stays a link (also for comment editing, which rewrites the archive too).
TEST_F(ZipWrite, UpdatingThroughALinkUpdatesWhatItPointsTo) {
  WriteFileMakingFolders(src / "a.txt", Text(3000));
  {
    TZip z;
    Configure(z);
    ASSERT_EQ(z.Compress(), 1);
  }
  const std::string link = (root / "out" / "link.zip").string();
  fs::create_symlink("test.zip", link);
  WriteFileMakingFolders(root / "more" / "b.txt", Text(2000, "bee "));
  TZip z;
  Configure(z);
  z.SetArchiveFile(link);
  z.SetFileSpec({(root / "more" / "*").string()});
  ASSERT_EQ(z.Compress(), 1) << AllErrors();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(PyInfo(archive).size(), 2u);
  TZip c;
  Configure(c);
  c.SetArchiveFile(link);
  ASSERT_EQ(c.OpenForComments(), 2);
  c.SetArchiveCommentText("through the link");
  EXPECT_TRUE(c.CommitComments(true));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ZipInfo(archive).find("through the link"), std::string::npos);
}

TEST_F(ZipWrite, RefreshMoveDeleteAndRename) {
  WriteFileMakingFolders(src / "a.txt", Text(30000));
  WriteFileMakingFolders(src / "b.txt", Text(20000, "bee "));
  WriteFileMakingFolders(src / "c.txt", Text(10000, "sea "));
  SetFileTime(src / "a.txt", 1600000000);
  SetFileTime(src / "b.txt", 1600000000);
  SetFileTime(src / "c.txt", 1600000000);
  {
    TZip z;
    Configure(z);
    ASSERT_EQ(z.Compress(), 3);
  }
  // Refresh: a newer a.txt replaces its entry, an older b.txt does not, new files are not added.
  WriteFileMakingFolders(src / "a.txt", Text(12345, "new a "));
  SetFileTime(src / "a.txt", 1700000000);
  WriteFileMakingFolders(src / "b.txt", Text(999, "old b "));
  SetFileTime(src / "b.txt", 1500000000);
  WriteFileMakingFolders(src / "d.txt", Text(100, "dee "));
  {
    TZip z;
    Configure(z);
    z.SetSwitch(swRefresh);
    EXPECT_EQ(z.Compress(), 1);
  }
  auto info = PyInfo(archive);
  EXPECT_EQ(info.size(), 3u);
  EXPECT_EQ(info["a.txt"].Size, 12345);
  EXPECT_EQ(info["b.txt"].Size, 20000);
  EXPECT_FALSE(info.count("d.txt"));
  EXPECT_TRUE(UnzipOk(archive));
  {
    const std::string zi = ZipInfo(archive);
    EXPECT_NE(zi.find("12345"), std::string::npos) << zi;
    EXPECT_NE(zi.find("3 files"), std::string::npos) << zi;
  }

  // Move: the sources are deleted once the archive is in place.
  fs::create_directories(root / "mv");
  WriteFileMakingFolders(root / "mv" / "m1.txt", Text(500, "m1 "));
  WriteFileMakingFolders(root / "mv" / "m2.txt", Text(600, "m2 "));
  {
    TZip z;
    Configure(z);
    z.SetFileSpec({(root / "mv" / "*").string()});
    z.SetSwitch(swMove);
    std::vector<std::string> deleted;
    z.OnDeleteFile = [&](TObject*, const std::string& f, int, int) { deleted.push_back(f); };
    EXPECT_EQ(z.Compress(), 2);
    EXPECT_EQ(deleted.size(), 2u);
  }
  EXPECT_FALSE(fs::exists(root / "mv" / "m1.txt"));
  EXPECT_FALSE(fs::exists(root / "mv" / "m2.txt"));
  EXPECT_TRUE(PyInfo(archive).count("m2.txt"));
  EXPECT_TRUE(UnzipOk(archive));

  // Delete by mask.
  {
    TZip z;
    Configure(z);
    z.SetFileSpec({"m*.txt"});
    z.SetSwitch(swDelete);
    EXPECT_EQ(z.Compress(), 2);
  }
  info = PyInfo(archive);
  EXPECT_EQ(info.size(), 3u);
  EXPECT_FALSE(info.count("m1.txt"));
  EXPECT_NE(ZipInfo(archive).find("3 files"), std::string::npos);
  EXPECT_TRUE(UnzipOk(archive));

  // Rename: the replacement is refused, the old entry gets a new name, the file is added.
  WriteFileMakingFolders(src / "c.txt", Text(4321, "other sea "));
  SetFileTime(src / "c.txt", 1650000000);
  {
    TZip z;
    Configure(z);
    z.SetFileSpec({(src / "c.txt").string()});
    z.SetStoredDirNames(sdNone);
    z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                         int, int, bool& Replace) { Replace = false; };
    z.OnRenameDupeFile = [](TObject*, const std::string&, std::string& NewName, bool& Rename) {
      NewName = "old/c-before.txt";
      Rename = true;
    };
    EXPECT_EQ(z.Compress(), 1);
  }
  info = PyInfo(archive);
  EXPECT_EQ(info["c.txt"].Size, 4321);
  EXPECT_EQ(info["old/c-before.txt"].Size, 10000);
  EXPECT_NE(ZipInfo(archive).find("old/c-before.txt"), std::string::npos);
  EXPECT_TRUE(UnzipOk(archive));
  EXPECT_TRUE(SevenZipOk(archive));

  // Deleting every entry leaves the 22-byte empty end record.
  {
    TZip z;
    Configure(z);
    z.SetFileSpec({"*"});
    z.SetSwitch(swDelete);
    EXPECT_EQ(z.Compress(), 4);
  }
  auto b = ReadBytes(archive);
  ASSERT_EQ(b.size(), 22u);
  EXPECT_EQ(GetU32(b.data()), SigEnd);
}

// ---- names that are bytes -----------------------------------------------------------------------

std::vector<TZipCentralEntry> CentralRecords(const std::string& Zip) {
  TFileStream32 s(Zip, fmOpenRead);
  TZipDirInfo info;
  std::vector<TZipCentralEntry> entries;
  if (s.Handle >= 0 && FindCentralDirectory(s, s.Size(), 0, info) >= 0) ReadCentralEntries(s, info, atZip, entries);
  return entries;
}

// A Linux name need not be UTF-8. Such a name is stored as its bytes without bit 11 and with
// host 3 (as the Unix zip tools store it), so that every reader gives back the same bytes;
// valid UTF-8 keeps the flag, plain ASCII neither.
struct TNameRow {
  const char* Name;
  bool Flag;
  uint16_t Host;
  bool UnzipExtracts;  // unzip drops a 0xFF byte when it makes a file (its listing keeps it)
};
const TNameRow kNameRows[] = {
    {"plain.txt", false, 0, true},
    {"caf\xC3\xA9.txt", true, 11, true},
    {"caf\xE9.txt", false, 3, true},
    {"\xFF", false, 3, false},
    {"d\xE9j\xE0/in.txt", false, 3, true},
};

TEST_F(ZipWrite, NamesThatAreNotUtf8AreStoredAsTheirBytesWithoutTheFlag) {
  for (const TNameRow& r : kNameRows) WriteFileMakingFolders(src / r.Name, Text(300, r.Name));
  fs::create_directories(src / "vid\xE9");
  {
    TZip z;
    Configure(z);
    EXPECT_EQ(z.Compress(), 6) << AllErrors();
  }
  const auto records = CentralRecords(archive);
  // An empty folder of such a name is a Unix folder (a zero mode would make it unusable).
  {
    auto it = std::find_if(records.begin(), records.end(),
                           [](const TZipCentralEntry& e) { return e.StoredName == "vid\xE9/"; });
    ASSERT_NE(it, records.end());
    EXPECT_EQ(it->Header.VersionMadeBy >> 8, 3);
    EXPECT_EQ(it->Header.ExternalAttributes >> 16, 040755u);
  }
  for (const TNameRow& r : kNameRows) {
    SCOPED_TRACE(r.Name);
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const TZipCentralEntry& e) { return e.StoredName == r.Name; });
    ASSERT_NE(it, records.end());
    EXPECT_EQ((it->Header.Flags & 0x800) != 0, r.Flag);
    EXPECT_EQ(it->Header.VersionMadeBy >> 8, r.Host);
    if (r.Host == 3) {
      EXPECT_EQ(it->Header.ExternalAttributes >> 16, 0100644u);
    }
    EXPECT_EQ(it->Name, r.Name);
  }
  // Our extractor and the peers make the same files.
  const fs::path ours = root / "ours";
  EXPECT_EQ(OurExtract(archive, ours.string()), 0);
  ExpectSameTree(src, ours);
  EXPECT_TRUE(SevenZipOk(archive));
  ExpectSameTree(src, Extract7z(archive));
  if (access("/usr/bin/unzip", X_OK) == 0) {
    EXPECT_TRUE(UnzipOk(archive));
    std::string listed;
    RunProgram({"/usr/bin/unzip", "-Z1", archive}, &listed);
    const fs::path un = root / "unzip";
    std::string out;
    std::vector<std::string> argv{"/usr/bin/unzip", "-q", archive, "-d", un.string(), "-x"};
    for (const TNameRow& r : kNameRows)
      if (!r.UnzipExtracts) argv.push_back(r.Name);
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    for (const TNameRow& r : kNameRows) {
      SCOPED_TRACE(r.Name);
      EXPECT_NE(listed.find(std::string(r.Name) + "\n"), std::string::npos) << listed;
      if (r.UnzipExtracts) {
        EXPECT_TRUE(fs::exists(un / r.Name));
      }
    }
  }

  // A kept entry renamed to such a name loses the flag it had (a DOS-host entry moves to host 3);
  // renamed to UTF-8 it gets the flag and keeps its host.
  struct TRename {
    const char* Old;
    const char* New;
    bool Flag;
    uint16_t Host;
  };
  const TRename renames[] = {{"caf\xC3\xA9.txt", "old/caf\xE9.txt", false, 3},
                             {"caf\xE9.txt", "old/caf\xC3\xA9.txt", true, 3},
                             {"plain.txt", "old/\xFF.txt", false, 3}};
  for (const TRename& rn : renames) {
    SCOPED_TRACE(rn.New);
    WriteFileMakingFolders(src / rn.Old, Text(400, rn.New));
    SetFileTime(src / rn.Old, 1700000000);
    TZip z;
    Configure(z);
    z.SetFileSpec({(src / rn.Old).string()});
    z.SetStoredDirNames(sdNone);
    z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                         int, int, bool& Replace) { Replace = false; };
    z.OnRenameDupeFile = [&](TObject*, const std::string&, std::string& NewName, bool& Rename) {
      NewName = rn.New;
      Rename = true;
    };
    EXPECT_EQ(z.Compress(), 1) << AllErrors();
    const auto after = CentralRecords(archive);
    auto it = std::find_if(after.begin(), after.end(), [&](const TZipCentralEntry& e) { return e.StoredName == rn.New; });
    ASSERT_NE(it, after.end());
    EXPECT_EQ((it->Header.Flags & 0x800) != 0, rn.Flag);
    EXPECT_EQ(it->Header.VersionMadeBy >> 8, rn.Host);
    if (rn.Host == 3) {
      EXPECT_NE(it->Header.ExternalAttributes >> 16, 0u);
    }
  }
  EXPECT_TRUE(SevenZipOk(archive));
  const fs::path again = root / "again";
  EXPECT_EQ(OurExtract(archive, again.string()), 0);
  for (const char* n : {"old/caf\xE9.txt", "old/caf\xC3\xA9.txt", "old/\xFF.txt", "caf\xE9.txt", "\xFF"})
    EXPECT_TRUE(fs::exists(again / n)) << n;
}

// A zip made on Linux by the Unix zip tool (host 3, no flag) with names that are not UTF-8:
// we make the files unzip makes, not CP437 readings of their bytes.
TEST_F(ZipWrite, UnixNamesWithoutTheFlagAreExtractedAsTheirBytes) {
  if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "zip not installed";
  for (const TNameRow& r : kNameRows) WriteFileMakingFolders(src / r.Name, Text(300, r.Name));
  std::string out;
  qp::test::RunOptions how;
  how.Cwd = src.string();
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-qr", archive, "."}, &out, how), 0) << out;
  const fs::path ours = root / "ours";
  EXPECT_EQ(OurExtract(archive, ours.string()), 0);
  ExpectSameTree(src, ours);
  const std::vector<std::string> names = qp::test::ListedNames(archive);
  const std::set<std::string> listed(names.begin(), names.end());
  for (const TNameRow& r : kNameRows) EXPECT_TRUE(listed.count(r.Name)) << r.Name;
}

TEST_F(ZipWrite, ACancelledMoveLeavesArchiveAndSourcesAsTheyWere) {
  WriteFileMakingFolders(src / "a.txt", Text(30000));
  {
    TZip z;
    Configure(z);
    ASSERT_EQ(z.Compress(), 1);
  }
  const auto before = ReadBytes(archive);
  fs::create_directories(root / "mv");
  WriteFileMakingFolders(root / "mv" / "big.bin", RandomBytes(3000000));
  WriteFileMakingFolders(root / "mv" / "small.txt", Text(100));
  TZip z;
  Configure(z);
  z.SetFileSpec({(root / "mv" / "*").string()});
  z.SetSwitch(swMove);
  z.OnProgress = [&](TObject*, uint8_t ByFile, uint8_t) {
    if (ByFile > 10) z.SetCancel(true);
  };
  EXPECT_EQ(z.Compress(), 0);
  EXPECT_EQ(ReadBytes(archive), before);
  EXPECT_TRUE(fs::exists(root / "mv" / "big.bin"));
  EXPECT_TRUE(fs::exists(root / "mv" / "small.txt"));
  int files = 0;
  for (auto& e : fs::directory_iterator(root / "out")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary left behind
}

// A file system that is full exactly when the directory is to be written: the run ends, the
// archive stays as it was and no temporary is left.
TEST_F(ZipWrite, AFullDiskAtTheDirectoryLeavesTheArchiveAsItWas) {
  const fs::path mnt = root / "small";
  fs::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
  struct Unmount {
    fs::path p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  archive = (mnt / "t.zip").string();
  WriteFileMakingFolders(src / "a.bin", RandomBytes(8000, 3));
  {
    TZip z;
    Configure(z);
    z.SetTempDir(mnt.string());
    z.SetCompressMethod(cmStore);
    ASSERT_EQ(z.Compress(), 1);
  }
  const auto before = ReadBytes(archive);
  struct statvfs sv;
  ASSERT_EQ(statvfs(mnt.c_str(), &sv), 0);
  const int64_t freeBytes = static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
  // Entries of the new archive: the kept one (30 + 5 + 8000) and b.bin's header and data.
  const int64_t dataSize = freeBytes - (30 + 5 + 8000) - (30 + 5);
  ASSERT_GT(dataSize, 0);
  fs::create_directories(root / "add");
  WriteFileMakingFolders(root / "add" / "b.bin", RandomBytes(static_cast<size_t>(dataSize), 4));
  TZip z;
  Configure(z);
  z.SetTempDir(mnt.string());
  z.SetCompressMethod(cmStore);
  z.SetFileSpec({(root / "add" / "*").string()});
  EXPECT_EQ(z.Compress(), 0);
  // Reported for the archive itself (a failed entry would name the entry).
  EXPECT_NE(std::find(errorTexts.begin(), errorTexts.end(), "25136 " + archive + " "), errorTexts.end())
      << AllErrors();
  EXPECT_EQ(ReadBytes(archive), before);
  int files = 0;
  for (auto& e : fs::directory_iterator(mnt)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(ZipWrite, DamagedArchivesAreUpdatedSafelyOrRefused) {
  WriteFileMakingFolders(src / "a.txt", Text(3000));
  WriteFileMakingFolders(src / "b.bin", RandomBytes(2000));
  WriteFileMakingFolders(src / "c.txt", "");
  {
    TZip z;
    Configure(z);
    z.SetArchiveCommentText("c");
    ASSERT_EQ(z.Compress(), 3);
  }
  const auto good = ReadBytes(archive);
  fs::create_directories(root / "add");
  WriteFileMakingFolders(root / "add" / "new.txt", Text(500, "new "));
  std::mt19937 g(1234);
  for (int round = 0; round < 300; ++round) {
    auto bad = good;
    const int flips = 1 + static_cast<int>(g() % 4);
    for (int k = 0; k < flips; ++k) {
      // Mostly the directory and end records, where the reader looks.
      const size_t at = g() % 3 ? bad.size() - 1 - g() % std::min<size_t>(bad.size(), 250) : g() % bad.size();
      bad[at] = static_cast<uint8_t>(g());
    }
    WriteFileMakingFolders(archive, bad);
    TZip z;
    Configure(z);
    z.SetFileSpec({(root / "add" / "*").string()});
    z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                         int, int, bool& Replace) { Replace = true; };
    const int n = z.Compress();
    if (n == 0) {
      EXPECT_EQ(ReadBytes(archive), bad) << round;  // refused: left as it was
    }
  }
}

TEST_F(ZipWrite, KeptEntriesKeepTheirDataDescriptors) {
  // Python writing to a pipe makes entries with data descriptors.
  const std::string code =
      "import sys, zipfile, io\n"
      "class W(io.RawIOBase):\n"
      "  def __init__(s, f): s.f = f\n"
      "  def writable(s): return True\n"
      "  def write(s, b): return s.f.write(b)\n"
      "with open(sys.argv[1], 'wb') as f:\n"
      "  with zipfile.ZipFile(W(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('streamed.txt', 'w') as e: e.write(b'streamed data ' * 1000)\n"
      "    with z.open('second.txt', 'w') as e: e.write(b'more ' * 500)\n";
  ASSERT_EQ(RunProgram({Python(), "-c", code, archive}), 0);
  ASSERT_NE(PyInfo(archive)["streamed.txt"].Flags & 8, 0);
  WriteFileMakingFolders(src / "new.txt", Text(3000));
  TZip z;
  Configure(z);
  ASSERT_EQ(z.Compress(), 1);
  EXPECT_TRUE(UnzipOk(archive));
  EXPECT_TRUE(SevenZipOk(archive));
  EXPECT_TRUE(PythonTestzipOk(archive));
  auto info = PyInfo(archive);
  EXPECT_NE(info["streamed.txt"].Flags & 8, 0);
  // Walking the local headers finds each entry behind the descriptor of the one before.
  auto b = ReadBytes(archive);
  size_t p = 0;
  int locals = 0;
  while (p + 30 <= b.size() && GetU32(b.data() + p) == SigLocal) {
    LocalFileHeader h;
    h.Load(b.data() + p);
    const auto& e = info[std::string(reinterpret_cast<char*>(b.data() + p + 30), h.NameLength)];
    p += 30 + h.NameLength + h.ExtraLength + static_cast<size_t>(e.Packed);
    if (h.Flags & 8) p += GetU32(b.data() + p) == SigSpanMarker ? 16 : 12;
    ++locals;
  }
  EXPECT_EQ(locals, 3);
}

TEST_F(ZipWrite, CommentsAreEditedThroughATemporaryArchive) {
  WriteFileMakingFolders(src / "a.txt", Text(3000));
  WriteFileMakingFolders(src / "b.txt", Text(2000, "b "));
  {
    TZip z;
    Configure(z);
    z.SetArchiveCommentText("first");
    ASSERT_EQ(z.Compress(), 2);
  }
  TZip z;
  z.SetArchiveFile(archive);
  ASSERT_EQ(z.OpenForComments(), 2);
  EXPECT_EQ(z.ArchiveCommentText(), "first");
  std::string name, comment;
  int len = -1, b = -1;
  for (int i = 0; i < 2; ++i) {
    z.GetEntryComment(i, name, len, comment);
    EXPECT_EQ(len, 0);
    if (name == "b.txt") b = i;
  }
  ASSERT_GE(b, 0);
  z.GetEntryComment(5, name, len, comment);
  EXPECT_TRUE(name.empty());
  const std::string c = "entry comment";
  z.SetEntryComment(b, c.data(), static_cast<int>(c.size()));
  z.SetArchiveCommentText("second comment");
  EXPECT_TRUE(z.CommentsChanged());
  EXPECT_TRUE(z.CommitComments(true));
  std::string main;
  auto info = PyInfo(archive, &main);
  EXPECT_EQ(main, "second comment");
  EXPECT_EQ(info["b.txt"].Comment, c);
  EXPECT_TRUE(UnzipOk(archive));
  // Only files of ours remain in the folder: the temporary is gone.
  int files = 0;
  for (auto& e : fs::directory_iterator(root / "out")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(ZipWrite, JarKeepsItsTypeAndMethods) {
  TJar j;
  j.SetArcType(atZip);
  EXPECT_EQ(j.ArcType(), atJar);
  EXPECT_EQ(j.DefaultExt(), ".jar");
  j.SetCompressMethod(cmBz2);
  EXPECT_EQ(j.CompressMethod(), cmDeflate);
  j.SetCompressMethod(cmPPMDi);
  EXPECT_EQ(j.CompressMethod(), cmDeflate);
  WriteFileMakingFolders(src / "META-INF" / "MANIFEST.MF", Text(100, "Manifest-Version: 1.0\n"));
  j.SetTempDir((root / "out").string());
  j.SetArchiveFile((root / "out" / "lib").string());
  EXPECT_EQ(j.ArchiveFile(), (root / "out" / "lib.jar").string());
  j.SetFileSpec({(src / "*").string()});
  ASSERT_EQ(j.Compress(), 1);
  EXPECT_TRUE(UnzipOk((root / "out" / "lib.jar").string()));
  TZip z;
  z.SetArcType(atTar);
  EXPECT_EQ(z.ArcType(), atZip);
}

// ---- large archives ----------------------------------------------------------------------------

TEST_F(ZipWrite, MoreThan65535EntriesGetZip64Records) {
  const int n = 65600;
  for (int d = 0; d < 41; ++d) fs::create_directories(src / std::to_string(d));
  for (int i = 0; i < n; ++i) {
    std::ofstream f(src / std::to_string(i % 41) / std::to_string(i));
    if (i % 1000 == 0) f << "x" << i;
  }
  TZip z;
  Configure(z);
  z.SetStoreEmptySubDirs(false);
  ASSERT_EQ(z.Compress(), n);
  auto b = ReadBytes(archive);
  EXPECT_EQ(GetU16(b.data() + b.size() - 22 + 10), 0xFFFF);  // total entries in the 22-byte record
  EXPECT_EQ(GetU32(b.data() + b.size() - 22 - 20), SigZip64Locator);
  std::string out;
  EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-tqq", archive}, &out), 0) << out.substr(0, 2000);
  EXPECT_TRUE(SevenZipOk(archive));
  EXPECT_EQ(RunProgram({Python(), "-c", "import sys,zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))", archive},
                &out),
            0);
  EXPECT_EQ(std::stoi(out), n);
}

TEST_F(ZipWrite, ArchiveLargerThan4GiB) {
  const char* opt = std::getenv("QP_LARGE_TESTS");
  if (!opt || std::string(opt) != "1") GTEST_SKIP() << "set QP_LARGE_TESTS=1";
  // A sparse file of 4 GiB + 1 MiB, stored; then small files behind it (offsets beyond 4 GiB).
  const int64_t big = (int64_t{4} << 30) + (1 << 20);
  {
    std::ofstream f(src / "a_big.bin", std::ios::binary);
    f.seekp(big - 6);
    f << "ending";
  }
  WriteFileMakingFolders(src / "b_small.txt", Text(50000));
  WriteFileMakingFolders(src / "c_small.txt", Text(100, "c "));
  TZip z;
  Configure(z);
  z.SetCompressMethod(cmStore);
  ASSERT_EQ(z.Compress(), 3);
  EXPECT_GT(static_cast<int64_t>(fs::file_size(archive)), int64_t{4} << 30);
  EXPECT_TRUE(UnzipOk(archive));
  EXPECT_TRUE(SevenZipOk(archive));
  auto info = PyInfo(archive);
  EXPECT_EQ(info["a_big.bin"].Size, big);
  EXPECT_EQ(info["b_small.txt"].Size, 50000);
  // An update that keeps the large entries.
  fs::remove(src / "a_big.bin");
  WriteFileMakingFolders(src / "d.txt", Text(1000));
  TZip u;
  Configure(u);
  ASSERT_EQ(u.Compress(), 1);
  EXPECT_TRUE(SevenZipOk(archive));
  EXPECT_TRUE(UnzipOk(archive));
}

// ---- spanning onto fake floppy disks --------------------------------------------------------------

// A floppy drive whose disk is a folder: inserting a disk swaps the folder's contents with
// those of a shelved disk.
class TFakeFloppy : public TDiskDevices {
 public:
  explicit TFakeFloppy(fs::path Mount) : mount(std::move(Mount)) { fs::create_directories(mount); }
  std::string DriveOf(const std::string& Path) override {
    const std::string m = mount.string();
    const bool below = Path.rfind(m, 0) == 0 && (Path.size() == m.size() || Path[m.size()] == '/');
    return below ? m : TDiskDevices::DriveOf(Path);
  }
  uint8_t DriveType(const std::string& Drive) override {
    return Drive == mount.string() ? static_cast<uint8_t>(DRIVE_REMOVABLE) : TDiskDevices::DriveType(Drive);
  }
  bool DiskPresent(const std::string& Drive) override {
    return Drive == mount.string() ? true : TDiskDevices::DiskPresent(Drive);
  }
  bool GetVolumeInfo(const std::string& Drive, TDiskVolumeInfo& Info, int& Error) override {
    if (Drive != mount.string()) return TDiskDevices::GetVolumeInfo(Drive, Info, Error);
    Info = TDiskVolumeInfo();
    Info.Serial = serial;
    Info.FileSystemName = "vfat";
    return true;
  }
  bool GetSpace(const std::string& Drive, int64_t& Free, int64_t& Total) override {
    if (Drive != mount.string()) return TDiskDevices::GetSpace(Drive, Free, Total);
    int64_t used = 0;
    for (auto& e : fs::directory_iterator(mount))
      if (e.is_regular_file()) used += static_cast<int64_t>(e.file_size());
    Total = 1457664;
    Free = capacity - used;
    return true;
  }
  // Takes the disk out (its files go to the shelf) and puts a blank one with a new serial in.
  void InsertBlank() {
    if (serial != 0) {
      const fs::path shelf = mount.parent_path() / ("disk" + std::to_string(serial));
      fs::create_directories(shelf);
      for (auto& e : fs::directory_iterator(mount)) fs::rename(e.path(), shelf / e.path().filename());
    }
    ++serial;
  }
  fs::path mount;
  uint32_t serial = 0;
  // What a blank disk has free (less than its size: other files hold the rest).
  int64_t capacity = 1457664;
};

class ZipSpan : public ZipWrite {
 protected:
  void SetUp() override {
    ZipWrite::SetUp();
    floppy = std::make_unique<TFakeFloppy>(root / "a");
    previous = SetDiskDevices(floppy.get());
    archive = (root / "a" / "set.zip").string();
  }
  void TearDown() override {
    SetDiskDevices(previous);
    ZipWrite::TearDown();
  }
  // Every disk's files into one folder: a split set.
  fs::path Gather() {
    floppy->InsertBlank();
    const fs::path all = root / "all";
    fs::create_directories(all);
    for (auto& d : fs::directory_iterator(root))
      if (d.path().filename().string().rfind("disk", 0) == 0)
        for (auto& f : fs::directory_iterator(d.path())) fs::copy_file(f.path(), all / f.path().filename());
    return all;
  }
  std::unique_ptr<TFakeFloppy> floppy;
  TDiskDevices* previous = nullptr;
};

// Small disks, and a file whose size moves the end of the central directory byte by byte
// across the end of the last disk: the end record never stands alone at a disk's first byte
// (where other tools do not look for it), no central header is cut in two, and the directory
// never starts at the very end of a full disk. Info-ZIP joins every set, and so does the joiner.
TEST_F(ZipSpan, TheEndRecordNeverStandsAloneOnADisk) {
  floppy->capacity = 13000;
  const std::string comment = "the set's comment";
  WriteFileMakingFolders(src / "a.txt", "first");
  int alone = 0, across = 0;
  for (int size = 25700; size <= 25960; size += 3) {
    SCOPED_TRACE(size);
    WriteFileMakingFolders(src / "r.bin", RandomBytes(static_cast<size_t>(size), 7));
    for (auto& e : fs::directory_iterator(root))
      if (e.path().filename().string().rfind("disk", 0) == 0 || e.path().filename() == "all" ||
          e.path().filename() == "joined.zip")
        fs::remove_all(e.path());
    for (auto& e : fs::directory_iterator(floppy->mount)) fs::remove_all(e.path());
    TZip z;
    Configure(z);
    z.SetFileSpec({(src / "a.txt").string(), (src / "r.bin").string()});
    z.SetCompressMethod(cmStore);
    z.SetArchiveCommentText(comment);
    z.OnInsertDisk = [&](TObject*, const std::string&, bool& Cancel) {
      floppy->InsertBlank();
      Cancel = false;
    };
    z.OnClearDisk = [](TObject*, const std::string&, int64_t, int64_t, int64_t, bool& Cancel) { Cancel = false; };
    ASSERT_EQ(z.Compress(), 2) << AllErrors();
    const fs::path all = Gather();
    const auto last = ReadBytes(all / "set.zip");
    ASSERT_GE(last.size(), 22u + comment.size());
    if (GetU32(last.data()) == SigEnd) ++alone;
    EXPECT_NE(GetU32(last.data()), SigEnd) << "the end record stands alone on the last disk";
    EndOfCentralDir end;
    end.Load(&last[last.size() - 22 - comment.size()]);
    ASSERT_EQ(end.Signature, SigEnd);
    // The directory starts on a disk, at a central header, inside that disk's file.
    const fs::path dirDisk = end.CentralDirDisk == end.ThisDisk
                                 ? all / "set.zip"
                                 : all / TDiskSpanObj::VolumeFileName("set.zip", end.CentralDirDisk + 1);
    const auto dirBytes = ReadBytes(dirDisk);
    ASSERT_LT(static_cast<size_t>(end.CentralDirOffset) + 4, dirBytes.size());
    EXPECT_EQ(GetU32(&dirBytes[end.CentralDirOffset]), SigCentral);
    // The end record counts the headers that lie on its own disk.
    std::size_t at = end.CentralDirDisk == end.ThisDisk ? end.CentralDirOffset : 0;
    int here = 0;
    while (at + 46 <= last.size() && GetU32(&last[at]) == SigCentral) {
      CentralFileHeader c;
      c.Load(&last[at]);
      at += 46u + c.NameLength + c.ExtraLength + c.CommentLength;
      ++here;
    }
    EXPECT_EQ(end.EntriesThisDisk, here);
    if (end.CentralDirDisk < end.ThisDisk) ++across;
    std::string out;
    const std::string joined = (root / "joined.zip").string();
    EXPECT_EQ(RunProgram({"/usr/bin/zip", "-q", "-s", "0", (all / "set.zip").string(), "--out", joined}, &out), 0) << out;
    EXPECT_TRUE(UnzipOk(joined));
    fs::remove(joined);
    TZipKeeper k;
    k.SetUnattended(true);
    k.SetSpanOptions({spCompatName});
    std::string said;
    k.OnMessage = [&said](TObject*, int Code, const std::string& Text) {
      if (Code) said += std::to_string(Code) + " " + Text + "\n";
    };
    std::string ours = joined;
    ASSERT_EQ(k.JoinSpannedSet((all / "set.zip").string(), ours), 0) << said;
    EXPECT_TRUE(UnzipOk(ours));
  }
  EXPECT_EQ(alone, 0);
  EXPECT_GT(across, 0) << "no size put the directory on two disks";
}

TEST_F(ZipSpan, ASetOverThreeDisksIsReadBack) {
  WriteFileMakingFolders(src / "r1.bin", RandomBytes(1200000, 1));
  WriteFileMakingFolders(src / "r2.bin", RandomBytes(1800000, 2));
  WriteFileMakingFolders(src / "t.txt", Text(100000));
  WriteFileMakingFolders(src / "empty.txt", "");
  TZip z;
  Configure(z);
  z.SetPassword("pw");
  z.SetEncryptionMethod(emAes2_256);
  std::vector<std::string> asked;
  z.OnInsertDisk = [&](TObject*, const std::string& Volume, bool& Cancel) {
    asked.push_back(Volume);
    floppy->InsertBlank();
    Cancel = false;
  };
  ASSERT_EQ(z.Compress(), 4) << AllErrors();
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "2", "3"}));
  // AES was replaced by traditional encryption, and the user was told.
  EXPECT_NE(std::find(errors.begin(), errors.end(), 25327), errors.end());
  const fs::path all = Gather();
  ASSERT_TRUE(fs::exists(all / "set.z01"));
  ASSERT_TRUE(fs::exists(all / "set.z02"));
  ASSERT_TRUE(fs::exists(all / "set.zip"));
  for (auto& f : fs::directory_iterator(all)) EXPECT_LE(fs::file_size(f.path()), 1457664u - 0u);
  auto first = ReadBytes(all / "set.z01");
  EXPECT_EQ(GetU32(first.data()), SigSpanMarker);
  // Info-ZIP joins the set; unzip and 7zz test it; our extractor reads the split set.
  std::string out;
  const std::string joined = (root / "joined.zip").string();
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-s", "0", (all / "set.zip").string(), "--out", joined}, &out), 0) << out;
  EXPECT_TRUE(UnzipOk(joined, "pw"));
  EXPECT_TRUE(SevenZipOk((all / "set.zip").string(), "pw"));
  const fs::path ours = root / "ours";
  fs::create_directories(ours);
  EXPECT_EQ(OurExtractGuarded((all / "set.zip").string(), ours.string(), "pw"), 0);
  ExpectSameTree(src, ours);
  auto info = PyInfo(joined);
  EXPECT_EQ(info["r1.bin"].Flags & 1, 1);
  EXPECT_NE(info["r1.bin"].Method, 99);
}

TEST_F(ZipSpan, SmallArchiveOnOneDiskAndDiskRules) {
  WriteFileMakingFolders(src / "t.txt", Text(100000));
  // A non-empty disk asks to be cleared; the same disk again is refused.
  floppy->InsertBlank();
  WriteFileMakingFolders(floppy->mount / "junk.dat", RandomBytes(20000));
  TZip z;
  Configure(z);
  z.SetLeaveSpaceOnFirstDisk(100000);
  int inserts = 0, clears = 0;
  z.OnInsertDisk = [&](TObject*, const std::string&, bool& Cancel) {
    ++inserts;
    Cancel = false;
  };
  z.OnClearDisk = [&](TObject*, const std::string&, int64_t Required, int64_t, int64_t, bool& Cancel) {
    ++clears;
    EXPECT_EQ(Required, 110000);
    fs::remove(floppy->mount / "junk.dat");
    Cancel = false;
  };
  ASSERT_EQ(z.Compress(), 1);
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(clears, 1);
  auto b = ReadBytes(archive);
  EXPECT_EQ(GetU32(b.data()), SigLocal);  // no spanning marker
  EXPECT_FALSE(fs::exists(floppy->mount / "set.z01"));
  EXPECT_TRUE(UnzipOk(archive));

  // A second set: the first disk is taken, the second insert gives the same disk: refused and
  // asked again; then cancel ends the job and the writer reports nothing written.
  WriteFileMakingFolders(src / "r.bin", RandomBytes(1500000));
  fs::remove(archive);
  TZip y;
  Configure(y);
  int asked = 0;
  y.OnInsertDisk = [&](TObject*, const std::string&, bool& Cancel) {
    ++asked;
    if (asked == 1) floppy->InsertBlank();
    Cancel = asked >= 3;
  };
  y.OnDiskSpanFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& M) { M = omOverwrite; };
  EXPECT_EQ(y.Compress(), 0);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(ZipSpan, AFailedSpannedUpdateKeepsTheNewArchive) {
  WriteFileMakingFolders(src / "t.txt", Text(100000));
  TZip z;
  Configure(z);
  z.OnInsertDisk = [&](TObject*, const std::string&, bool& Cancel) {
    floppy->InsertBlank();
    Cancel = false;
  };
  ASSERT_EQ(z.Compress(), 1);
  ASSERT_TRUE(fs::exists(archive));
  // The update needs a second disk, which the user refuses; the old archive on the first disk
  // is already gone by then, so the complete new archive is kept in the temporary folder.
  WriteFileMakingFolders(src / "r.bin", RandomBytes(2000000));
  TZip u;
  Configure(u);
  int asked = 0;
  u.OnInsertDisk = [&](TObject*, const std::string&, bool& Cancel) {
    ++asked;
    Cancel = true;
  };
  EXPECT_EQ(u.Compress(), 0);
  EXPECT_EQ(asked, 1);
  std::string rescued;
  for (auto& e : fs::directory_iterator(root / "out"))
    if (e.path().filename().string().find(".rescued-") != std::string::npos) rescued = e.path().string();
  ASSERT_FALSE(rescued.empty()) << AllErrors();
  EXPECT_NE(AllErrors().find(rescued), std::string::npos);
  EXPECT_TRUE(UnzipOk(rescued));
  auto info = PyInfo(rescued);
  EXPECT_EQ(info.size(), 2u);
  EXPECT_EQ(info["r.bin"].Size, 2000000);
}

// ---- the benchmark command --------------------------------------------------------------------

TEST_F(ZipWrite, QpbenchZipCreate) {
  const std::string qpbench = (fs::path(QP_BIN_DIR).parent_path() / "bench" / "qpbench").string();
  if (access(qpbench.c_str(), X_OK) != 0) GTEST_SKIP() << "qpbench not built";
  MakeTree();
  std::string out;
  EXPECT_EQ(RunProgram({qpbench, "zip-create", archive, src.string(), "--level", "x", "--aes128", "topsecret", "--comment",
                 "made by qpbench"},
                &out),
            0)
      << out;
  EXPECT_EQ(out.find("topsecret"), std::string::npos);
  EXPECT_TRUE(SevenZipOk(archive, "topsecret"));
  auto info = PyInfo(archive);
  EXPECT_TRUE(info.count("src/text.txt"));
  EXPECT_TRUE(info.count("src/empty_folder/"));
  EXPECT_EQ(RunProgram({qpbench, "zip-create", archive}, &out), 2);
  EXPECT_EQ(RunProgram({qpbench, "zip-create", archive, src.string(), "--method", "lzma"}, &out), 2);
  EXPECT_EQ(RunProgram({qpbench, "zip-create", (root / "nofolder" / "x" / "y.zip").string() + "/", src.string()}, &out), 2);
}

}  // namespace

// ---- worker threads ------------------------------------------------------------------------------

// Files deflated ahead on worker threads: the archive is byte for byte the single-threaded
// one, the entry events come in the same order with the same results, and a run that skips
// or cancels on the way ends exactly as the single-threaded run does.
TEST_F(ZipWrite, WorkerThreadsWriteTheSameArchiveAndEvents) {
  for (int i = 0; i < 12; ++i) {
    const std::string n = "f" + std::to_string(i);
    if (i % 4 == 3)
      WriteFileMakingFolders(src / (n + ".bin"), RandomBytes(20000 + 9000 * i));  // stored after deflating
    else
      WriteFileMakingFolders(src / "d" / (n + ".txt"), Text(17000 + 23000 * i, n + " lorem ipsum "));
    WriteFileMakingFolders(src / "s" / (n + ".txt"), Text(100 + i, "small "));
  }
  WriteFileMakingFolders(src / "big.zip", Text(50000, "stored by type "));
  fs::create_directories(src / "e");

  struct TRun {
    std::vector<uint8_t> Archive;
    std::vector<std::string> Events;
    int Added = 0;
    std::vector<int> Errors;
  };
  enum TStop { kNone, kSkipSome, kCancelAtSixth };
  auto run = [&](int Threads, TStop Stop) {
    fs::remove(archive);
    errors.clear();
    TZip z;
    Configure(z);
    z.WorkerThreads = Threads;
    z.SetStoreFilesOfType({".zip"});
    TRun r;
    int begun = 0;
    z.OnBegin = [&](TObject*, const std::string& Name, int Count, bool& Extract) {
      ++begun;
      if (Stop == kSkipSome && begun % 3 == 0) Extract = false;
      if (Stop == kCancelAtSixth && begun == 6) z.SetCancel(true);
      r.Events.push_back("begin " + Name + " " + std::to_string(Count) + (Extract ? "" : " skipped"));
    };
    z.OnEnd = [&](TObject*, const std::string& Name, bool Pass) {
      r.Events.push_back("end " + Name + (Pass ? " ok" : " bad"));
    };
    r.Added = z.Compress();
    r.Errors = errors;
    if (fs::exists(archive)) r.Archive = ReadBytes(archive);
    return r;
  };
  for (TStop stop : {kNone, kSkipSome, kCancelAtSixth}) {
    SCOPED_TRACE(stop);
    const TRun one = run(1, stop);
    const TRun many = run(4, stop);
    EXPECT_EQ(many.Added, one.Added);
    EXPECT_EQ(many.Events, one.Events);
    EXPECT_EQ(many.Errors, one.Errors);
    EXPECT_TRUE(many.Archive == one.Archive);
    if (stop == kCancelAtSixth) {
      EXPECT_TRUE(one.Archive.empty());
    } else {
      ASSERT_FALSE(one.Archive.empty());
      EXPECT_TRUE(UnzipOk(archive));
    }
  }
  EXPECT_EQ(run(1, kNone).Added, 26);
}
