// The cabinet writer: stored, MSZIP and LZX cabinets that every peer takes (cabextract -t,
// gcab, 7zz, lsar/unar) with data made to reach the corners of the LZX coder; the
// properties' limits and type values; Quantum refused before anything is written; a run
// replaces a cabinet only when it succeeds; files left out by OnBegin; moved sources;
// temporary files only in the private temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "cab_util.h"
#include "platform/tempfiles.h"

namespace {

namespace fs = std::filesystem;
using cabt::Events;
using cabt::Tree;

Tree PeerTree(const std::vector<std::string>& Argv, const std::string& Dir) {
  fs::create_directories(Dir);
  std::string out;
  EXPECT_EQ(qp::test::RunProgram(Argv, &out), 0) << Argv[0] << ": " << out.substr(0, 400);
  return cabt::ReadTree(Dir);
}

// Every peer reads Archive as Source: tests pass and extractions give Source back.
void PeersAgree(const std::string& Archive, const Tree& Source, const std::string& Work) {
  std::string out;
  if (cabt::HaveTool(cabt::kCabextract)) {
    EXPECT_EQ(qp::test::RunProgram({cabt::kCabextract, "-t", "--", Archive}, &out), 0) << out.substr(0, 400);
  }
  if (cabt::HaveTool(cabt::k7zz)) {
    EXPECT_EQ(qp::test::RunProgram({cabt::k7zz, "t", "-bd", "--", Archive}, &out), 0) << out.substr(0, 400);
    EXPECT_EQ(cabt::Describe(PeerTree({cabt::k7zz, "x", "-y", "-bd", "-o" + Work + "/7", "--", Archive}, Work + "/7")),
              cabt::Describe(Source));
  }
  if (cabt::HaveTool(cabt::kGcab)) {
    EXPECT_EQ(cabt::Describe(PeerTree({cabt::kGcab, "-x", "-C", Work + "/g", "--", Archive}, Work + "/g")),
              cabt::Describe(Source));
  }
  if (cabt::HaveTool(cabt::kLsar)) {
    EXPECT_EQ(qp::test::RunProgram({cabt::kLsar, "-t", "--", Archive}, &out), 0) << out.substr(0, 400);
    EXPECT_EQ(out.find("failed, ") != std::string::npos && out.find(" 0 failed") == std::string::npos, false) << out;
  }
  if (cabt::HaveTool(cabt::kUnar)) {
    EXPECT_EQ(cabt::Describe(PeerTree({cabt::kUnar, "-q", "-D", "-o", Work + "/u", "--", Archive}, Work + "/u")),
              cabt::Describe(Source));
  }
  const Events ours = cabt::RunReader(Archive, Work + "/q");
  EXPECT_TRUE(ours.Errors.empty());
  EXPECT_EQ(ours.Failed(), 0);
  EXPECT_EQ(cabt::Describe(cabt::ReadTree(Work + "/q")), cabt::Describe(Source));
}

std::string Text(std::size_t Size, unsigned Seed) {
  static const char* words[] = {"cabinet ", "folder ", "frame ", "window ", "offset ", "length\n", "tree ", "block "};
  std::mt19937 g(Seed);
  std::string s;
  while (s.size() < Size) s += words[g() % 8];
  s.resize(Size);
  return s;
}

std::string Noise(std::size_t Size, unsigned Seed) {
  const auto v = qp::test::RandomBytes(Size, Seed);
  return std::string(v.begin(), v.end());
}

// Data for the corners of the LZX coder: long runs (the longest match and repeated offset
// 0), a period of 257 (matches of the longest length), records that repeat at multiples of
// 16 (aligned-offset blocks), three sources taken in turn (repeated offsets 1 and 2),
// matches almost a window back, noise (literal-only blocks), and a last frame of one byte.
Tree CornerData(int WindowBits) {
  Tree t;
  t["run.bin"] = std::string(70000, 'z');
  std::string period;
  for (int i = 0; i < 257; ++i) period += static_cast<char>(i * 7);
  std::string p257;
  while (p257.size() < 50000) p257 += period;
  t["period.bin"] = p257;
  std::string records;
  std::mt19937 g(3);
  for (int i = 0; i < 6000; ++i) {
    char rec[16] = {};
    const uint32_t key = g() % 64, value = g() % 8;
    std::memcpy(rec, &key, 4);
    std::memcpy(rec + 8, &value, 4);
    records.append(rec, 16);
  }
  t["records.bin"] = records;
  const std::string a = Text(3000, 1), b = Text(3000, 2), c = Text(3000, 3);
  std::string turns;
  for (int i = 0; i < 40; ++i) turns += a.substr(i * 50, 60) + b.substr(i * 40, 60) + c.substr(i * 30, 60);
  t["turns.txt"] = turns;
  const std::size_t window = std::size_t{1} << WindowBits;
  const std::string far = Noise(window - 64, 9);
  t["far.bin"] = far + far.substr(0, 4000);
  t["noise.bin"] = Noise(100000, 4);
  t["frame_and_one.txt"] = Text(32769, 5);
  t["empty"] = "";
  return t;
}

void WriteTree(const std::string& Root, const Tree& T) {
  for (const auto& [name, data] : T) qp::test::WriteFileMakingFolders(Root + "/" + name, data);
}

TEST(CabWrite, PeersReadOurCabinets) {
  qp::test::TempDir t;
  Tree src = {{"text.txt", Text(200000, 7)},
              {"sub/noise.bin", Noise(40000, 8)},
              {"sub/deeper/empty", ""},
              {"sub/exactly_one_frame.bin", Text(32768, 9)},
              {"gr\xC3\xBC\xC3\x9F" "e.txt", "non-ASCII name"}};
  WriteTree(t.Sub("src"), src);
  struct Case {
    const char* Name;
    TCompressMethod Method;
    int Window;
  };
  for (const Case& c : {Case{"store", cmStore, 21}, Case{"mszip", cmMsZip, 21}, Case{"lzx21", cmLzx, 21},
                        Case{"lzx15", cmLzx, 15}}) {
    SCOPED_TRACE(c.Name);
    const std::string archive = t.Sub(std::string(c.Name) + ".cab");
    const Events e = cabt::RunWriter(archive, t.Sub("src"), c.Method, [&](TMakeCab& w) { w.SetLzxLevel(c.Window); });
    EXPECT_EQ(e.Done, static_cast<int>(src.size()));
    EXPECT_TRUE(e.Errors.empty());
    EXPECT_EQ(e.Failed(), 0);
    PeersAgree(archive, src, t.Sub(std::string(c.Name) + ".peers"));
    // Folders are separated by "\" inside the cabinet; the listing shows "/".
    const std::string bytes = qp::test::ReadFile(archive);
    EXPECT_NE(bytes.find("sub\\deeper\\empty"), std::string::npos);
    const auto listed = cabt::RunLister(archive);
    ASSERT_EQ(listed.size(), src.size());
    std::set<std::string> names;
    for (const auto& l : listed) names.insert(l.Name);
    EXPECT_TRUE(names.count("sub/deeper/empty"));
  }
}

TEST(CabWrite, LzxCornersDecodeEverywhere) {
  for (const int window : {15, 21}) {
    SCOPED_TRACE(window);
    qp::test::TempDir t;
    const Tree data = CornerData(window);
    WriteTree(t.Sub("src"), data);
    const std::string archive = t.Sub("corners.cab");
    const Events e = cabt::RunWriter(archive, t.Sub("src"), cmLzx, [&](TMakeCab& w) { w.SetLzxLevel(window); });
    EXPECT_EQ(e.Done, static_cast<int>(data.size()));
    EXPECT_TRUE(e.Errors.empty());
    PeersAgree(archive, data, t.Sub("peers"));
    // Compressed where the data allows: the noise stays as large as it is, the rest shrinks.
    std::size_t total = 0;
    for (const auto& f : data) total += f.second.size();
    const std::size_t noise = data.at("noise.bin").size() + data.at("far.bin").size() - 4000;
    EXPECT_LT(fs::file_size(archive), noise + (total - noise) / 4);
  }
}

TEST(CabWrite, PropertiesAndTypeValues) {
  TMakeCab w;
  EXPECT_EQ(w.ArcType(), atCab);
  EXPECT_EQ(w.CompressMethod(), cmMsZip);
  EXPECT_EQ(w.DefaultExt(), ".cab");
  w.SetArcType(atZip);
  EXPECT_EQ(w.ArcType(), atCab);
  struct Clamp {
    void (TMakeCab::*Set)(int);
    int (TMakeCab::*Get)() const;
    int Given, Stored;
  };
  for (const Clamp& c : {Clamp{&TMakeCab::SetLzxLevel, &TMakeCab::LzxLevel, 30, 21},
                         Clamp{&TMakeCab::SetLzxLevel, &TMakeCab::LzxLevel, 3, 15},
                         Clamp{&TMakeCab::SetQuantumLevel, &TMakeCab::QuantumLevel, 0, 1},
                         Clamp{&TMakeCab::SetQuantumLevel, &TMakeCab::QuantumLevel, 9, 7},
                         Clamp{&TMakeCab::SetQuantumMemory, &TMakeCab::QuantumMemory, 5, 10},
                         Clamp{&TMakeCab::SetQuantumMemory, &TMakeCab::QuantumMemory, 40, 21}}) {
    (w.*c.Set)(c.Given);
    EXPECT_EQ((w.*c.Get)(), c.Stored) << c.Given;
  }
  TMakeCab d;
  struct TypeCase {
    TCompressMethod Method;
    uint16_t Value;
    int Number;
    const char* Name;
  };
  for (const TypeCase& c : {TypeCase{cmStore, 0, 0, "Stored"}, TypeCase{cmMsZip, 1, 1, "MsZIP"},
                            TypeCase{cmLzx, 0x1503, 2, "Lzx"}, TypeCase{cmQuantum, 0x1571, 1, "Quantum"}}) {
    d.SetCompressMethod(c.Method);
    EXPECT_EQ(d.CompressionTypeValue(), c.Value) << c.Name;
    EXPECT_EQ(d.MethodNumber(), c.Number) << c.Name;
    EXPECT_EQ(d.MethodName(), c.Name);
  }
  d.SetCompressMethod(cmDeflate);  // not one of the cabinet's methods: kept
  EXPECT_EQ(d.CompressMethod(), cmQuantum);
  EXPECT_EQ(TcompFromTypeLevelMemory(1, 7, 21), 0x1571);
  EXPECT_EQ(TcompFromLzxWindow(16), 0x1003);
}

TEST(CabWrite, QuantumIsRefusedBeforeWriting) {
  qp::test::TempDir t;
  WriteTree(t.Sub("src"), {{"a.txt", "alpha"}});
  Events e = cabt::RunWriter(t.Sub("new.cab"), t.Sub("src"), cmQuantum);
  EXPECT_EQ(e.Done, 0);
  EXPECT_TRUE(e.HasError(25326));
  EXPECT_FALSE(fs::exists(t.Sub("new.cab")));
  qp::test::WriteFile(t.Sub("old.cab"), std::string("kept as it was"));
  e = cabt::RunWriter(t.Sub("old.cab"), t.Sub("src"), cmQuantum);
  EXPECT_EQ(qp::test::ReadFile(t.Sub("old.cab")), "kept as it was");
}

TEST(CabWrite, RunReplacesCabinetOnlyWhenDone) {
  qp::test::TempDir t;
  WriteTree(t.Sub("one"), {{"first.txt", Text(50000, 1)}});
  WriteTree(t.Sub("two"), {{"second.txt", Text(90000, 2)}, {"third.txt", Text(90000, 3)}});
  const std::string archive = t.Sub("c.cab");
  ASSERT_EQ(cabt::RunWriter(archive, t.Sub("one"), cmMsZip).Done, 1);
  const std::string before = qp::test::ReadFile(archive);

  // A cancel in the middle: the cabinet stays as it was, no temporary is left anywhere.
  const auto tempsNow = [] {
    std::set<std::string> names;
    for (const auto& f : fs::directory_iterator(qp::platform::PrivateTempDir())) names.insert(f.path().string());
    return names;
  };
  const std::set<std::string> tempsBefore = tempsNow();
  bool sawTemporary = false;
  Events e = cabt::RunWriter(archive, t.Sub("two"), cmLzx, [&](TMakeCab& w) {
    w.OnProgress = [&](TObject*, uint8_t ByFile, uint8_t) {
      // The folder's blocks collect in the private temporary folder.
      for (const std::string& n : tempsNow())
        if (!tempsBefore.count(n) && fs::path(n).filename().string().rfind("cab", 0) == 0) sawTemporary = true;
      if (ByFile > 30) w.SetCancel(true);
    };
  });
  EXPECT_TRUE(sawTemporary);
  EXPECT_EQ(e.Done, 0);
  EXPECT_EQ(qp::test::ReadFile(archive), before);
  EXPECT_EQ(tempsNow(), tempsBefore);
  std::set<std::string> beside;
  for (const auto& f : fs::directory_iterator(t.Path())) beside.insert(f.path().filename().string());
  EXPECT_EQ(beside, (std::set<std::string>{"c.cab", "one", "two"}));

  // A finished run: the cabinet holds what this run added.
  e = cabt::RunWriter(archive, t.Sub("two"), cmLzx);
  EXPECT_EQ(e.Done, 2);
  const auto listed = cabt::RunLister(archive);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].Name, "second.txt");
  EXPECT_EQ(listed[0].Method, "Lzx");
  EXPECT_EQ(tempsNow(), tempsBefore);
}

