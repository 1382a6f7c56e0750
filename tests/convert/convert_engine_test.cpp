// The converter against the standard tools: archives made by zip and tar become every
// writable format and back, the results pass the tools' own tests with the same contents,
// and every failure leaves the old target and no extracted file behind.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/DriverHelpers.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/convert/Arc2Arc.h"
#include "engine/formats/zip/Zip.h"
#include "engine/write/CompBase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/ZipCryptoProbe.h"

namespace {

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

bool HaveTool(const std::string& Path) { return ::access(Path.c_str(), X_OK) == 0; }

// The tree every source archive holds: text, incompressible bytes, nested folders.
const std::map<std::string, std::string>& Tree() {
  static const std::map<std::string, std::string> tree = [] {
    const auto noise = qp::test::RandomBytes(700);
    return std::map<std::string, std::string>{
        {"a.txt", "alpha alpha alpha alpha\n"},
        {"sub/b.bin", std::string(noise.begin(), noise.end())},
        {"sub/deep/c.txt", "the third file\n"},
        {".dot/.hidden", "hidden names are converted too\n"},
    };
  }();
  return tree;
}

// Every file below Folder, by its name relative to Folder (a link as "-> target").
std::map<std::string, std::string> Snapshot(const std::string& Folder) { return qp::test::TreeContents(Folder, false); }

// Names (folders, files and links) below Folder.
std::vector<std::string> Listing(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : qp::test::TreeSnapshot(Folder)) names.push_back(Folder + "/" + entry.first);
  return names;
}

// A host that records the engine's message boxes.
struct TRecordingHost : TEngineHost {
  TRecordingHost() { FOld = SetEngineHost(this); }
  ~TRecordingHost() override { SetEngineHost(FOld); }
  TEngineMsgButton AskQuestion(const TEngineQuestion& Q) override {
    Texts.push_back(Q.Text);
    return embOK;
  }
  std::vector<std::string> Texts;
  TEngineHost* FOld;
};

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, data] : Tree()) WriteFileMakingFolders(fs::path(Src) / name, data);
    fs::create_directories(Work);
    qp::outside::SetArchiverLibraryFolder(QP_BIN_DIR);
  }
  // A zip of the tree made by zip.
  std::string ZipSource(const std::vector<std::string>& Extra = {}) {
    const std::string zip = Dir.Sub("source.zip");
    std::vector<std::string> argv{"/usr/bin/zip", "-q", "-r"};
    argv.insert(argv.end(), Extra.begin(), Extra.end());
    argv.insert(argv.end(), {zip, "--", "."});
    EXPECT_EQ(RunProgram(argv, nullptr, {Src, {}, true}), 0);
    return zip;
  }
  // A converter set up as the dialog sets it, recording its events.
  void Prepare(TArc2Arc& C, const std::string& Source, const std::string& Target, TOutArcType Type) {
    C.WorkBase = Work;
    C.SetArchiveFile(Source);
    C.SetNewArchive(Target);
    C.SetOutArcType(Type);
    C.OnError = [this](TObject*, const std::string&, const std::string&, const std::string&, int Code) {
      Errors.push_back(Code);
    };
    C.OnExtractActivate = [this](TObject*) { Events.push_back("ExtractActivate"); };
    C.OnExtractBegin = [this](TObject*, const std::string&, int, bool&) { Events.push_back("ExtractBegin"); };
    C.OnExtractEnd = [this](TObject*, const std::string&, bool Pass) {
      Events.push_back(Pass ? "ExtractEnd" : "ExtractEnd failed");
    };
    C.OnExtractDeactivate = [this](TObject*) { Events.push_back("ExtractDeactivate"); };
    C.OnCompressActivate = [this](TObject*) { Events.push_back("CompressActivate"); };
    C.OnCompressBegin = [this](TObject*, const std::string&, int, bool&) { Events.push_back("CompressBegin"); };
    C.OnCompressDeactivate = [this](TObject*) { Events.push_back("CompressDeactivate"); };
    C.OnIntegrityActivate = [this](TObject*) { Events.push_back("IntegrityActivate"); };
    C.OnIntegrityStatus = [this](TObject*, const std::string&, bool Pass) {
      Events.push_back(Pass ? "IntegrityStatus" : "IntegrityStatus failed");
    };
    C.OnIntegrityDeactivate = [this](TObject*) { Events.push_back("IntegrityDeactivate"); };
    C.OnRemoveTempfile = [this](TObject*, const std::string& Name) { Removed.push_back(Name); };
  }
  // The converter left nothing in its working folder.
  void ExpectNothingLeft() { EXPECT_TRUE(Listing(Work).empty()) << Listing(Work).front(); }

  TempDir Dir{"qp-convert"};
  std::string Src = Dir.Sub("src");
  std::string Work = Dir.Sub("work");
  std::vector<std::string> Events;
  std::vector<int> Errors;
  std::vector<std::string> Removed;
};

// The peer that unpacks each target format into a folder ("" when none is installed) and the
// one that tests it.
struct TTarget {
  TOutArcType Type;
  const char* Name;      // as typed in the target field
  const char* Written;   // the file the writer ends with
  std::vector<std::string> Unpack;  // argv before the archive; the folder is the working folder
  std::vector<std::string> Test;    // argv before the archive
};

