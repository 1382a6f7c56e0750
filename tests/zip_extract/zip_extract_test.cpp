// Zip extraction against the standard tools: archives written by Info-ZIP zip, 7zz and
// python's zipfile, and the third-party samples, give the trees that unzip or 7zz give;
// split sets, damaged, truncated and hostile archives behave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/base/DateTime.h"
#include "engine/base/EngineHost.h"
#include "engine/io/DiskManager.h"
#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "platform/codepage.h"
#include "tests/zipformat/fake_disks.h"
#include "zip_test_util.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/ZipCryptoProbe.h"
#include "tests/support/ZoneGuard.h"

using namespace zt;

namespace {

constexpr int kCrcFailed = 25151;
constexpr int kInvalidName = 25245;
constexpr int kInvalidPassword = 26517;
constexpr int kUserCanceled = 25443;
constexpr int kRequiredEvent = 25277;
constexpr int kUnsupportedMethod = 25326;

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

// Packs a fresh tree with a command run inside its folder; returns the archive.
fs::path Pack(const TmpDir& T, const std::string& Name, const std::string& Cmd, bool Link = false) {
  const fs::path src = T / ("src_" + Name);
  if (!fs::exists(src)) MakeTree(src / "tree", Link);
  const fs::path zip = T / (Name + ".zip");
  EXPECT_EQ(Sh("cd " + Q(src) + " && " + Cmd + " " + Q(zip) + " tree >/dev/null 2>&1"), 0) << Cmd;
  return zip;
}

void ExpectLikeOracle(const fs::path& Zip, const fs::path& Ref, const fs::path& Out, const RunResult& R,
                      bool Times = true) {
  EXPECT_TRUE(R.Failed.empty()) << Zip << "\n" << Joined(R.Failed);
  EXPECT_TRUE(R.Errors.empty()) << Zip << " first error " << (R.Errors.empty() ? 0 : R.Errors[0].first) << " "
                                << (R.Errors.empty() ? "" : R.Errors[0].second);
  const auto d = CompareTrees(Ref, Out, Times);
  EXPECT_TRUE(d.empty()) << Zip << "\n" << Joined(d);
}

}  // namespace

// The tree comparison the oracle tests rest on: a link is seen under its own name, never
// under its target's, whatever order the folder is read in.
TEST(ZipExtract, TreeComparisonSeesLinksByTheirOwnNames) {
  TmpDir t;
  MakeTree(t / "a" / "tree", true);
  MakeTree(t / "b" / "tree", false);
  fs::copy_file(t / "b" / "tree" / "sub" / "deep" / "small.txt", t / "b" / "tree" / "sub" / "link.txt");
  const auto a = Snapshot(t / "a");
  ASSERT_EQ(a.count("tree/sub/link.txt"), 1u);
  EXPECT_EQ(a.at("tree/sub/link.txt").Type, 'l');
  EXPECT_EQ(a.at("tree/sub/link.txt").Data, "deep/small.txt");
  ASSERT_EQ(a.count("tree/sub/deep/small.txt"), 1u);
  EXPECT_EQ(a.at("tree/sub/deep/small.txt").Type, 'f');
  EXPECT_EQ(CompareTrees(t / "a", t / "b", false), std::vector<std::string>{"kind differs: tree/sub/link.txt"});
}

TEST(ZipExtract, InfoZipArchivesMatchUnzip) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  struct Case {
    std::string name, cmd, password;
    bool link;
  };
  std::vector<Case> cases;
  for (int level = 0; level <= 9; ++level)
    cases.push_back({"level" + std::to_string(level), "zip -q -r -" + std::to_string(level), "", false});
  cases.push_back({"encrypted", "zip -q -r -e -P s3cret", "s3cret", false});
  cases.push_back({"symlinks", "zip -q -r -y", "", true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = Pack(t, c.name, c.cmd, c.link);
    const fs::path ref = t / (c.name + "_ref"), out = t / (c.name + "_out");
    fs::create_directories(ref);
    ASSERT_EQ(Sh("unzip -qq " + std::string(c.password.empty() ? "" : "-P " + c.password + " ") + Q(zip) + " -d " +
                 Q(ref)),
              0);
    RunOptions o;
    o.Password = c.password;
    ExpectLikeOracle(zip, ref, out, RunUnZip(zip, out, o));
  }
}

TEST(ZipExtract, InfoZipStreamedArchivesMatchUnzip) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  MakeTree(t / "src" / "tree", false);
  // Streamed output (data descriptors, Zip64 descriptors) and streamed input (entry "-").
  const fs::path a = t / "out.zip", b = t / "in.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q -r - tree > " + Q(a)), 0);
  ASSERT_EQ(Sh("cat " + Q(t / "src" / "tree" / "text.txt") + " | zip -q " + Q(b) + " -"), 0);
  for (const fs::path& zip : {a, b}) {
    SCOPED_TRACE(zip.string());
    const fs::path ref = t / (zip.stem().string() + "_ref"), out = t / (zip.stem().string() + "_out");
    fs::create_directories(ref);
    ASSERT_EQ(Sh("unzip -qq " + Q(zip) + " -d " + Q(ref)), 0);
    ExpectLikeOracle(zip, ref, out, RunUnZip(zip, out));
  }
}

TEST(ZipExtract, SevenZipArchivesMatch7zz) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz not installed";
  // 7zz stores the DOS time with the offset in force when it runs and restores from its own
  // UTC extra field, so summer dates would differ by the daylight-saving hour: use UTC.
  const qp::test::ZoneGuard utc("UTC");
  TmpDir t;
  struct Case {
    std::string name, switches, password;
  };
  const std::vector<Case> cases = {
      {"deflate", "-mm=Deflate", ""},
      {"deflate64", "-mm=Deflate64", ""},
      {"store", "-mm=Copy", ""},
      {"aes256", "-mm=Deflate -mem=AES256 -pQuill", "Quill"},
      {"aes128store", "-mm=Copy -mem=AES128 -pQuill", "Quill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = Pack(t, c.name, "7zz a -tzip " + c.switches);
    const fs::path ref = t / (c.name + "_ref"), out = t / (c.name + "_out");
    ASSERT_EQ(Sh("7zz x -y " + std::string(c.password.empty() ? "" : "-p" + c.password + " ") + "-o" + Q(ref) + " " +
                 Q(zip) + " >/dev/null"),
              0);
    RunOptions o;
    o.Password = c.password;
    ExpectLikeOracle(zip, ref, out, RunUnZip(zip, out, o));
  }
}

TEST(ZipExtract, AesEntryIsDecodedWithTheMethodOfItsAesBlock) {
  if (!Have("python3") || !Have("openssl")) GTEST_SKIP() << "python3 or openssl not installed";
  TmpDir t;
  // A deflated AE-2 entry whose data did not shrink: 12 random bytes in a deflate block.
  // Keys by PBKDF2-HMAC-SHA1, one counter block (counter 1, little-endian) by openssl,
  // authentication code HMAC-SHA1 over the enciphered data.
  const std::string script =
      "import hashlib,hmac,os,struct,subprocess,sys,zlib\n"
      "plain=bytes(range(7,19)); pw=b'Quill'; salt=bytes(range(16))\n"
      "c=zlib.compressobj(9,zlib.DEFLATED,-15); d=c.compress(plain)+c.flush()\n"
      "assert len(plain)<=len(d)<=16\n"
      "k=hashlib.pbkdf2_hmac('sha1',pw,salt,1000,66); ek,mk,ver=k[:32],k[32:64],k[64:]\n"
      "enc=subprocess.run(['openssl','enc','-aes-256-ctr','-K',ek.hex(),'-iv','01'+'00'*15,'-nopad'],"
      "input=d,capture_output=True,check=True).stdout\n"
      "mac=hmac.new(mk,enc,hashlib.sha1).digest()[:10]\n"
      "data=salt+ver+enc+mac; name=b'tiny.bin'\n"
      "ext=struct.pack('<HHH2sBH',0x9901,7,2,b'AE',3,8)\n"
      "loc=struct.pack('<IHHHHHIIIHH',0x04034b50,51,1,99,0,0x5821,0,len(data),len(plain),len(name),len(ext))+name+ext\n"
      "cen=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,51,51,1,99,0,0x5821,0,len(data),len(plain),len(name),len(ext),0,0,0,0x20,0)+name+ext\n"
      "body=loc+data\n"
      "end=struct.pack('<IHHHHIIH',0x06054b50,0,0,1,1,len(cen),len(body),0)\n"
      "open(sys.argv[1],'wb').write(body+cen+end)\n";
  WriteFile(t / "mk.py", script);
  const fs::path zip = t / "tiny.zip";
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(zip)), 0);
  if (Have("7zz")) {
    ASSERT_EQ(Sh("7zz t -pQuill " + Q(zip) + " >/dev/null 2>&1"), 0) << "fixture not accepted by 7zz";
  }
  RunOptions o;
  o.Password = "Quill";
  const RunResult r = RunUnZip(zip, t / "out", o);
  EXPECT_TRUE(r.Failed.empty());
  std::string want;
  for (int i = 7; i < 19; ++i) want += static_cast<char>(i);
  EXPECT_EQ(ReadFile(t / "out" / "tiny.bin"), want);
  // A flipped byte of the enciphered data fails the authentication code.
  std::string bytes = ReadFile(zip);
  bytes[30 + 8 + 11 + 18 + 2] ^= 1;
  WriteFile(zip, bytes);
  const RunResult bad = RunUnZip(zip, t / "out2", o);
  EXPECT_EQ(bad.Failed.size(), 1u);
  EXPECT_TRUE(bad.HasError(kCrcFailed));
}

