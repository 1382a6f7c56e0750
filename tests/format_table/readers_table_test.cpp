// The directory reader and the tester dispatch through the table of formats they are given,
// else through the engine's own one that every program installs at its start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads one real cabinet through format tables supplied by the tests, to show which table does the
// work. TCabOnly hands out a walk that ignores the file and reports two fixed names, TNoFormats
// knows no type, and a reader given no table uses the installed one. List runs a TArcDir over the
// cabinet, and the names it returns tell which walk ran. The last test is about state: one reader
// takes several archives in turn and must name each type as a new reader does.
const std::string kCabinet =
    std::string(QP_SOURCE_DIR) + "/tests/fixtures/cab/test_read_format_cab_1.cab";

// Reports two made-up entries, whatever the archive holds.
class TTwoEntries final : public TArcDirWalk {
 public:
  void Start(TArcDir& Dir) override {
    Dir.FFixedSize = 0;
    for (const char* name : {"made/up.txt", "other.txt"}) {
      Dir.ClearView();
      // PassesEntry applies the reader's own masks, so "other.*" drops made/up.txt here and one
      // name is left.
      if (!Dir.PassesEntry(name, false, true)) continue;
      // The name must be set before DoRead, which leads to the OnRead callback where List asks for
      // EntryName().
      Dir.FEntryName = name;
      Dir.DoRead(0);
    }
  }
  void Header(TArcDir& Dir) override { Dir.FFixedSize = 0; }
};

// Reads cabinets with the walk above, and nothing else.
class TCabOnly final : public TFormatTable {
 public:
  TCabOnly() {
    FCab.Types = {atCab, atCabExe};
    FCab.CreateDirWalk = [] {
      return std::unique_ptr<TArcDirWalk>(std::make_unique<TTwoEntries>());
    };
  }
  const TFormatDescriptor* Find(TArcType Type) const override {
    return Type == atCab || Type == atCabExe ? &FCab : nullptr;
  }

 private:
  // Find returns a pointer to this member, so what a reader gets from it is valid just as long as
  // the table lives.
  TFormatDescriptor FCab;
};

class TNoFormats final : public TFormatTable {
 public:
  const TFormatDescriptor* Find(TArcType) const override { return nullptr; }
};

std::vector<std::string> List(const TFormatTable* Table, const std::string& Mask) {
  std::vector<std::string> names;
  TArcDir d;
  // A null Table skips the call, which leaves the reader with the installed table.
  if (Table) d.SetFormatTable(*Table);
  d.SetArchiveFile(kCabinet);
  d.SetFileSpec({Mask});
  d.OnRead = [&](TObject*, int64_t, int) { names.push_back(d.EntryName()); };
  d.Activate();
  return names;
}

TEST(ReadersTable, TheDirectoryReaderListsThroughTheTableItIsGiven) {
  const TCabOnly cabOnly;
  const TNoFormats none;
  struct TCase {
    const char* What;
    const TFormatTable* Table;
    const char* Mask;
    std::vector<std::string> Names;
  };
  const std::vector<TCase> cases = {
      {"the given walk, through the reader's masks", &cabOnly, "*", {"made/up.txt", "other.txt"}},
      {"the given walk, a mask that passes one", &cabOnly, "other.*", {"other.txt"}},
      {"a table without the type lists nothing", &none, "*", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(List(c.Table, c.Mask), c.Names) << c.What;
  // The engine's own table reads the cabinet itself.
  const std::vector<std::string> installed = List(nullptr, "*");
  EXPECT_FALSE(installed.empty());
  EXPECT_NE(installed, (std::vector<std::string>{"made/up.txt", "other.txt"}));
}

TEST(ReadersTable, TheTesterFindsNoExtractorInATableWithoutTheType) {
  const TNoFormats none;
  TZipCheck check;
  check.SetFormatTable(none);
  check.TestCabinets = true;
  check.SetArchiveFile(kCabinet);
  // The type is detected although the table has no row for it, so the error expected below comes
  // from the missing extractor and not from an unknown file.
  ASSERT_EQ(check.ArcType(), atCab);
  std::vector<int> codes;
  int statuses = 0;
  check.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&,
                      int Code) { codes.push_back(Code); };
  check.OnStatus = [&](TObject*, const std::string&, bool) { ++statuses; };
  check.Activate();
  EXPECT_EQ(codes, std::vector<int>{ERR_UNSUPPORTED_OPERATION});
  EXPECT_EQ(statuses, 0);
}

// One reader given archive after archive names each as a reader of its own would: one of the
// kind before it is no less that kind.
TEST(ReadersTable, OneReaderNamesEachArchiveItIsGiven) {
  const std::string fixtures = std::string(QP_SOURCE_DIR) + "/tests/fixtures/";
  // Archives of one kind follow each other, and LHA comes back after cabinets and zips, so a type
  // left over from the file before would show.
  const std::vector<std::string> files = {fixtures + "lha/amiga_lh1.lzh",
                                          fixtures + "lha/jlha_lh5_level0.lzh",
                                          kCabinet,
                                          fixtures + "cab/test_read_format_cab_2.cab",
                                          fixtures + "lha/amiga_lh1.lzh",
                                          fixtures + "samples/zip/test_read_format_zip.zip",
                                          fixtures + "samples/zip/test_read_format_zip.zip",
                                          fixtures + "lha/jlha_lh5_level0.lzh"};
  TArcDir reused;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    TArcDir fresh;
    fresh.SetArchiveFile(f);
    ASSERT_NE(fresh.ArcType(), atNA);
    ASSERT_NE(fresh.ArcType(), atUnknown);
    reused.SetArchiveFile(f);
    EXPECT_EQ(reused.ArcType(), fresh.ArcType());
  }
}

}  // namespace