const std::vector<TTarget>& Targets() {
  static const std::vector<TTarget> t = {
      {tyZip, "out.zip", "out.zip", {"/usr/bin/unzip", "-q"}, {"/usr/bin/unzip", "-tq"}},
      {tyJar, "out.jar", "out.jar", {"/usr/bin/unzip", "-q"}, {"/usr/bin/7zz", "t"}},
      {tyTar, "out.tar", "out.tar", {"/usr/bin/tar", "-xf"}, {"/usr/bin/tar", "-tf"}},
      {tyTarGzip, "out.tgz", "out.tar.gz", {"/usr/bin/tar", "-xzf"}, {"/usr/bin/gzip", "-t"}},
      {tyTarBzip, "out.TAR", "out.TAR.bz2", {"/usr/bin/tar", "-xjf"}, {"/usr/bin/bzip2", "-t"}},
      {tyLzh, "out.lzh", "out.lzh", {"/usr/bin/lhasa", "-xq"}, {"/usr/bin/lhasa", "t"}},
      {tyCab, "out.cab", "out.cab", {"/usr/bin/cabextract", "-q"}, {"/usr/bin/cabextract", "-t"}},
      {tyBh, "out.bh", "out.bh", {}, {}},
  };
  return t;
}

}  // namespace

// Empty folders are entries of their own: every format that stores folders keeps them, the
// others still convert the files.
TEST_F(ConvertTest, EmptyFoldersSurviveTheConversion) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  fs::create_directories(fs::path(Src) / "empty");
  fs::create_directories(fs::path(Src) / "sub/void/deeper");
  const std::string zip = ZipSource();
  for (const TTarget& t : Targets()) {
    SCOPED_TRACE(t.Name);
    if (t.Unpack.empty() || !HaveTool(t.Unpack[0])) continue;
    Errors.clear();
    TArc2Arc c;
    Prepare(c, zip, Dir.Sub(std::string("empty-") + t.Name), t.Type);
    c.SetIntegrityCheck(false);
    c.Convert();
    ExpectNothingLeft();
    ASSERT_FALSE(c.ResultName().empty()) << "no archive written, error " << (Errors.empty() ? 0 : Errors.front());
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    TempDir unpacked;
    std::vector<std::string> argv = t.Unpack;
    argv.push_back(c.ResultName());
    std::string said;
    EXPECT_EQ(RunProgram(argv, &said, {unpacked.Path(), {}, true}), 0) << said;
    EXPECT_EQ(Snapshot(unpacked.Path()), Tree());
    // Cabinets hold files only.
    if (t.Type == tyCab) continue;
    EXPECT_TRUE(fs::is_directory(fs::path(unpacked.Path()) / "empty"));
    EXPECT_TRUE(fs::is_directory(fs::path(unpacked.Path()) / "sub/void/deeper"));
  }
}

TEST_F(ConvertTest, ZipToEveryWritableFormatAndBack) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource();
  for (const TTarget& t : Targets()) {
    SCOPED_TRACE(t.Name);
    Events.clear();
    Errors.clear();
    TArc2Arc c;
    Prepare(c, zip, Dir.Sub(t.Name), t.Type);
    // As the dialog sets it: cabinets and tar.gz are not tested.
    const bool tested = t.Type != tyCab && t.Type != tyTarGzip;
    c.SetIntegrityCheck(tested);
    c.Convert();
    ExpectNothingLeft();
    const std::string out = c.ResultName();
    ASSERT_FALSE(out.empty()) << "no archive written, error " << (Errors.empty() ? 0 : Errors.front());
    if (*t.Written) {
      EXPECT_EQ(out, Dir.Sub(t.Written));
    }
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    const long files = static_cast<long>(Tree().size());
    // The source's folder entries (sub/, sub/deep/, .dot/) are extracted as folders.
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "ExtractEnd"), files + 3);
    // The tar.gz writer also reports the tar it compresses.
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "CompressBegin"), t.Type == tyTarGzip ? files + 1 : files);
    // The tester takes a .bz2 file as its one member and goes into the tar it holds.
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "IntegrityStatus"),
              !tested ? 0 : t.Type == tyTarBzip ? files + 1 : files);
    // The tools accept the archive and unpack the same files.
    if (!t.Test.empty() && HaveTool(t.Test[0])) {
      std::vector<std::string> argv = t.Test;
      argv.push_back(out);
      std::string said;
      EXPECT_EQ(RunProgram(argv, &said), 0) << said;
    }
    if (!t.Unpack.empty() && HaveTool(t.Unpack[0])) {
      TempDir unpacked;
      std::vector<std::string> argv = t.Unpack;
      argv.push_back(out);
      std::string said;
      EXPECT_EQ(RunProgram(argv, &said, {unpacked.Path(), {}, true}), 0) << said;
      EXPECT_EQ(Snapshot(unpacked.Path()), Tree());
    }
    // And back to zip through our own readers (bzip2 files are not among the sources).
    if (t.Type == tyTarBzip) {
      continue;
    }
    TArc2Arc back;
    Prepare(back, out, Dir.Sub(std::string("back-") + t.Name + ".zip"), tyZip);
    back.Convert();
    ExpectNothingLeft();
    ASSERT_FALSE(back.ResultName().empty());
    TempDir again;
    std::string said;
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-q", back.ResultName()}, &said, {again.Path(), {}, true}), 0) << said;
    EXPECT_EQ(Snapshot(again.Path()), Tree());
  }
}