TEST(CabWrite, BeginCanLeaveFilesOut) {
  qp::test::TempDir t;
  WriteTree(t.Sub("src"), {{"keep.txt", "keep"}, {"skip.txt", "skip"}});
  std::vector<std::string> begun;
  const Events e = cabt::RunWriter(t.Sub("c.cab"), t.Sub("src"), cmMsZip, [&](TMakeCab& w) {
    w.OnBegin = [&](TObject*, const std::string& Name, int, bool& Extract) {
      begun.push_back(Name);
      Extract = Name.find("skip") == std::string::npos;
    };
  });
  EXPECT_EQ(e.Done, 1);
  EXPECT_EQ(begun.size(), 2u);
  ASSERT_EQ(e.Ends.size(), 1u);
  EXPECT_EQ(e.Ends[0].first, t.Sub("src/keep.txt"));  // OnBegin and OnEnd name the source
  EXPECT_TRUE(e.Ends[0].second);
  const auto listed = cabt::RunLister(t.Sub("c.cab"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Name, "keep.txt");
}

TEST(CabWrite, SwitchesMoveListAndDelete) {
  qp::test::TempDir t;
  WriteTree(t.Sub("src"), {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  std::vector<std::string> deleted;
  Events e = cabt::RunWriter(t.Sub("c.cab"), t.Sub("src"), cmMsZip, [&](TMakeCab& w) {
    w.SetSwitch(swMove);
    w.DeleteFileProc = [&](const std::string& Path, TDeleteOptions) {
      deleted.push_back(Path);
      return true;
    };
  });
  EXPECT_EQ(e.Done, 2);
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{t.Sub("src/a.txt"), t.Sub("src/b.txt")}));

  int read = 0;
  e = cabt::RunWriter(t.Sub("c.cab"), t.Sub("src"), cmMsZip, [&](TMakeCab& w) {
    w.SetSwitch(swRead);
    w.OnRead = [&](TObject*, int64_t, int) { ++read; };
  });
  EXPECT_EQ(read, 2);
  e = cabt::RunWriter(t.Sub("c.cab"), t.Sub("src"), cmMsZip, [](TMakeCab& w) { w.SetSwitch(swDelete); });
  EXPECT_TRUE(e.HasError(25244));
  EXPECT_EQ(cabt::RunLister(t.Sub("c.cab")).size(), 2u);
}

}  // namespace