TEST(ZipExtract, PythonZipfileArchivesMatchUnzip) {
  if (!Have("python3") || !Have("unzip")) GTEST_SKIP() << "python3 or unzip not installed";
  TmpDir t;
  MakeTree(t / "src" / "tree", false);
  const fs::path zip = t / "py.zip";
  const std::string script =
      "import os,sys,zipfile\n"
      "root,out=sys.argv[1],sys.argv[2]\n"
      "with zipfile.ZipFile(out,'w') as z:\n"
      "  n=0\n"
      "  for d,ds,fs in sorted(os.walk(root)):\n"
      "    for f in sorted(fs)+[x+'/' for x in sorted(ds)]:\n"
      "      p=os.path.join(d,f.rstrip('/'))\n"
      "      a=os.path.relpath(p,os.path.dirname(root))\n"
      "      kind=[zipfile.ZIP_STORED,zipfile.ZIP_DEFLATED][n%2]; n+=1\n"
      "      z.write(p,a,compress_type=kind,compresslevel=(None if kind==0 else 1+n%9))\n";
  WriteFile(t / "mk.py", script);
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(t / "src" / "tree") + " " + Q(zip)), 0);
  ASSERT_EQ(Sh("unzip -qq " + Q(zip) + " -d " + Q(t / "ref")), 0);
  ExpectLikeOracle(zip, t / "ref", t / "out", RunUnZip(zip, t / "out"));
}

TEST(ZipExtract, ThirdPartySamplesMatch7zz) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz not installed";
  const fs::path base = qp::test::SamplePath("zip");
  if (!fs::exists(base)) GTEST_SKIP() << "no third-party samples (../shared/testdata/zip)";
  struct Case {
    std::string file, password;
  };
  const std::vector<Case> cases = {
      {"test_compat_zip_1.zip", ""}, {"test_compat_zip_2.zip", ""}, {"test_compat_zip_3.zip", ""},
      {"test_compat_zip_4.zip", ""}, {"test_compat_zip_5.zip", ""}, {"test_compat_zip_6.zip", ""},
      {"test_read_format_zip_7z_deflate.zip", ""}, {"test_read_format_zip_comment_stored_1.zip", ""},
      {"test_read_format_zip_comment_stored_2.zip", ""}, {"test_read_format_zip_filename_cp866.zip", ""},
      {"test_read_format_zip_filename_koi8r.zip", ""}, {"test_read_format_zip_filename_utf8_jp.zip", ""},
      {"test_read_format_zip_filename_utf8_ru.zip", ""}, {"test_read_format_zip_filename_utf8_ru2.zip", ""},
      {"test_read_format_zip_high_compression.zip", ""}, {"test_read_format_zip_length_at_end.zip", ""},
      {"test_read_format_zip_mac_metadata.zip", ""}, {"test_read_format_zip_msdos.zip", ""},
      {"test_read_format_zip_nested.zip", ""}, {"test_read_format_zip_nofiletype.zip", ""},
      {"test_read_format_zip_padded2.zip", ""}, {"test_read_format_zip_pkware_unix.zip", ""},
      {"test_read_format_zip_symlink.zip", ""}, {"test_read_format_zip_ux.zip", ""},
      {"test_read_format_zip_winzip_aes128.zip", "password"}, {"test_read_format_zip_winzip_aes256.zip", "password"},
      {"test_read_format_zip_winzip_aes256_large.zip", "password"},
      {"test_read_format_zip_winzip_aes256_stored.zip", "password"},
      {"test_read_format_zip_traditional_encryption_data.zip", "12345678"},
      {"test_read_format_zip_with_invalid_traditional_eocd.zip", ""}, {"test_read_format_zip_zip64a.zip", ""},
      {"test_read_format_zip_zip64b.zip", ""}, {"from-zip2/chinese.zip", ""}, {"from-zip2/data_descriptor.zip", ""},
      {"from-zip2/deflate64.zip", ""}, {"from-zip2/non_utf8.zip", ""}, {"from-zip2/aes_archive.zip", "helloworld"},
      {"from-zip2/legacy/implode.zip", ""}, {"from-zip2/legacy/shrink.zip", ""},
      {"test_read_format_zip_bzip2.zipx", ""}, {"test_read_format_zip_bzip2_multi.zipx", ""},
      {"test_read_format_zip_winzip_aes256_large_bzip2.zip", "password"}, {"test_read_format_zip_ppmd8.zipx", ""},
      {"test_read_format_zip_ppmd8_multi.zipx", ""}, {"test_read_format_zip_winzip_aes256_large_ppmd.zip", "password"},
      {"from-zip2/ppmd.zip", ""},
  };
  TmpDir t;
  int n = 0;
  for (const Case& c : cases) {
    const fs::path zip = base / c.file;
    if (!fs::exists(zip)) continue;
    SCOPED_TRACE(c.file);
    const fs::path ref = t / ("r" + std::to_string(n)), out = t / ("o" + std::to_string(n));
    ++n;
    ASSERT_EQ(Sh("7zz x -y -p" + (c.password.empty() ? std::string("x") : c.password) + " -o" + Q(ref) + " " + Q(zip) +
                 " >/dev/null 2>&1"),
              0);
    // A flagless name that is not UTF-8 from a Unix host comes out as its bytes, as 7zz gives it.
    RunOptions o;
    o.Password = c.password;
    // These were made in other time zones; 7zz restores their UTC extra fields.
    ExpectLikeOracle(zip, ref, out, RunUnZip(zip, out, o), false);
  }
}

TEST(ZipExtract, LegacyReduceSampleGivesItsText) {
  QP_NEED_SAMPLES("zip/from-zip2/legacy/reduce.zip", "zip/from-zip2/folder/first.txt");
  const fs::path dir = qp::test::SamplePath("zip/from-zip2");
  TmpDir t;
  const RunResult r = RunUnZip(dir / "legacy" / "reduce.zip", t / "out");
  EXPECT_TRUE(r.Failed.empty()) << Joined(r.Failed);
  bool found = false;
  for (const auto& [name, n] : Snapshot(t / "out"))
    if (n.Type == 'f' && name.find("first.txt") != std::string::npos) {
      found = true;
      EXPECT_EQ(n.Data, ReadFile(dir / "folder" / "first.txt"));
    }
  EXPECT_TRUE(found);
}

TEST(ZipExtract, UnsupportedMethodsFailTheirEntryOnly) {
  const fs::path base = qp::test::SamplePath("zip");
  for (const char* f : {"test_read_format_zip_7z_lzma.zip", "test_read_format_zip_lzma.zipx",
                        "test_read_format_zip_winzip_aes256_large_zstd.zip"}) {
    if (!fs::exists(base / f)) continue;
    SCOPED_TRACE(f);
    TmpDir t;
    RunOptions o;
    o.Password = "password";
    const RunResult r = RunUnZip(base / f, t / "out", o);
    EXPECT_TRUE(r.HasError(kUnsupportedMethod));
    EXPECT_FALSE(r.Failed.empty());
  }
}