TEST_F(ConvertTest, EventsFollowTheStepsInOrderAndTheFolderGoesLast) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource({"-D"});  // files only, no folder entries
  TArc2Arc c;
  Prepare(c, zip, Dir.Sub("out.tar"), tyTar);
  c.Convert();
  const std::size_t files = Tree().size();
  std::vector<std::string> expected{"ExtractActivate"};
  for (std::size_t i = 0; i < files; ++i) expected.insert(expected.end(), {"ExtractBegin", "ExtractEnd"});
  expected.insert(expected.end(), {"ExtractDeactivate", "CompressActivate"});
  expected.insert(expected.end(), files, "CompressBegin");
  expected.insert(expected.end(), {"CompressDeactivate", "IntegrityActivate"});
  expected.insert(expected.end(), files, "IntegrityStatus");
  expected.push_back("IntegrityDeactivate");
  EXPECT_EQ(Events, expected);
  EXPECT_FALSE(c.Failed());
  EXPECT_EQ(c.LastError(), 0);
  // Each extracted file, then the folder itself with its trailing "/".
  ASSERT_EQ(Removed.size(), files + 1);
  const std::string folder = Removed.back();
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.rfind(Work + "/vov", 0), 0u) << folder;
  for (std::size_t i = 0; i + 1 < Removed.size(); ++i) EXPECT_EQ(Removed[i].rfind(folder, 0), 0u) << Removed[i];
  EXPECT_EQ(std::count_if(Removed.begin(), Removed.end(), [](const std::string& n) { return n.ends_with("c.txt"); }), 1);
  std::vector<std::string> names = c.ExtractedNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".dot/.hidden", "a.txt", "sub/b.bin", "sub/deep/c.txt"}));
  ExpectNothingLeft();
}

// While a run works, the files its events name in the private folders map back to the user's
// source archive and the entry's name in it; the folder itself to the archive alone. Nothing
// maps once the run is over.
TEST_F(ConvertTest, WorkingFilesMapToTheSourceAndItsEntries) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource({"-D"});
  TArc2Arc c;
  Prepare(c, zip, Dir.Sub("out.tar"), tyTar);
  struct TSeen {
    std::string File, Archive, Entry;
    bool Mapped;
  };
  std::vector<TSeen> seen;
  const auto look = [&](const std::string& File) {
    TSeen s{File, "", "", false};
    s.Mapped = c.WorkingFileOf(File, s.Archive, s.Entry);
    seen.push_back(s);
  };
  c.OnExtractBegin = [&](TObject*, const std::string& File, int, bool&) { look(File); };
  c.OnRemoveTempfile = [&](TObject*, const std::string& File) { look(File); };
  c.Convert();
  ASSERT_FALSE(c.Failed());
  const std::size_t files = Tree().size();
  ASSERT_EQ(seen.size(), 2 * files + 1);  // extracted, removed, then the folder
  std::vector<std::string> extracted, removed;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const TSeen& s = seen[i];
    SCOPED_TRACE(s.File);
    EXPECT_EQ(s.File.rfind(Work + "/vov", 0), 0u);
    EXPECT_TRUE(s.Mapped);
    EXPECT_EQ(s.Archive, zip);
    if (i < files) extracted.push_back(s.Entry);
    else if (i < 2 * files) removed.push_back(s.Entry);
    else EXPECT_EQ(s.Entry, "");
  }
  std::sort(extracted.begin(), extracted.end());
  std::sort(removed.begin(), removed.end());
  const std::vector<std::string> entries{".dot/.hidden", "a.txt", "sub/b.bin", "sub/deep/c.txt"};
  EXPECT_EQ(extracted, entries);
  EXPECT_EQ(removed, entries);
  // After the run, and for names elsewhere, nothing maps.
  std::string archive, entry;
  EXPECT_FALSE(c.WorkingFileOf(seen.front().File, archive, entry));
  EXPECT_FALSE(c.WorkingFileOf(Src + "/a.txt", archive, entry));
  EXPECT_FALSE(c.WorkingFileOf("", archive, entry));
  ExpectNothingLeft();
}

TEST(ConvertNames, TarGzipTargetsAreHandedOverAsTar) {
  const struct {
    TOutArcType Type;
    const char* Typed;
    const char* Handed;
  } cases[] = {
      {tyTarGzip, "/d/x.tar.gz", "/d/x.tar"}, {tyTarGzip, "/d/X.TGZ", "/d/X.tar"},
      {tyTarGzip, ".tar.gz", ".tar.gz"},      // not longer than 7 characters
      {tyTarGzip, "/d/x.gz", "/d/x.gz"},      {tyTarBzip, "/d/x.tgz", "/d/x.tgz"},
      {tyZip, "/d/x.tar.gz", "/d/x.tar.gz"},
  };
  for (const auto& k : cases) {
    TArc2Arc c;
    c.SetOutArcType(k.Type);
    c.SetNewArchive(k.Typed);
    EXPECT_EQ(c.TargetArchiveName(), k.Handed) << k.Typed;
  }
}