// The UTF-8 name bit goes with names that are UTF-8 and not plain ASCII; a name in a legacy
// code page (not UTF-8) goes without it, as its bytes, which cabextract then shows as they
// are (marked, it showed a replacement character).
TEST(CabWrite, TheUtf8BitOnlyForUtf8Names) {
  qp::test::TempDir t;
  const std::string latin1 = "caf\xE9.txt", utf8 = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  WriteTree(t.Sub("src"), {{"plain.txt", "a"}, {latin1, "b"}, {utf8, "c"}});
  const Events e = cabt::RunWriter(t.Sub("c.cab"), t.Sub("src"), cmMsZip);
  ASSERT_EQ(e.Done, 3);
  // The CFFILE records: attributes at 14, the name from 16 to its zero byte.
  const std::string cab = qp::test::ReadFile(t.Sub("c.cab"));
  const auto u16 = [&](std::size_t At) { return static_cast<uint8_t>(cab[At]) | static_cast<uint8_t>(cab[At + 1]) << 8; };
  std::size_t at = static_cast<std::size_t>(u16(16)) | static_cast<std::size_t>(u16(18)) << 16;
  std::map<std::string, bool> flagged;
  for (int i = 0; i < u16(28); ++i) {
    const std::size_t nameEnd = cab.find('\0', at + 16);
    ASSERT_NE(nameEnd, std::string::npos);
    flagged[cab.substr(at + 16, nameEnd - at - 16)] = (u16(at + 14) & 0x80) != 0;
    at = nameEnd + 1;
  }
  EXPECT_EQ(flagged, (std::map<std::string, bool>{{"plain.txt", false}, {latin1, false}, {utf8, true}}));
  if (cabt::HaveTool(cabt::kCabextract)) {
    std::string out;
    EXPECT_EQ(qp::test::RunProgram({cabt::kCabextract, "-l", "--", t.Sub("c.cab")}, &out), 0);
    EXPECT_NE(out.find(latin1), std::string::npos) << out;
    EXPECT_NE(out.find(utf8), std::string::npos) << out;
  }
}