// A decoder's fatal error is shown as a message box through the engine host; the entry fails
// and the next one is still extracted.
TEST(ZipExtract, DecoderErrorIsShownThroughTheHost) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TmpDir t;
  const std::string script =
      "import sys,zipfile\n"
      "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
      "  z.writestr('bad.txt',b'\\x2c\\x01'+b'\\0'*20)\n"  // a first code of 300: no literal
      "  z.writestr('good.txt','fine')\n"
      "d=bytearray(open(sys.argv[1],'rb').read())\n"
      "for sig in (b'PK\\x03\\x04',b'PK\\x01\\x02'):\n"
      "  p=d.find(sig); at=8 if sig[2]==3 else 10; d[p+at]=1\n"  // shrunk (method 1)
      "open(sys.argv[1],'wb').write(d)\n";
  WriteFile(t / "mk.py", script);
  const fs::path zip = t / "shrunk.zip";
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(zip)), 0);
  struct Host : TEngineHost {
    std::vector<TEngineQuestion> Asked;
    TEngineMsgButton AskQuestion(const TEngineQuestion& Q) override {
      Asked.push_back(Q);
      return embOK;
    }
  } host;
  TEngineHost* old = SetEngineHost(&host);
  const RunResult r = RunUnZip(zip, t / "out");
  SetEngineHost(old);
  ASSERT_EQ(host.Asked.size(), 1u);
  EXPECT_EQ(host.Asked[0].Text, "Bad block");
  EXPECT_EQ(host.Asked[0].Buttons, static_cast<unsigned>(embOK));
  EXPECT_TRUE(r.HasError(ERR_BAD_BLOCK));
  EXPECT_EQ(ReadFile(t / "out" / "good.txt"), "fine");
  EXPECT_FALSE(fs::exists(t / "out" / "bad.txt"));
}

// A split set whose disk is taken out after it was recognised: the extractor's disk manager
// asks through OnDiskInDrvErr, and without a handler reports 25170 and extracts nothing.
TEST(ZipExtract, SplitSetChecksItsDrive) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "big.bin", NoiseBytes(1200000, 4));
  WriteFile(t / "src" / "after.txt", TextBytes(5000, 5));
  const fs::path zip = t / "set.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q -s 1m " + Q(zip) + " big.bin after.txt"), 0);
  FakeDisks disks;
  FakeDrive& drive = disks.Drives[t.path().string()];
  RunOptions taken;
  taken.Setup = [&](TUnZip& u) {
    ASSERT_EQ(u.ArcType(), atZipMV);
    drive.Present = false;
  };
  const RunResult refused = RunUnZip(zip, t / "out", taken);
  EXPECT_TRUE(refused.HasError(ERR_NOT_ACCESSIBLE));
  EXPECT_EQ(refused.Done, 0);
  EXPECT_FALSE(fs::exists(t / "out" / "after.txt"));

  drive.Present = true;
  int asked = 0;
  RunOptions answered;
  answered.Setup = [&](TUnZip& u) {
    drive.Present = false;
    u.OnDiskInDrvErr = [&](TObject*, bool& Abort) {
      ++asked;
      drive.Present = true;  // the user puts the disk in
      Abort = false;
    };
  };
  const RunResult r = RunUnZip(zip, t / "out2", answered);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(ReadFile(t / "out2" / "after.txt"), ReadFile(t / "src" / "after.txt"));
}

TEST(ZipExtract, SplitSetAsksForEachVolume) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "big.bin", NoiseBytes(2600000, 4));
  WriteFile(t / "src" / "after.txt", TextBytes(5000, 5));
  const fs::path zip = t / "set.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q -s 1m " + Q(zip) + " big.bin after.txt"), 0);
  ASSERT_TRUE(fs::exists(t / "set.z01"));
  ASSERT_TRUE(fs::exists(t / "set.z02"));
  EXPECT_EQ(ProbeType(zip), atZipMV);

  const RunResult r = RunUnZip(zip, t / "out");
  EXPECT_TRUE(r.Failed.empty()) << Joined(r.Failed);
  EXPECT_GE(r.VolumeAsks, 2);
  EXPECT_EQ(ReadFile(t / "out" / "big.bin"), ReadFile(t / "src" / "big.bin"));
  EXPECT_EQ(ReadFile(t / "out" / "after.txt"), ReadFile(t / "src" / "after.txt"));

  // Test mode decodes across the volumes as well.
  RunOptions test;
  test.Test = true;
  const RunResult rt = RunUnZip(zip, t / "unused", test);
  EXPECT_EQ(rt.Passed.size(), 2u);
  EXPECT_TRUE(rt.Failed.empty());

  // A missing volume: the handler's refusal cancels (25443), no handler gives 25277.
  fs::rename(t / "set.z02", t / "gone.z02");
  const RunResult refused = RunUnZip(zip, t / "out2");
  EXPECT_TRUE(refused.HasError(kUserCanceled));
  EXPECT_FALSE(fs::exists(t / "out2" / "big.bin") && ReadFile(t / "out2" / "big.bin") == ReadFile(t / "src" / "big.bin"));
  RunOptions noHandler;
  noHandler.AnswerVolumes = false;
  const RunResult unasked = RunUnZip(zip, t / "out3", noHandler);
  EXPECT_TRUE(unasked.HasError(kRequiredEvent));
}

TEST(ZipExtract, DamagedEntryFailsAndTheRunGoesOn) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "a.txt", TextBytes(20000, 1));
  WriteFile(t / "src" / "b.txt", TextBytes(20000, 2));
  WriteFile(t / "src" / "c.txt", TextBytes(20000, 3));
  for (const char* level : {"-0", "-6"}) {
    SCOPED_TRACE(level);
    const fs::path zip = t / (std::string("d") + level + ".zip");
    ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + level + " " + Q(zip) + " a.txt b.txt c.txt"), 0);
    // Damage the middle of b.txt's data.
    std::string bytes = ReadFile(zip);
    const std::size_t at = bytes.find("b.txt");
    ASSERT_NE(at, std::string::npos);
    for (std::size_t i = at + 200; i < at + 260; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    WriteFile(zip, bytes);
    const fs::path out = t / (std::string("out") + level);
    const RunResult r = RunUnZip(zip, out);
    EXPECT_TRUE(r.HasError(kCrcFailed, "b.txt"));
    ASSERT_EQ(r.Failed.size(), 1u);
    EXPECT_NE(r.Failed[0].find("b.txt"), std::string::npos);
    EXPECT_EQ(ReadFile(out / "a.txt"), TextBytes(20000, 1));
    EXPECT_EQ(ReadFile(out / "c.txt"), TextBytes(20000, 3));
  }
}

TEST(ZipExtract, TruncatedArchiveKeepsWhatCameBefore) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "a.txt", TextBytes(30000, 1));
  WriteFile(t / "src" / "b.bin", NoiseBytes(60000, 2));
  const fs::path zip = t / "cut.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(zip) + " a.txt b.bin"), 0);
  std::string bytes = ReadFile(zip);
  bytes.resize(bytes.size() / 2 + 5000);  // inside b.bin's data
  WriteFile(zip, bytes);
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "OnCorruptZipHeader assigned" : "unassigned");
    RunOptions o;
    o.AnswerCorrupt = answer;
    const fs::path out = t / (answer ? "o1" : "o2");
    const RunResult r = RunUnZip(zip, out, o);
    EXPECT_EQ(r.CorruptHeaderAsks, answer ? 1 : 0);
    EXPECT_EQ(ReadFile(out / "a.txt"), TextBytes(30000, 1));
    EXPECT_TRUE(r.HasError(kCrcFailed, "b.bin"));
  }
  // Cut inside the first header: nothing to list, reported, no crash.
  WriteFile(zip, bytes.substr(0, 20));
  const RunResult r = RunUnZip(zip, t / "o3");
  EXPECT_TRUE(r.Passed.empty());
}