TEST_F(ConvertTest, ExistingTargetIsAskedAboutAndReplacedOnlyByACompleteArchive) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource();
  const std::string target = Dir.Sub("old.tar");
  const struct {
    const char* Case;
    bool Handler;
    TOverwriteMode Answer;
    bool Replaced;
  } cases[] = {
      {"no handler: stop silently", false, omOverwrite, false},
      {"skip", true, omSkip, false},
      {"overwrite", true, omOverwrite, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Case);
    WriteFile(target, "the old target");
    TArc2Arc c;
    Prepare(c, zip, target, tyTar);
    std::vector<std::string> asked;
    if (k.Handler)
      c.OnFileExists = [&](TObject*, const std::string& Name, TDateTime, TOverwriteMode& Mode) {
        asked.push_back(Name);
        EXPECT_EQ(ReadFile(target), "the old target");
        Mode = k.Answer;
      };
    c.Convert();
    EXPECT_FALSE(c.Failed()) << "a target left as the user chose is no failure";
    if (k.Handler) {
      EXPECT_EQ(asked, std::vector<std::string>{target});
    }
    if (k.Replaced) {
      std::string said;
      EXPECT_EQ(RunProgram({"/usr/bin/tar", "-tf", target}, &said), 0) << said;
    } else {
      EXPECT_EQ(ReadFile(target), "the old target");
      EXPECT_TRUE(Events.empty());
    }
    Events.clear();
    ExpectNothingLeft();
  }
}

// A compressed tar or a cabinet cannot be added to (it is written whole): the run is refused on
// the target, which keeps every byte, rather than replaced by the source's entries alone.
TEST_F(ConvertTest, AddingToACompressedTarIsRefusedAndKeepsIt) {
  for (const auto& [type, name, flag] : {std::tuple{tyTarGzip, "target.tar.gz", "-czf"},
                                         std::tuple{tyTarBzip, "target.tar.bz2", "-cjf"},
                                         std::tuple{tyCab, "target.cab", ""}}) {
    SCOPED_TRACE(name);
    const std::string target = Dir.Sub(name);
    if (type == tyCab)
      ASSERT_EQ(RunProgram({"/usr/bin/gcab", "-c", "-n", target, Src + "/a.txt"}), 0);
    else
      ASSERT_EQ(RunProgram({"/usr/bin/tar", flag, target, "-C", Src, "--", "a.txt"}), 0);
    const std::string before = ReadFile(target);
    const std::string source = Dir.Sub("source.tar");
    ASSERT_EQ(RunProgram({"/usr/bin/tar", "-cf", source, "-C", Src, "--", "sub"}), 0);
    TRecordingHost host;
    TArc2Arc c;
    Prepare(c, source, target, type);
    c.SetOutArcMethod(amAddToArc);
    c.Convert();
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(c.LastError(), ERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(c.LastErrorFile(), target);
    EXPECT_EQ(host.Texts, std::vector<std::string>{target + "\nInvalid or unsupported archive type for this operation"});
    EXPECT_EQ(ReadFile(target), before);
    ExpectNothingLeft();
  }
}

TEST_F(ConvertTest, AddingToAnExistingArchiveKeepsItsEntriesWithoutAsking) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource();
  TempDir other;
  WriteFile(other.Sub("kept.txt"), "already there\n");
  const std::string target = Dir.Sub("target.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", target, "--", "kept.txt"}, nullptr, {other.Path(), {}, true}), 0);
  TArc2Arc c;
  Prepare(c, zip, target, tyZip);
  c.SetOutArcMethod(amAddToArc);
  bool asked = false;
  c.OnFileExists = [&](TObject*, const std::string&, TDateTime, TOverwriteMode&) { asked = true; };
  c.Convert();
  EXPECT_FALSE(asked);
  TempDir out;
  std::string said;
  ASSERT_EQ(RunProgram({"/usr/bin/unzip", "-q", target}, &said, {out.Path(), {}, true}), 0) << said;
  auto expected = Tree();
  expected["kept.txt"] = "already there\n";
  EXPECT_EQ(Snapshot(out.Path()), expected);
  ExpectNothingLeft();
}

// A zip writer that cannot read one of the files, as a bad disk sector would leave it.
class TZipFailingOn : public TZip {
 public:
  explicit TZipFailingOn(std::string Name) : FName(std::move(Name)) {
    SetCompressMethod(cmDeflate);
  }

 protected:
  bool CompressData(TStream32* Source, TStream32* Dest, int Index,
                    TCompressHeaderList& HeaderList) override {
    const std::string& name = CurrentFileName();
    if (name.size() >= FName.size() &&
        name.compare(name.size() - FName.size(), FName.size(), FName) == 0) {
      DoError(name, "", "0", ERR_READING_FILE);
      return false;
    }
    return TZip::CompressData(Source, Dest, Index, HeaderList);
  }

 private:
  std::string FName;
};

