// An archive whose every entry was deleted is still an archive of its format: what our writers
// and the peers leave behind opens as empty (listed, tested, added to).
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"
#include "tests/support/TestSupport.h"

namespace {

using qp::test::TempDir;

struct TOpened {
  TArcType Type = atNA;
  int Entries = 0;
  std::vector<int> Errors;
};

TOpened Open(const std::string& Archive) {
  TOpened o;
  TArcDir d;
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int Id) {
    o.Errors.push_back(Id);
  };
  d.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool&) {};
  d.SetArchiveFile(Archive);
  o.Type = d.ArcType();
  d.SetFileSpec({"*"});
  d.SetShowEmptyDirs(true);
  d.OnRead = [&](TObject*, int64_t, int) { ++o.Entries; };
  d.Activate();
  return o;
}

// The tester's reports on the archive: errors, and the entries it passed.
std::vector<int> TestErrors(const std::string& Archive, TArcType Type) {
  std::vector<int> errors;
  TZipCheck check;
  check.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int Id) {
    errors.push_back(Id);
  };
  check.OnStatus = [](TObject*, const std::string&, bool) {};
  check.OnCorruptZipHeader = [&](TObject*, THeaderTypeState, bool& Cancel) {
    errors.push_back(-1);
    Cancel = false;
  };
  check.SetArchiveFile(Archive);
  check.SetArcType(Type);
  check.SetFileSpec({"*"});
  check.Activate();
  return errors;
}

int Write(const std::string& Archive, const std::string& Spec, TSwitch Switch, const std::string& Temp) {
  std::unique_ptr<TCompBase> w = CreateWriterFor(Archive);
  if (!w) return -1;
  w->SetTempDir(Temp);
  w->SetArchiveFile(Archive);
  w->SetFileSpec({Spec});
  w->SetSwitch(Switch);
  w->SetStoredDirNames(sdNone);
  return w->Compress();
}

void ExpectOpensEmptyAndTakesAFile(const std::string& Archive, TArcType Family, TempDir& Dir) {
  const TOpened o = Open(Archive);
  EXPECT_EQ(FormatOf(o.Type), FormatOf(Family)) << EnumName(o.Type);
  EXPECT_EQ(o.Entries, 0);
  EXPECT_TRUE(o.Errors.empty()) << o.Errors.front();
  EXPECT_EQ(TestErrors(Archive, o.Type), std::vector<int>{});
  if (!WriterFormatFor(Archive)) return;
  qp::test::WriteFile(Dir.Sub("again.txt"), "back again\n");
  EXPECT_EQ(Write(Archive, Dir.Sub("again.txt"), swAdd, Dir.Path()), 1);
  EXPECT_EQ(Open(Archive).Entries, 1);
}

TEST(EmptiedArchive, OurWritersLeaveAnEmptyArchiveOfTheirFormat) {
  struct Case {
    const char* Name;
    TArcType Family;
  };
  for (const Case& c : {Case{"e.zip", atZip}, Case{"e.lzh", atLha}, Case{"e.lha", atLha}, Case{"e.tar", atTar},
                        Case{"e.bh", atBh}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string archive = dir.Sub(c.Name);
    qp::test::WriteFile(dir.Sub("only.txt"), "the only entry\n");
    ASSERT_EQ(Write(archive, dir.Sub("only.txt"), swAdd, dir.Path()), 1);
    ASSERT_EQ(Write(archive, "only.txt", swDelete, dir.Path()), 1);
    ASSERT_TRUE(qp::test::Exists(archive));
    ExpectOpensEmptyAndTakesAFile(archive, c.Family, dir);
  }
}

// A delete whose selection is longer than FileSpec keeps hands the rest over as a test of the
// stored name: every writer drops what either names, in the one run.
TEST(EmptiedArchive, OurWritersDeleteWhatTheHostsTestNamesToo) {
  for (const char* name : {"d.zip", "d.lzh", "d.tar", "d.bh"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string archive = dir.Sub(name);
    for (const char* file : {"one.txt", "two.txt", "three.txt"}) {
      qp::test::WriteFile(dir.Sub(file), file);
      ASSERT_EQ(Write(archive, dir.Sub(file), swAdd, dir.Path()), 1);
    }
    std::unique_ptr<TCompBase> w = CreateWriterFor(archive);
    ASSERT_TRUE(w);
    w->SetTempDir(dir.Path());
    w->SetArchiveFile(archive);
    w->SetFileSpec({"one.txt"});
    w->SetSwitch(swDelete);
    w->DeleteAlso = [](const std::string& stored) { return stored == "three.txt"; };
    EXPECT_EQ(w->Compress(), 2);
    EXPECT_EQ(Open(archive).Entries, 1);
  }
}

// What the peers leave when their last entry goes: zip -d an end record, tar --delete the zero
// blocks of one record, arc d the end mark.
TEST(EmptiedArchive, ThePeersEmptiedArchivesOpenAsEmpty) {
  struct Case {
    const char* Name;
    std::string Bytes;
    TArcType Family;
  };
  const Case cases[] = {
      {"p.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), atZip},
      {"p.tar", std::string(10240, '\0'), atTar},
      {"p.arc", std::string("\x1A\x00", 2), atArc},
      {"p.lzh", std::string(1, '\0'), atLha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string archive = dir.Sub(c.Name);
    qp::test::WriteFile(archive, c.Bytes);
    ExpectOpensEmptyAndTakesAFile(archive, c.Family, dir);
  }
}

// The end mark alone names no format: under another name it is no archive.
TEST(EmptiedArchive, AnEndMarkUnderAnotherNameIsNoArchive) {
  TempDir dir;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"x.txt", std::string(1, '\0')}, {"x.zip", std::string(1, '\0')}, {"x.txt", std::string("\x1A\x00", 2)},
           {"x.lzh", std::string(2, '\0')}, {"x.zip", ""}, {"x.tar", std::string(1024, '\0') + "x"}}) {
    SCOPED_TRACE(name);
    qp::test::WriteFile(dir.Sub(name), bytes);
    TArcDir d;
    d.SetArchiveFile(dir.Sub(name));
    EXPECT_FALSE(IsArchiveType(d.ArcType())) << EnumName(d.ArcType());
  }
}

}  // namespace