// Entries left out for want of their password are reported as such (26517, or the missing
// question), never as entries whose data failed its check; nothing is written for them.
TEST(ZipExtract, WrongPasswordWritesNothing) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "secret.txt", TextBytes(5000, 7));
  WriteFile(t / "src" / "second.txt", TextBytes(5000, 8));
  const fs::path zip = t / "enc.zip";
  ASSERT_TRUE(qp::test::MakeZipRefusing(zip, {"wrong"}, [&] {
    return Sh("cd " + Q(t / "src") + " && zip -q -e -P right " + Q(zip) + " secret.txt second.txt") == 0;
  }));
  using TAsk = std::function<void(TUnZip&)>;
  const TAsk declined;  // RunUnZip's question: TryAgain False
  const TAsk emptyAnswer = [](TUnZip& u) {
    u.OnGetPassword = [](TObject*, const std::string&, std::string& P, TSeedKeyRecord&, TSeedKeyRecord&,
                         bool&) { P.clear(); };
  };
  const TAsk noQuestion = [](TUnZip& u) { u.OnGetPassword = nullptr; };
  const struct {
    const char* Name;
    std::string Password;
    TAsk Ask;
    int FirstReport;  // what the first entry is reported with
  } cases[] = {
      {"wrong password, question declined", "wrong", declined, kInvalidPassword},
      {"no password, empty answer", "", emptyAnswer, kInvalidPassword},
      {"no password, no question", "", noQuestion, kRequiredEvent},
  };
  for (const auto& c : cases) {
    for (const bool test : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (test ? ", test" : ", extract"));
      RunOptions o;
      o.Password = c.Password;
      o.Setup = c.Ask;
      o.Test = test;
      const fs::path out = t / "out";
      const RunResult r = RunUnZip(zip, out, o);
      EXPECT_FALSE(r.HasError(kCrcFailed));
      EXPECT_TRUE(r.HasError(c.FirstReport, "secret.txt"));
      EXPECT_TRUE(r.HasError(kInvalidPassword, "second.txt"));
      EXPECT_EQ(r.Failed.size(), 2u);
      EXPECT_TRUE(r.Passed.empty());
      EXPECT_EQ(r.Done, 0);
      EXPECT_FALSE(fs::exists(out / "secret.txt"));
      EXPECT_FALSE(fs::exists(out / "second.txt"));
    }
  }
  // An entry cut inside its encryption header is damaged, not merely locked.
  const std::string bytes = ReadFile(zip);
  const fs::path cut = t / "cut.zip";
  const auto u16 = [&](std::size_t At) { return static_cast<uint8_t>(bytes[At]) | static_cast<uint8_t>(bytes[At + 1]) << 8; };
  WriteFile(cut, bytes.substr(0, 30 + u16(26) + u16(28) + 5));
  RunOptions o;
  o.Password = "right";
  o.Test = true;
  const RunResult r = RunUnZip(cut, t / "cut", o);
  EXPECT_TRUE(r.HasError(kCrcFailed, "secret.txt"));
  EXPECT_FALSE(r.HasError(kInvalidPassword));
}

TEST(ZipExtract, HostileNamesAndLinksStayInsideTheTarget) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TmpDir t;
  const fs::path zip = t / "evil.zip";
  const std::string script =
      "import sys,zipfile,stat\n"
      "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
      "  z.writestr('../escape1.txt','x')\n"
      "  z.writestr('/tmp/qp_abs_escape_test.txt','x')\n"
      "  z.writestr('ok/../../escape2.txt','x')\n"
      "  z.writestr('..\\\\escape3.txt','x')\n"
      "  i=zipfile.ZipInfo('link'); i.create_system=3; i.external_attr=(stat.S_IFLNK|0o777)<<16\n"
      "  z.writestr(i,'../outside')\n"
      "  z.writestr('link/inner.txt','through the link')\n"
      "  i=zipfile.ZipInfo('abslink'); i.create_system=3; i.external_attr=(stat.S_IFLNK|0o777)<<16\n"
      "  z.writestr(i,'/etc')\n"
      "  z.writestr('good/fine.txt','fine')\n";
  WriteFile(t / "mk.py", script);
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(zip)), 0);
  fs::create_directories(t / "outside");
  const fs::path target = t / "target";
  const auto before = Snapshot(t.path());
  const RunResult r = RunUnZip(zip, target);
  EXPECT_TRUE(r.HasError(kInvalidName));
  EXPECT_EQ(ReadFile(target / "good" / "fine.txt"), "fine");
  EXPECT_FALSE(fs::exists("/tmp/qp_abs_escape_test.txt"));
  // Nothing changed outside the target folder.
  for (const auto& [name, n] : Snapshot(t.path())) {
    if (name.rfind("target", 0) == 0) continue;
    EXPECT_TRUE(before.count(name)) << "written outside: " << name;
  }
  EXPECT_TRUE(fs::is_empty(t / "outside"));
  // Neither link pointing out was made; each is reported as a refused name, never as an
  // entry whose data failed its check.
  EXPECT_FALSE(fs::is_symlink(target / "link"));
  EXPECT_FALSE(fs::is_symlink(target / "abslink"));
  EXPECT_TRUE(r.HasError(kInvalidName, "abslink"));
  EXPECT_FALSE(r.HasError(ERR_CRC_CHECK, "link"));
  for (const std::string& failed : r.Failed) EXPECT_EQ(failed.find("link"), std::string::npos) << failed;
}

namespace {

// The integrity tester as the programs run it: the type probed first, then set.
RunResult RunZipCheck(const fs::path& Archive) {
  RunResult r;
  TZipCheck c;
  c.OnError = [&](TObject*, const std::string& FileName, const std::string&, const std::string&, int ECode) {
    r.Errors.emplace_back(ECode, FileName);
  };
  c.OnStatus = [&](TObject*, const std::string& FileName, bool Pass) { (Pass ? r.Passed : r.Failed).push_back(FileName); };
  c.OnCorruptZipHeader = [&](TObject*, THeaderTypeState, bool& Cancel) {
    ++r.CorruptHeaderAsks;
    Cancel = false;
  };
  c.SetArchiveFile(Archive.string());
  c.SetArcType(ProbeType(Archive));
  c.SetFileSpec({"*"});
  c.Activate();
  return r;
}

}  // namespace

// A zip whose directory is damaged (the end record's signature flipped, the file cut anywhere
// inside the directory or the end record, a record's signature or lengths broken, an entry
// count too high): the tester and the listing read the entries from their local headers as
// extraction does, all report the damage, and the test passes what extraction passes.
TEST(ZipExtract, DamagedDirectoryIsTestedListedAndExtractedAlike) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "a.txt", TextBytes(20000, 1));
  WriteFile(t / "src" / "b.bin", NoiseBytes(3000, 2));
  const fs::path good = t / "good.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(good) + " a.txt b.bin"), 0);
  const std::string bytes = ReadFile(good);
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(end, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  std::vector<std::pair<std::string, std::string>> cases;
  std::string flipped = bytes;
  flipped[end] ^= 0xFF;
  flipped[end + 1] ^= 0xFF;
  cases.emplace_back("end signature flipped", flipped);
  for (std::size_t n = central; n < bytes.size(); n += n < end ? 7 : 1)
    cases.emplace_back("cut at " + std::to_string(n), bytes.substr(0, n));
  const std::size_t second = bytes.find(std::string("PK\x01\x02", 4), central + 4);
  ASSERT_NE(second, std::string::npos);
  for (const auto& [what, at] : {std::pair<const char*, std::size_t>{"first record's name length", central + 29},
                                 {"second record's signature", second},
                                 {"second record's name length", second + 28},
                                 {"second record's comment length", second + 32},
                                 {"entry count of the end record", end + 10}}) {
    std::string broken = bytes;
    broken[at] ^= 0x41;
    cases.emplace_back(what, broken);
  }
  const fs::path zip = t / "damaged.zip";
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    WriteFile(zip, data);
    fs::remove_all(t / "out");
    const RunResult x = RunUnZip(zip, t / "out");
    const RunResult c = RunZipCheck(zip);
    EXPECT_FALSE(c.HasError(ERR_UNSUPPORTED_OPERATION));
    // Both report the damage: the question about the directory, or an error.
    EXPECT_TRUE(x.CorruptHeaderAsks > 0 || !x.Errors.empty());
    EXPECT_TRUE(c.CorruptHeaderAsks > 0 || !c.Errors.empty());
    EXPECT_EQ(c.CorruptHeaderAsks, x.CorruptHeaderAsks);
    // The same verdicts (extraction names its outputs, the test its entries).
    std::vector<std::string> passed;
    for (const std::string& p : x.Passed) passed.push_back(fs::path(p).filename().string());
    EXPECT_EQ(c.Passed, passed);
    EXPECT_EQ(c.Failed.size(), x.Failed.size());
    for (const std::string& p : x.Passed)
      EXPECT_EQ(ReadFile(p), ReadFile(t / "src" / fs::path(p).filename())) << p;
    // The listing names what the test passes, and asks about the damage too.
    TArcDir dir;
    std::vector<std::string> listed;
    int asked = 0;
    dir.OnRead = [&](TObject*, int64_t, int) { listed.push_back(dir.EntryName()); };
    dir.OnCorruptZipHeader = [&](TObject*, THeaderTypeState, bool& Cancel) {
      ++asked;
      Cancel = false;
    };
    dir.SetArchiveFile(zip.string());
    dir.SetFileSpec({"*"});
    dir.Activate();
    EXPECT_EQ(asked, c.CorruptHeaderAsks);
    for (const std::string& p : c.Passed) EXPECT_NE(std::find(listed.begin(), listed.end(), p), listed.end()) << p;
  }
}