// A file the writer leaves out fails the run, whether the target is made new (the old one is
// kept) or added to: the new archive lacks one of the source's entries.
TEST_F(ConvertTest, AFileTheWriterLeavesOutFailsTheRun) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource();
  const std::string target = Dir.Sub("target.zip");
  for (const TOutArcMethod method : {amCreateNew, amAddToArc}) {
    SCOPED_TRACE(method == amAddToArc ? "added" : "new");
    WriteFile(Dir.Sub("old.txt"), "the old target\n");
    fs::remove(target);
    ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-j", target, "--", Dir.Sub("old.txt")}), 0);
    const std::string before = ReadFile(target);
    TRecordingHost host;
    TArc2Arc c;
    Prepare(c, zip, target, tyZip);
    c.SetOutArcMethod(method);
    c.WriterFactory = [](TOutArcType) {
      return std::unique_ptr<TCompBase>(new TZipFailingOn("sub/b.bin"));
    };
    c.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) {
      Mode = omOverwrite;
    };
    c.Convert();
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(c.LastError(), ERR_READING_FILE);
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "CompressDeactivate"), 0);
    if (method == amCreateNew) {
      EXPECT_EQ(ReadFile(target), before);
    }
    Events.clear();
    Errors.clear();
    ExpectNothingLeft();
  }
}

// Adding puts the source's entries in without asking, also where the target holds an entry
// of the same name: that entry becomes the source's, as every other one is added.
TEST_F(ConvertTest, AddingReplacesAnEntryOfTheSameNameWithTheSources) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource();
  TempDir other;
  WriteFile(other.Sub("kept.txt"), "already there\n");
  WriteFile(other.Sub("a.txt"), "the old a\n");
  for (const auto& [type, name] :
       {std::pair{tyZip, "target.zip"}, std::pair{tyTar, "target.tar"}}) {
    SCOPED_TRACE(name);
    const std::string target = Dir.Sub(name);
    if (type == tyZip)
      ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", target, "--", "kept.txt", "a.txt"}, nullptr,
                           {other.Path(), {}, true}),
                0);
    else
      ASSERT_EQ(RunProgram(
                    {"/usr/bin/tar", "-cf", target, "-C", other.Path(), "--", "kept.txt", "a.txt"}),
                0);
    TArc2Arc c;
    Prepare(c, zip, target, type);
    c.SetOutArcMethod(amAddToArc);
    c.Convert();
    EXPECT_FALSE(c.Failed());
    EXPECT_EQ(c.LastError(), 0);
    EXPECT_TRUE(Errors.empty());
    TempDir out;
    std::string said;
    if (type == tyZip)
      ASSERT_EQ(RunProgram({"/usr/bin/unzip", "-q", target}, &said, {out.Path(), {}, true}), 0)
          << said;
    else ASSERT_EQ(RunProgram({"/usr/bin/tar", "-xf", target, "-C", out.Path()}, &said), 0) << said;
    auto expected = Tree();
    expected["kept.txt"] = "already there\n";
    EXPECT_EQ(Snapshot(out.Path()), expected);
    Errors.clear();
    ExpectNothingLeft();
  }
}

// Runs that must fail: the message (naming the file it is about) or error id they end with,
// the run marked as failed unless cancelled, the old target as it was and nothing extracted
// left behind.
TEST_F(ConvertTest, FailuresKeepTheOldTargetAndLeaveNothingBehind) {
  if (!HaveTool("/usr/bin/zip") || !HaveTool("/usr/bin/bzip2")) GTEST_SKIP() << "zip or bzip2 is not installed";
  const std::string plain = ZipSource();
  const std::string locked = Dir.Sub("locked.zip");
  ASSERT_TRUE(qp::test::MakeZipRefusing(locked, {"wrong"}, [&] {
    return RunProgram({"/usr/bin/zip", "-q", "-r", "-P", "right", locked, "--", "."}, nullptr, {Src, {}, true}) == 0;
  }));
  // An HA archive is an archive type the converter does not read.
  WriteFile(Dir.Sub("single"), "one stream");
  WriteFile(Dir.Sub("single.ha"), std::string("HA\x01\x00", 4) + std::string(40, '\0'));
  // A zip whose one entry's data is damaged (stored, so the bytes are the file's).
  WriteFile(Dir.Sub("plain.txt"), std::string(400, 'q'));
  const std::string damaged = Dir.Sub("damaged.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-0", "-j", damaged, "--", Dir.Sub("plain.txt")}), 0);
  {
    std::string bytes = ReadFile(damaged);
    bytes[100] ^= 0x55;
    WriteFile(damaged, bytes);
  }
  const std::string target = Dir.Sub("target.tar");
  const struct {
    const char* Case;
    std::string Source;
    std::string Target;
    std::string Message;  // the message box, or ""
    int Error;            // an id OnError must have seen, or 0
    std::function<void(TArc2Arc&)> Setup;
    const char* Seen = nullptr;  // an event the run must have fired
  } cases[] = {
      {"same name", plain, plain, plain + "\nSame input and output file-names", ERR_SAME_INPUT_OUTPUT, {}},
      {"unsupported type", Dir.Sub("single.ha"), target,
       Dir.Sub("single.ha") + "\nInvalid or unsupported archive type for this operation", ERR_UNSUPPORTED_OPERATION, {}},
      {"not an archive", Dir.Sub("single"), target,
       Dir.Sub("single") + "\nInvalid or unsupported archive type for this operation", ERR_UNSUPPORTED_OPERATION, {}},
      {"wrong password", locked, target, "", 0,
       [](TArc2Arc& c) {
         c.OnGetPassword = [](TObject*, const std::string&, std::string& Password, TSeedKeyRecord&, TSeedKeyRecord&,
                              bool& TryAgain) {
           Password = "wrong";
           TryAgain = false;
         };
       }},
      {"damaged entry", damaged, target, "", 0, {}, "ExtractEnd failed"},
      {"folder of the target missing", plain, Dir.Sub("no/such/folder/t.tar"),
       Dir.Sub("no/such/folder/t.tar") + "\nError writing to file", ERR_WRITING_FILE, {}},
      {"cancel while extracting", plain, target, "", ERR_USER_CANCELED,
       [](TArc2Arc& c) {
         c.OnExtractBegin = [&c](TObject*, const std::string&, int, bool&) { c.SetCancel(true); };
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Case);
    WriteFile(target, "the old target");
    Events.clear();
    Errors.clear();
    TRecordingHost host;
    TArc2Arc c;
    Prepare(c, k.Source, k.Target, tyTar);
    c.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    if (k.Setup) k.Setup(c);
    c.Convert();
    if (k.Message.empty()) {
      EXPECT_TRUE(host.Texts.empty()) << host.Texts.front();
    } else {
      EXPECT_EQ(host.Texts, std::vector<std::string>{k.Message});
    }
    if (k.Error) {
      EXPECT_NE(std::find(Errors.begin(), Errors.end(), k.Error), Errors.end());
    }
    if (k.Seen) {
      EXPECT_NE(std::find(Events.begin(), Events.end(), k.Seen), Events.end());
    }
    // Only a finished archive tells that its compression is done.
    EXPECT_EQ(std::find(Events.begin(), Events.end(), "CompressDeactivate"), Events.end());
    const bool cancelled = k.Error == ERR_USER_CANCELED;
    EXPECT_EQ(c.Failed(), !cancelled);
    if (k.Error && !cancelled) {
      EXPECT_EQ(c.LastError(), k.Error);
      EXPECT_EQ(c.LastErrorFile(), k.Message.substr(0, k.Message.find('\n')));
    }
    EXPECT_EQ(ReadFile(target), "the old target");
    EXPECT_TRUE(c.ResultName().empty());
    ExpectNothingLeft();
  }
  EXPECT_FALSE(fs::exists(Dir.Sub("no")));
}

// A source of which some entries come out and others do not (damaged, refused for its name,
// its password declined): the run fails on that entry's error and writes no target, made new
// or added to.
TEST_F(ConvertTest, AnEntryThatDoesNotComeOutFailsTheRun) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteFile(Dir.Sub(n), std::string(400, n[0]));
  const std::string damaged = Dir.Sub("damaged.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-0", "-j", damaged, "--", Dir.Sub("a.txt"), Dir.Sub("b.txt"),
                        Dir.Sub("c.txt")}),
            0);
  {
    std::string bytes = ReadFile(damaged);
    bytes[bytes.find(std::string(400, 'b')) + 50] ^= 0x55;
    WriteFile(damaged, bytes);
  }
  const std::string locked = Dir.Sub("locked.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-j", locked, "--", Dir.Sub("a.txt")}), 0);
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-j", "-P", "right", locked, "--", Dir.Sub("b.txt")}), 0);
  const std::string hostile = Dir.Sub("hostile.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                        "z.writestr('good.txt', 'good')\n"
                        "z.writestr('../up.txt', 'up')\n"
                        "z.close()\n",
                        hostile}),
            0);
  const struct {
    const char* Case;
    std::string Source;
    int Error;
    std::string Named;  // LastErrorFile: the source, or the entry's own name
  } cases[] = {
      {"one damaged entry of three", damaged, ERR_CRC_CHECK, damaged},
      {"a password declined", locked, ERR_INVALID_PASSWORD, locked},
      {"a name leading out", hostile, ERR_INVALID_FILE_NAME, "../up.txt"},
  };
  const std::string target = Dir.Sub("target.zip");
  for (const auto& k : cases) {
    for (const TOutArcMethod method : {amCreateNew, amAddToArc}) {
      SCOPED_TRACE(std::string(k.Case) + (method == amAddToArc ? ", added" : ", new"));
      WriteFile(target, "the old target");
      Events.clear();
      Errors.clear();
      TRecordingHost host;
      TArc2Arc c;
      Prepare(c, k.Source, target, tyZip);
      c.SetOutArcMethod(method);
      c.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
      c.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& TryAgain) { TryAgain = false; };
      c.Convert();
      EXPECT_TRUE(c.Failed());
      EXPECT_EQ(c.LastError(), k.Error);
      EXPECT_EQ(c.LastErrorFile(), k.Named);
      EXPECT_EQ(std::find(Events.begin(), Events.end(), "CompressActivate"), Events.end());
      EXPECT_EQ(ReadFile(target), "the old target");
      EXPECT_TRUE(c.ResultName().empty());
      ExpectNothingLeft();
    }
  }
}

// The source is never the target, whatever name leads to it: the run is refused before it
// writes anything, and the source keeps every byte.
// Entry names that lead out of the extraction folder: the extraction refuses them, and the
// clean-up by name never deletes the file such a name points at.
TEST_F(ConvertTest, CleanupNeverReachesOutOfItsFolder) {
  const std::string zip = Dir.Sub("hostile.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                        "for n in ('good.txt', '../victim.txt', '../../victim.txt', '/abs-victim.txt'):\n"
                        "    z.writestr(n, 'from the archive')\n"
                        "z.close()\n",
                        zip}),
            0);
  WriteFile(Work + "/victim.txt", "keep me");
  WriteFile(Dir.Path() + "/victim.txt", "keep me too");
  TArc2Arc c;
  Prepare(c, zip, Dir.Sub("out.zip"), tyZip);
  c.Convert();
  EXPECT_EQ(ReadFile(Work + "/victim.txt"), "keep me");
  EXPECT_EQ(ReadFile(Dir.Path() + "/victim.txt"), "keep me too");
  for (const std::string& name : Removed) EXPECT_EQ(name.rfind(Work + "/vov", 0), 0u) << name;
}