// A host told of the damage that leaves Cancel as it was given: a directory that breaks off
// at a damaged record is read on from the local headers, by extraction and listing alike;
// a zip with no directory at all is not read without the host's yes.
TEST(ZipExtract, TheDamageQuestionsPresetFollowsWhatWasFound) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteFile(t / "src" / n, TextBytes(3000, n[0]));
  const fs::path good = t / "good.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(good) + " a.txt b.txt c.txt"), 0);
  const std::string bytes = ReadFile(good);
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  const std::size_t second = bytes.find(std::string("PK\x01\x02", 4), central + 4);
  ASSERT_NE(second, std::string::npos);
  struct Case {
    const char* What;
    std::string Data;
    std::size_t Entries;
  };
  std::string broken = bytes;
  broken[second] = 'X';
  const Case cases[] = {{"second record broken", broken, 3}, {"no directory", bytes.substr(0, central), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path zip = t / "damaged.zip";
    WriteFile(zip, c.Data);
    int asked = 0;
    const auto keep = [&asked](TObject*, THeaderTypeState, bool&) { ++asked; };
    fs::remove_all(t / "out");
    RunOptions o;
    o.AnswerCorrupt = false;
    o.Setup = [&](TUnZip& u) { u.OnCorruptZipHeader = keep; };
    const RunResult x = RunUnZip(zip, t / "out", o);
    EXPECT_EQ(x.Passed.size(), c.Entries);
    TArcDir dir;
    std::size_t listed = 0;
    dir.OnRead = [&](TObject*, int64_t, int) { ++listed; };
    dir.OnCorruptZipHeader = keep;
    dir.SetArchiveFile(zip.string());
    dir.SetFileSpec({"*"});
    dir.Activate();
    EXPECT_EQ(listed, c.Entries);
    EXPECT_EQ(asked, 2);  // the damage is told to the host each time
  }
}

// A file that merely starts with a zip signature, or whose directory holds no readable
// record, is reported as a bad archive (25114), by extraction and by a test alike.
TEST(ZipExtract, NoReadableEntryIsAnArchiveError) {
  TmpDir t;
  const std::string sig("PK\x03\x04", 4);
  std::string endOnly(22, '\0');  // an end record that claims one entry at offset 0
  endOnly.replace(0, 4, std::string("PK\x05\x06", 4));
  endOnly[8] = endOnly[10] = 1;
  const std::pair<const char*, std::string> cases[] = {
      {"signature-only", sig},
      {"signature-and-noise", sig + NoiseBytes(200, 4)},
      {"empty-local-header", sig + std::string(26, '\0') + TextBytes(50, 5)},
      {"directory-without-records", NoiseBytes(64, 6) + endOnly},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const fs::path zip = t / (std::string(name) + ".zip");
    WriteFile(zip, bytes);
    for (const bool test : {false, true}) {
      RunOptions o;
      o.Test = test;
      const RunResult r = RunUnZip(zip, t / "out", o);
      EXPECT_EQ(r.Done, 0);
      EXPECT_TRUE(r.HasError(ERR_BAD_FILE_HEADER)) << (test ? "test" : "extract");
    }
  }
}

// Many central records over one entry's data (a small archive that would write gigabytes),
// and an entry whose size reaches into the central directory, are refused: nothing of them
// is written and a test reports each as failed.
// An entry named as its own archive, extracted into the archive's folder with overwriting
// on: the archive keeps every byte, the entry is reported, the others come out.
TEST(ZipExtract, AnEntryNeverReplacesItsOwnArchive) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TmpDir t;
  const fs::path zip = t / "self.zip";
  ASSERT_EQ(Sh("python3 -c \"import sys,zipfile\n"
               "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
               "  z.writestr('self.zip','inner bytes')\n"
               "  z.writestr('other.txt','other')\" " + Q(zip)),
            0);
  const std::string bytes = ReadFile(zip);
  const RunResult r = RunUnZip(zip, t.path());
  EXPECT_TRUE(r.HasError(ERR_SAME_INPUT_OUTPUT, "self.zip"));
  EXPECT_EQ(ReadFile(zip), bytes);
  EXPECT_EQ(ReadFile(t / "other.txt"), "other");
}

TEST(ZipExtract, OverlappingEntriesAreRefused) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TmpDir t;
  const std::string script =
      "import sys,struct,zipfile,io\n"
      "b=io.BytesIO()\n"
      "with zipfile.ZipFile(b,'w',zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('good.txt','fine')\n"
      "  z.writestr('big',b'\\0'*2000000)\n"
      "d=b.getvalue(); e=d.rfind(b'PK\\x05\\x06'); cd=struct.unpack('<I',d[e+16:e+20])[0]\n"
      "recs=[]; p=cd\n"
      "while d[p:p+4]==b'PK\\x01\\x02':\n"
      "  n,x,c=struct.unpack('<HHH',d[p+28:p+34]); recs.append(bytearray(d[p:p+46+n+x+c])); p+=46+n+x+c\n"
      "good,big=recs\n"
      "def named(r,s):\n"
      "  r=bytearray(r[:46]); r[28:30]=struct.pack('<H',len(s)); r[30:34]=b'\\0'*4; return bytes(r)+s\n"
      "def write(name,rs):\n"
      "  body=d[:cd]+b''.join(rs)\n"
      "  end=struct.pack('<IHHHHIIH',0x06054b50,0,0,len(rs),len(rs),len(body)-cd,cd,0)\n"
      "  open(name,'wb').write(body+end)\n"
      "write(sys.argv[1],[bytes(good)]+[named(big,b'copy%d'%i) for i in range(40)])\n"
      "past=bytearray(big); past[20:24]=struct.pack('<I',cd)\n"
      "write(sys.argv[2],[bytes(good),bytes(past)])\n"
      "write(sys.argv[3],[named(big,b'copy%d'%i) for i in range(40)]+[bytes(good)])\n"
      "write(sys.argv[4],[bytes(big),bytes(good)])\n";
  WriteFile(t / "mk.py", script);
  // The last two list their records out of data order: the copies before the good entry, and
  // (no overlap at all) the large entry before the small one in front of it.
  const fs::path bomb = t / "bomb.zip", past = t / "past.zip", reversed = t / "reversed.zip",
                 sound = t / "reversed-sound.zip";
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(bomb) + " " + Q(past) + " " + Q(reversed) + " " + Q(sound)), 0);
  {
    RunOptions test;
    test.Test = true;
    const RunResult tested = RunUnZip(sound, t / "unused", test);
    EXPECT_TRUE(tested.Failed.empty()) << Joined(tested.Failed);
    EXPECT_EQ(tested.Passed.size(), 2u);
  }
  for (const fs::path& zip : {bomb, past, reversed}) {
    SCOPED_TRACE(zip.filename().string());
    RunOptions test;
    test.Test = true;
    const RunResult tested = RunUnZip(zip, t / "unused", test);
    EXPECT_EQ(tested.Passed, std::vector<std::string>{"good.txt"});
    EXPECT_FALSE(tested.Failed.empty());
    EXPECT_TRUE(tested.HasError(ERR_BAD_LOCAL_OFFSET));
    const fs::path out = t / ("out-" + zip.stem().string());
    const RunResult r = RunUnZip(zip, out);
    EXPECT_EQ(r.Done, 1);
    EXPECT_EQ(ReadFile(out / "good.txt"), "fine");
    uintmax_t written = 0;
    for (const auto& entry : qp::test::TreeSnapshot(out))
      if (entry.second.Kind == qp::test::TTreeEntry::File) written += entry.second.Data.size();
    EXPECT_EQ(written, 4u);
  }
}