TEST_F(ConvertTest, TheSourceIsNeverTheTarget) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = ZipSource();
  const std::string tgz = Dir.Sub("source.tar.gz");
  ASSERT_EQ(RunProgram({"/usr/bin/tar", "-czf", tgz, "-C", Src, "--", "a.txt"}), 0);
  fs::create_symlink(zip, Dir.Sub("link.zip"));
  fs::create_hard_link(zip, Dir.Sub("hard.zip"));
  const struct {
    const char* Case;
    std::string Source, Target;
    TOutArcType Type;
    TOutArcMethod Method;
  } cases[] = {
      {"another spelling", zip, Dir.Path() + "/./sub/../source.zip", tyZip, amCreateNew},
      {"a link to it", zip, Dir.Sub("link.zip"), tyZip, amCreateNew},
      {"a hard link", zip, Dir.Sub("hard.zip"), tyZip, amCreateNew},
      {"added to itself", zip, zip, tyZip, amAddToArc},
      {"the tar name the writer completes", tgz, Dir.Sub("source.tar"), tyTarGzip, amCreateNew},
  };
  fs::create_directories(Dir.Sub("sub"));
  const std::string zipBytes = ReadFile(zip), tgzBytes = ReadFile(tgz);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Case);
    Errors.clear();
    TRecordingHost host;
    TArc2Arc c;
    Prepare(c, k.Source, k.Target, k.Type);
    c.SetOutArcMethod(k.Method);
    c.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    c.Convert();
    EXPECT_EQ(host.Texts, std::vector<std::string>{k.Target + "\nSame input and output file-names"});
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(ReadFile(zip), zipBytes);
    EXPECT_EQ(ReadFile(tgz), tgzBytes);
    EXPECT_TRUE(c.ResultName().empty());
    ExpectNothingLeft();
  }
}

// A tar.gz or tar.bz2 made by tar is read through the gzip or bzip2 reader, which goes on
// into the tar: the tar's entries are converted, not the tar itself.
TEST_F(ConvertTest, CompressedTarsFromTarBecomeZipsOfTheirEntries) {
  for (const char* kind : {"z", "j"}) {
    SCOPED_TRACE(kind);
    const std::string source = Dir.Sub(std::string("source.tar.") + (kind[0] == 'z' ? "gz" : "bz2"));
    ASSERT_EQ(RunProgram({"/usr/bin/tar", std::string("-c") + kind + "f", source, "-C", Src, "--", ".dot", "a.txt",
                          "sub"}),
              0);
    Errors.clear();
    TArc2Arc c;
    Prepare(c, source, Dir.Sub(std::string("out-") + kind + ".zip"), tyZip);
    c.Convert();
    ASSERT_FALSE(c.ResultName().empty()) << (Errors.empty() ? 0 : Errors.front());
    EXPECT_FALSE(c.Failed());
    TempDir out;
    std::string said;
    ASSERT_EQ(RunProgram({"/usr/bin/unzip", "-q", c.ResultName()}, &said, {out.Path(), {}, true}), 0) << said;
    EXPECT_EQ(Snapshot(out.Path()), Tree());
    ExpectNothingLeft();
  }
}

// A source the user may not read is reported by the reason it could not be opened, not as a
// file of an unknown type. Run as an unprivileged user (root reads every file).
TEST_F(ConvertTest, AnUnreadableSourceIsReportedAsSuch) {
  const std::string source = Dir.Sub("locked.tar");
  ASSERT_EQ(RunProgram({"/usr/bin/tar", "-cf", source, "-C", Src, "--", "a.txt"}), 0);
  ASSERT_EQ(::chmod(source.c_str(), 0), 0);
  for (const std::string& d : {Dir.Path(), Work}) ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!qp::test::DropRootToNobody()) ::_exit(90);
    if (::access(source.c_str(), R_OK) == 0) ::_exit(92);  // still readable
    ::setenv("TMPDIR", Work.c_str(), 1);
    TRecordingHost host;
    TArc2Arc c;
    Prepare(c, source, Dir.Sub("out.zip"), tyZip);
    c.Convert();
    const bool reported = std::find(Errors.begin(), Errors.end(), ERR_OPENING_FILE) != Errors.end() &&
                          std::find(Errors.begin(), Errors.end(), ERR_UNSUPPORTED_OPERATION) == Errors.end();
    const bool boxed = host.Texts.size() == 1 && host.Texts[0].rfind(source + "\nError opening file", 0) == 0;
    ::_exit(!reported ? 1 : !boxed ? 2 : !c.Failed() || c.LastError() != ERR_OPENING_FILE ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 90 || WEXITSTATUS(status) == 92) GTEST_SKIP() << "cannot make a file unreadable here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not reported as unreadable, 2: the message box, 3: the run's verdict";
  EXPECT_FALSE(fs::exists(Dir.Sub("out.zip")));
  ExpectNothingLeft();
}