TEST(ZipExtract, DataDescriptorEntriesWithoutDirectory) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "a.txt", TextBytes(40000, 1));
  WriteFile(t / "src" / "b.bin", NoiseBytes(30000, 2));
  WriteFile(t / "src" / "c.txt", TextBytes(100, 3));
  const fs::path zip = t / "dd.zip";
  // Written to a pipe, so every entry has its sizes in a data descriptor.
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q - a.txt b.bin c.txt | cat > " + Q(zip)), 0);
  // Drop the central directory and the end record.
  std::string bytes = ReadFile(zip);
  const std::size_t cd = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(cd, std::string::npos);
  bytes.resize(cd);
  WriteFile(zip, bytes);
  const RunResult r = RunUnZip(zip, t / "out");
  EXPECT_EQ(r.CorruptHeaderAsks, 1);
  EXPECT_TRUE(r.Failed.empty()) << Joined(r.Failed);
  EXPECT_EQ(r.Passed.size(), 3u);
  EXPECT_EQ(ReadFile(t / "out" / "a.txt"), TextBytes(40000, 1));
  EXPECT_EQ(ReadFile(t / "out" / "b.bin"), NoiseBytes(30000, 2));
  EXPECT_EQ(ReadFile(t / "out" / "c.txt"), TextBytes(100, 3));

  // Without a descriptor to find, the entry fails; it is never written empty and passed.
  std::string broken = bytes;
  std::size_t p = 0;
  while ((p = broken.find(std::string("PK\x07\x08", 4), p)) != std::string::npos) broken[p + 2] = 'X';
  WriteFile(zip, broken);
  const RunResult rb = RunUnZip(zip, t / "out2");
  EXPECT_FALSE(rb.Failed.empty());
  for (const auto& name : rb.Passed) EXPECT_GT(fs::file_size(name), 0u) << name;
}

TEST(ZipExtract, PrefixedArchiveExtractsEveryEntry) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "first.txt", TextBytes(3000, 1));
  WriteFile(t / "src" / "second.txt", TextBytes(3000, 2));
  const fs::path plain = t / "plain.zip", prefixed = t / "prefixed.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(plain) + " first.txt second.txt"), 0);
  // 1,000 bytes in front and offsets that do not count them.
  WriteFile(prefixed, NoiseBytes(1000, 9) + ReadFile(plain));
  const TArcType type = ProbeType(prefixed);
  EXPECT_TRUE(type == atZip || type == atZipExe) << static_cast<int>(type);
  const RunResult r = RunUnZip(prefixed, t / "out");
  EXPECT_TRUE(r.Failed.empty()) << Joined(r.Failed);
  EXPECT_EQ(ReadFile(t / "out" / "first.txt"), TextBytes(3000, 1));
  EXPECT_EQ(ReadFile(t / "out" / "second.txt"), TextBytes(3000, 2));
  // The same with offsets adjusted by the writer.
  ASSERT_EQ(Sh("zip -q -A " + Q(prefixed) + " >/dev/null 2>&1"), 0);
  const RunResult ra = RunUnZip(prefixed, t / "out2");
  EXPECT_TRUE(ra.Failed.empty()) << Joined(ra.Failed);
  EXPECT_EQ(ReadFile(t / "out2" / "first.txt"), TextBytes(3000, 1));
}

// A first local header whose signature is damaged is no reason to shift every entry: the
// next entry's header is not the first one's, and its data never goes out under the first
// name (over a file of that name).
TEST(ZipExtract, DamagedFirstLocalHeaderShiftsNothing) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "first.txt", TextBytes(3000, 1));
  WriteFile(t / "src" / "second.bin", NoiseBytes(3000, 2));
  WriteFile(t / "src" / "third.txt", TextBytes(500, 3));
  const fs::path zip = t / "d.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(zip) + " first.txt second.bin third.txt"), 0);
  std::string bytes = ReadFile(zip);
  ASSERT_EQ(bytes.compare(0, 4, std::string("PK\x03\x04", 4)), 0);
  bytes[0] = '\xAF';
  WriteFile(zip, bytes);
  WriteFile(t / "out" / "first.txt", std::string("the user's own file"));
  const RunResult r = RunUnZip(zip, t / "out");
  EXPECT_TRUE(r.HasError(ERR_BAD_LOCAL_OFFSET, "first.txt"));
  EXPECT_EQ(ReadFile(t / "out" / "first.txt"), "the user's own file");
  EXPECT_EQ(ReadFile(t / "out" / "second.bin"), NoiseBytes(3000, 2));
  EXPECT_EQ(ReadFile(t / "out" / "third.txt"), TextBytes(500, 3));
  EXPECT_EQ(r.Passed.size(), 2u);
}

TEST(ZipExtract, QpbenchExitStatus) {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const fs::path qp = fs::path(self).parent_path().parent_path() / "bench" / "qpbench";
  if (!fs::exists(qp) || !Have("zip")) GTEST_SKIP() << "qpbench not built";
  TmpDir t;
  WriteFile(t / "src" / "a.txt", TextBytes(20000, 1));
  WriteFile(t / "src" / "b.txt", TextBytes(20000, 2));
  const fs::path zip = t / "q.zip";
  ASSERT_TRUE(qp::test::MakeZipRefusing(
      zip, {"nope"}, [&] { return Sh("cd " + Q(t / "src") + " && zip -q -e -P pw " + Q(zip) + " a.txt b.txt") == 0; }));
  EXPECT_EQ(Sh(Q(qp) + " list " + Q(zip) + " > " + Q(t / "list.txt")), 0);
  EXPECT_NE(ReadFile(t / "list.txt").find("20000\t"), std::string::npos);
  EXPECT_EQ(Sh(Q(qp) + " extract " + Q(zip) + " " + Q(t / "o") + " --password pw"), 0);
  EXPECT_EQ(Sh(Q(qp) + " test " + Q(zip) + " --password pw"), 0);
  // The password from standard input or a descriptor: its first line; one password per run.
  WriteFile(t / "pw.txt", std::string("pw\n"));
  WriteFile(t / "nope.txt", std::string("nope\r\n"));
  EXPECT_EQ(Sh(Q(qp) + " test " + Q(zip) + " --password-stdin < " + Q(t / "pw.txt")), 0);
  EXPECT_EQ(Sh(Q(qp) + " extract " + Q(zip) + " " + Q(t / "fd") + " --password-fd 7 7< " + Q(t / "pw.txt")), 0);
  EXPECT_EQ(ReadFile(t / "fd" / "b.txt"), TextBytes(20000, 2));
  EXPECT_EQ(Sh(Q(qp) + " test " + Q(zip) + " --password-stdin < " + Q(t / "nope.txt") + " 2>/dev/null"), 1);
  EXPECT_EQ(Sh(Q(qp) + " test " + Q(zip) + " --password-stdin < /dev/null 2>/dev/null"), 2);
  EXPECT_EQ(Sh(Q(qp) + " test " + Q(zip) + " --password-fd 9 2>/dev/null"), 2);
  EXPECT_EQ(Sh(Q(qp) + " test " + Q(zip) + " --password pw --password-stdin < " + Q(t / "pw.txt") + " 2>/dev/null"), 2);
  // Wrong password: entries fail, their names on standard error, never the password.
  EXPECT_EQ(Sh(Q(qp) + " test " + Q(zip) + " --password nope 2> " + Q(t / "err.txt")), 1);
  const std::string err = ReadFile(t / "err.txt");
  EXPECT_NE(err.find("a.txt"), std::string::npos);
  EXPECT_EQ(err.find("nope"), std::string::npos);
  EXPECT_EQ(Sh(Q(qp) + " extract " + Q(t / "missing.zip") + " " + Q(t / "o2") + " 2>/dev/null"), 2);
  EXPECT_EQ(Sh(Q(qp) + " extract " + Q(zip) + " 2>/dev/null"), 2);
  EXPECT_EQ(Sh(Q(qp) + " frobnicate " + Q(zip) + " 2>/dev/null"), 2);
}