// A symbolic link to a folder of a tar source: a tar target carries it as the link it is; a
// target that cannot hold links fails the run on it, naming the source, and is not written.
TEST_F(ConvertTest, ALinkToAFolderIsCarriedOrFailsTheRun) {
  fs::create_directory_symlink("sub", fs::path(Src) / "sublink");
  const std::string source = Dir.Sub("links.tar");
  ASSERT_EQ(RunProgram({"/usr/bin/tar", "-cf", source, "-C", Src, "--", "a.txt", "sub", "sublink"}), 0);
  for (const TOutArcType type : {tyTar, tyTarGzip, tyZip}) {
    SCOPED_TRACE(type);
    const std::string target = Dir.Sub("out" + std::to_string(type) + (type == tyZip ? ".zip" : ".tar"));
    Errors.clear();
    TRecordingHost host;
    TArc2Arc c;
    Prepare(c, source, target, type);
    c.Convert();
    if (type == tyZip) {
      EXPECT_TRUE(c.Failed());
      EXPECT_EQ(c.LastError(), ERR_INVALID_FILE_ATTRIBUTE);
      EXPECT_EQ(c.LastErrorFile(), source);
      EXPECT_TRUE(c.ResultName().empty());
      EXPECT_FALSE(fs::exists(target));
    } else {
      ASSERT_FALSE(c.ResultName().empty()) << (Errors.empty() ? 0 : Errors.front());
      EXPECT_FALSE(c.Failed());
      TempDir out;
      std::string said;
      ASSERT_EQ(RunProgram({"/usr/bin/tar", "-xf", c.ResultName(), "-C", out.Path()}, &said), 0) << said;
      std::error_code ec;
      EXPECT_TRUE(fs::is_symlink(fs::path(out.Path()) / "sublink"));
      EXPECT_EQ(fs::read_symlink(fs::path(out.Path()) / "sublink", ec), fs::path("sub"));
      EXPECT_EQ(ReadFile(out.Sub("sub/deep/c.txt")), Tree().at("sub/deep/c.txt"));
    }
    ExpectNothingLeft();
  }
}

// A failed run names the user's file, never one in its private working folders: an entry
// that failed on its way out names the source archive, a writer that failed on the new
// archive names the target, whether the target is made new or added to.
TEST_F(ConvertTest, ErrorsNameTheSourceOrTheTargetNotTheWorkingFolders) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::string plain = ZipSource();
  const std::string locked = Dir.Sub("locked.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-r", "-P", "right", locked, "--", "."}, nullptr, {Src, {}, true}), 0);
  WriteFile(Dir.Sub("plain.txt"), std::string(400, 'q'));
  const std::string damaged = Dir.Sub("damaged.zip");
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-0", "-j", damaged, "--", Dir.Sub("plain.txt")}), 0);
  {
    std::string bytes = ReadFile(damaged);
    bytes[100] ^= 0x55;  // inside the stored data
    WriteFile(damaged, bytes);
  }
  const std::string target = Dir.Sub("target.zip");
  // A writer whose folders all refuse new files, as a full or read-only disk would.
  const auto refusingWriter = [](TOutArcType Type) {
    std::unique_ptr<TCompBase> w = CreateConvertWriter(Type);
    w->FolderWritableProbe = [](const std::string&) { return false; };
    return w;
  };
  const struct {
    const char* Case;
    std::string Source;
    TOutArcMethod Method;
    bool RefusingWriter;
    std::string Named;    // LastErrorFile
    bool WorkFolderNamed;  // a step reported a name in the working folders
  } cases[] = {
      {"damaged entry", damaged, amCreateNew, false, damaged, true},
      {"wrong password", locked, amCreateNew, false, locked, true},
      {"writer fails on a new archive", plain, amCreateNew, true, target, true},
      {"writer fails adding", plain, amAddToArc, true, target, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Case);
    fs::remove(target);
    if (k.Method == amAddToArc) {
      ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-j", target, "--", Dir.Sub("plain.txt")}), 0);
    }
    TRecordingHost host;
    TArc2Arc c;
    Prepare(c, k.Source, target, tyZip);
    c.SetOutArcMethod(k.Method);
    std::vector<std::string> named;
    c.OnError = [&named](TObject*, const std::string& File, const std::string&, const std::string&, int) {
      named.push_back(File);
    };
    c.OnGetPassword = [](TObject*, const std::string&, std::string& Password, TSeedKeyRecord&, TSeedKeyRecord&,
                         bool& TryAgain) {
      Password = "wrong";
      TryAgain = false;
    };
    if (k.RefusingWriter) c.WriterFactory = refusingWriter;
    c.Convert();
    EXPECT_TRUE(c.Failed());
    EXPECT_NE(c.LastError(), 0);
    EXPECT_EQ(c.LastErrorFile(), k.Named);
    // The handler still hears what the steps reported, working folders and all.
    EXPECT_EQ(std::any_of(named.begin(), named.end(), [&](const std::string& f) { return f.rfind(Work, 0) == 0; }),
              k.WorkFolderNamed);
    for (const std::string& box : host.Texts) {
      EXPECT_EQ(box.find(Work), std::string::npos) << box;
    }
    ExpectNothingLeft();
  }
}