namespace {

// A floppy drive whose disk is whatever the test "inserted": the label names its number.
class TFakeFloppy : public TDiskDevices {
 public:
  std::string Mount;
  int Disk = 0;
  std::string DriveOf(const std::string&) override { return Mount; }
  uint8_t DriveType(const std::string&) override { return DRIVE_REMOVABLE; }
  bool DiskPresent(const std::string&) override { return true; }
  bool GetVolumeInfo(const std::string&, TDiskVolumeInfo& Info, int&) override {
    char label[24];
    std::snprintf(label, sizeof label, "PKBACK# %.3d", Disk);
    Info = TDiskVolumeInfo();
    Info.Label = label;
    return true;
  }
  bool GetSpace(const std::string&, int64_t& FreeBytes, int64_t& TotalBytes) override {
    FreeBytes = 0;
    TotalBytes = 1474560;
    return true;
  }
};

}  // namespace

TEST(ZipExtract, SpannedSetAsksForTheLastThenEachDisk) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "one.bin", NoiseBytes(150000, 1));
  WriteFile(t / "src" / "two.txt", TextBytes(40000, 2));
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q -s 64k " + Q(t / "parts.zip") + " one.bin two.txt"), 0);
  // The disks: parts.z01, parts.z02, ..., parts.zip (the last one holds the directory).
  std::vector<fs::path> disks;
  for (int i = 1; fs::exists(t / ("parts.z" + std::string(i < 10 ? "0" : "") + std::to_string(i))); ++i)
    disks.push_back(t / ("parts.z" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
  disks.push_back(t / "parts.zip");
  ASSERT_GE(disks.size(), 3u);

  TFakeFloppy floppy;
  floppy.Mount = (t / "floppy").string();
  fs::create_directories(t / "floppy");
  const fs::path archive = t / "floppy" / "set.zip";
  auto insert = [&](std::size_t n) {  // 1-based
    fs::copy_file(disks[n - 1], archive, fs::copy_options::overwrite_existing);
    floppy.Disk = static_cast<int>(n);
  };
  TDiskDevices* before = SetDiskDevices(&floppy);
  insert(disks.size());

  std::vector<std::string> asked;
  RunOptions o;
  o.Setup = [&](TUnZip& u) {
    u.SetArcType(atZipDS);
    u.OnGetZipLastDisk = [&](TObject*, bool& Cancel) {
      asked.push_back("last");
      insert(disks.size());
      Cancel = false;
    };
    u.OnGetZipFirstDisk = [&](TObject*, bool& Cancel) {
      asked.push_back("first");
      insert(1);
      Cancel = false;
    };
    u.OnGetZipNextDisk = [&](TObject*, const std::string& Counter, bool& Cancel) {
      asked.push_back("next " + Counter);
      insert(static_cast<std::size_t>(floppy.Disk) + 1);
      Cancel = floppy.Disk > static_cast<int>(disks.size());
    };
  };
  const RunResult r = RunUnZip(archive, t / "out", o);
  SetDiskDevices(before);
  EXPECT_TRUE(r.Failed.empty()) << Joined(r.Failed);
  EXPECT_EQ(ReadFile(t / "out" / "one.bin"), NoiseBytes(150000, 1));
  EXPECT_EQ(ReadFile(t / "out" / "two.txt"), TextBytes(40000, 2));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "first");
  EXPECT_GE(asked.size(), disks.size() - 1);
}

TEST(ZipExtract, StrongEncryptionFlagAndUnknownMethodWriteNothing) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TmpDir t;
  const fs::path zip = t / "odd.zip";
  // Stored entries whose headers are then marked: strong encryption (flags 0x41) and an
  // unknown method (77).
  const std::string script =
      "import struct,sys,zipfile\n"
      "p=sys.argv[1]\n"
      "with zipfile.ZipFile(p,'w') as z:\n"
      "  for n in ('strong.txt','odd.txt','plain.txt'): z.writestr(n,'data of '+n)\n"
      "b=bytearray(open(p,'rb').read())\n"
      "def patch(name,flags=None,method=None):\n"
      "  nb=name.encode()\n"
      "  for sig,fo,mo in ((b'PK\\x03\\x04',6,8),(b'PK\\x01\\x02',8,10)):\n"
      "    i=0\n"
      "    while True:\n"
      "      i=b.find(sig,i)\n"
      "      if i<0: break\n"
      "      nl=struct.unpack('<H',b[i+(26 if sig[2]==3 else 28):][:2])[0]\n"
      "      at=i+(30 if sig[2]==3 else 46)\n"
      "      if bytes(b[at:at+nl])==nb:\n"
      "        if flags is not None: b[i+fo:i+fo+2]=struct.pack('<H',flags)\n"
      "        if method is not None: b[i+mo:i+mo+2]=struct.pack('<H',method)\n"
      "      i+=4\n"
      "patch('strong.txt',flags=0x41)\n"
      "patch('odd.txt',method=77)\n"
      "open(p,'wb').write(b)\n";
  WriteFile(t / "mk.py", script);
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(zip)), 0);
  int asked = 0;
  RunOptions o;
  o.Setup = [&](TUnZip& u) {
    u.OnGetPassword = [&](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                          bool& TryAgain) {
      ++asked;
      TryAgain = false;
    };
  };
  const RunResult r = RunUnZip(zip, t / "out", o);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(r.HasError(kCrcFailed, "strong.txt"));
  EXPECT_TRUE(r.HasError(kUnsupportedMethod, "odd.txt"));
  EXPECT_FALSE(fs::exists(t / "out" / "strong.txt"));
  EXPECT_FALSE(fs::exists(t / "out" / "odd.txt"));
  EXPECT_EQ(ReadFile(t / "out" / "plain.txt"), "data of plain.txt");
  EXPECT_EQ(r.Passed.size(), 1u);
}

// Entries decoded on worker threads ahead of the extractor: the files, the events in their
// order and the results are those of a single-threaded run, also with a damaged stored entry
// (its CRC fails), a damaged deflated one, a cancel in the middle, overwrite questions and in
// test mode.
TEST(ZipExtract, WorkerThreadsGiveTheSameFilesAndEvents) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TmpDir t;
  struct TEntry {
    const char* Name;
    std::string Data;
    bool Stored;
  };
  const std::vector<TEntry> entries = {
      // Large enough to go to a worker, but for c.txt.
      {"d/a.txt", TextBytes(300000, 1), false}, {"d/b.bin", NoiseBytes(280000, 2), true},
      {"d/c.txt", TextBytes(200, 3), false},    {"d/e.txt", TextBytes(400000, 4), false},
      // Larger than what workers decode into memory.
      {"d/f.bin", NoiseBytes(1100000, 5), true}, {"d/g.txt", TextBytes(1300000, 6), false},
      {"d/h.txt", NoiseBytes(70000, 7) + TextBytes(300000, 7), false},
      {"d/i.txt", TextBytes(300000, 8), false}, {"k.txt", TextBytes(270000, 9), false},
  };
  std::string script =
      "import sys,zipfile\n"
      "src,zip=sys.argv[1],sys.argv[2]\n"
      "with zipfile.ZipFile(zip,'w') as z:\n"
      "  z.writestr(zipfile.ZipInfo('d/'),b'')\n";
  for (const TEntry& e : entries) {
    WriteFile(t / "src" / e.Name, e.Data);
    script += std::string("  z.write(src+'/") + e.Name + "','" + e.Name + "',zipfile." +
              (e.Stored ? "ZIP_STORED" : "ZIP_DEFLATED") + ")\n";
  }
  // Damaged: f.bin in the middle of its data (its CRC fails), h.txt in its first block header
  // (a block type that does not exist: the decoder fails) and i.txt in the middle.
  script +=
      "d=bytearray(open(zip,'rb').read())\n"
      "with zipfile.ZipFile(zip) as z:\n"
      "  for n,half in (('d/f.bin',1),('d/h.txt',0),('d/i.txt',1)):\n"
      "    i=z.getinfo(n); p=i.header_offset+30+len(n)+len(i.extra)\n"
      "    if half: p+=i.compress_size//2; d[p:p+40]=bytes(x^0x5a for x in d[p:p+40])\n"
      "    else: d[p]=7\n"
      "open(zip,'wb').write(d)\n";
  WriteFile(t / "mk.py", script);
  const fs::path zip = t / "w.zip";
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(t / "src") + " " + Q(zip)), 0);

  struct Host : TEngineHost {
    std::vector<std::string>* Events = nullptr;
    TEngineMsgButton AskQuestion(const TEngineQuestion& Q) override {
      Events->push_back("question " + Q.Text);
      return embOK;
    }
  };
  enum TCase { kPlain, kCancelAtFifth, kAskOverwrite, kTest };
  struct TRun {
    int Done = 0;
    std::vector<std::string> Events;
    std::map<std::string, Node> Tree;
  };
  auto run = [&](TCase Case, int Threads) {
    const fs::path out = t / ("out" + std::to_string(Case) + "_" + std::to_string(Threads));
    if (Case == kAskOverwrite) {
      for (const char* n : {"a", "e", "i"}) {
        const fs::path old = out / "d" / (std::string(n) + ".txt");
        WriteFile(old, std::string("old ") + n);
        fs::last_write_time(old, fs::file_time_type{});  // the same in both runs
      }
    }
    TRun r;
    Host host;
    host.Events = &r.Events;
    RunOptions o;
    o.Test = Case == kTest;
    o.Setup = [&](TUnZip& u) {
      u.WorkerThreads = Threads;
      u.OnBegin = [&r, &u, Case](TObject*, const std::string& Name, int Count, bool&) {
        r.Events.push_back("begin " + Name + " " + std::to_string(Count));
        if (Case == kCancelAtFifth && Count == 5) u.SetCancel(true);
      };
      u.OnEnd = [&r](TObject*, const std::string& Name, bool Pass) {
        r.Events.push_back("end " + Name + (Pass ? " ok" : " bad"));
      };
      u.OnError = [&r](TObject*, const std::string& Name, const std::string&, const std::string&, int Id) {
        r.Events.push_back("error " + std::to_string(Id) + " " + Name);
      };
      if (Case == kAskOverwrite) {
        u.SetConfirmOverwrites(true);
        u.OnFileExists = [&r](TObject*, const std::string& Name, std::string&, TOverwriteMode& Mode) {
          r.Events.push_back("exists " + Name);
          Mode = Name.find("e.txt") != std::string::npos ? omSkip : omOverwrite;
        };
      }
    };
    TEngineHost* old = SetEngineHost(&host);
    r.Done = RunUnZip(zip, out, o).Done;
    SetEngineHost(old);
    // Names relative to the output folder, so that the two runs compare.
    const std::string prefix = out.string();
    for (std::string& e : r.Events)
      for (std::size_t at; (at = e.find(prefix)) != std::string::npos;) e.erase(at, prefix.size());
    if (fs::exists(out)) r.Tree = Snapshot(out);
    return r;
  };
  for (TCase c : {kPlain, kCancelAtFifth, kAskOverwrite, kTest}) {
    SCOPED_TRACE(c);
    const TRun one = run(c, 1);
    const TRun many = run(c, 4);
    EXPECT_EQ(many.Done, one.Done);
    EXPECT_EQ(Joined(many.Events), Joined(one.Events));
    std::vector<std::string> names;
    for (const auto& [name, node] : many.Tree) names.push_back(name);
    EXPECT_EQ(Joined(names), Joined([&] {
                std::vector<std::string> v;
                for (const auto& [name, node] : one.Tree) v.push_back(name);
                return v;
              }()));
    for (const auto& [name, node] : one.Tree) {
      const auto it = many.Tree.find(name);
      if (it == many.Tree.end()) continue;
      EXPECT_EQ(it->second.Data, node.Data) << name;
      if (node.Type == 'f') {  // folders change as files go in
        EXPECT_EQ(it->second.MTime, node.MTime) << name;
      }
      EXPECT_EQ(it->second.ReadOnly, node.ReadOnly) << name;
    }
    // What the single-threaded run does, to show the cases do what they say.
    const std::string events = Joined(one.Events);
    switch (c) {
      case kPlain:
        EXPECT_EQ(one.Tree.at("d/g.txt").Data, entries[5].Data);
        EXPECT_EQ(one.Tree.count("d/f.bin"), 0u);
        EXPECT_NE(events.find("end /d/f.bin bad"), std::string::npos) << events;
        EXPECT_NE(events.find("end /d/h.txt bad"), std::string::npos) << events;
        EXPECT_EQ(one.Tree.at("k.txt").Data, entries[8].Data);
        break;
      case kCancelAtFifth:
        EXPECT_EQ(one.Tree.count("d/i.txt"), 0u);
        EXPECT_EQ(one.Tree.at("d/a.txt").Data, entries[0].Data);
        break;
      case kAskOverwrite:
        EXPECT_EQ(one.Tree.at("d/e.txt").Data, "old e");
        EXPECT_EQ(one.Tree.at("d/a.txt").Data, entries[0].Data);
        EXPECT_EQ(one.Tree.at("d/i.txt").Data, "old i");  // its data is damaged
        EXPECT_NE(events.find("exists /d/a.txt"), std::string::npos) << events;
        break;
      case kTest:
        EXPECT_TRUE(one.Tree.empty());
        EXPECT_NE(events.find("end d/f.bin bad"), std::string::npos) << events;
        EXPECT_NE(events.find("end d/g.txt ok"), std::string::npos) << events;
        break;
    }
  }
}

// Info-ZIP's extended timestamp holds the exact time in UTC; the DOS fields are local time of
// the zone the archive was made in and halved seconds. The exact time wins from either header.
TEST(ZipExtract, ExtendedTimestampGivesTheExactTime) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  const int64_t when = 1700000001;  // an odd second
  WriteFile(t / "src" / "a.txt", "exact time\n");
  WriteFile(t / "src" / "d" / "b.txt", "in a folder\n");
  for (const char* f : {"a.txt", "d/b.txt", "d"}) {
    const timespec ts[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (t / "src" / f).c_str(), ts, 0), 0);
  }
  // Made in another zone than the tests run in.
  const fs::path made = t / "made.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && TZ=UTC zip -qr " + Q(made) + " a.txt d"), 0);
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && mkdir ../ref && cd ../ref && unzip -q " + Q(made)), 0);
  ASSERT_EQ(Snapshot(t / "ref")["a.txt"].MTime, when);
  const std::string bytes = ReadFile(made);
  // Central blocks hold the modification time alone (5 bytes), local ones more.
  const auto without = [&](const std::string& Block) {
    std::string b = bytes;
    for (std::size_t p = b.find(Block); p != std::string::npos; p = b.find(Block, p + 1)) b[p + 1] = 'X';
    return b;
  };
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Listed;  // the central header has the block
  };
  const Case cases[] = {{"both", bytes, true},
                        {"local only", without(std::string("UT\x05\x00", 4)), false},
                        {"central only", without(std::string("UT\x09\x00", 4)), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path zip = t / "case.zip";
    WriteFile(zip, c.Bytes);
    const fs::path out = t / "out";
    fs::remove_all(out);
    const RunResult r = RunUnZip(zip, out);
    EXPECT_EQ(r.Failed.size(), 0u);
    auto snap = Snapshot(out);
    EXPECT_EQ(snap["a.txt"].MTime, when);
    EXPECT_EQ(snap["d/b.txt"].MTime, when);
    if (!c.Listed) continue;
    TArcDir d;
    d.SetArchiveFile(zip.string());
    d.SetFileSpec({"*"});
    std::map<std::string, int64_t> listed;
    d.OnRead = [&](TObject* S, int64_t, int) {
      auto& a = *static_cast<TArcDir*>(S);
      listed[a.EntryName()] = DateTimeToUnixTime(a.EntryDate());
    };
    d.Activate();
    EXPECT_EQ(listed["a.txt"], when);
    EXPECT_EQ(listed["d/b.txt"], when);
  }
}
