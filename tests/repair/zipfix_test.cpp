// The salvage engine against archives made by zip, by our writer and by Python's streaming
// writer, damaged in the ways archives get damaged, and against hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>

#include "crypto/core/qpprim.h"
#include "engine/formats/zip/Zip.h"
#include "engine/records/ZipRecords.h"
#include "filetools/ToolErrors.h"
#include "filetools/ZipFix.h"
#include "tests/support/TestSupport.h"

using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;
using qp::tools::TZipFix;

namespace {

using TEvents = std::vector<std::pair<std::string, bool>>;

bool Have(const char* Path) { return ::access(Path, X_OK) == 0; }

struct TEntry {
  std::string Name;
  size_t Offset = 0;
};

// The entries of an intact archive by its central directory, and where that directory starts.
std::vector<TEntry> CentralEntries(const std::string& Zip, size_t& DirectoryStart) {
  const size_t end = Zip.rfind(std::string("PK\x05\x06", 4));
  const auto* b = reinterpret_cast<const uint8_t*>(Zip.data());
  DirectoryStart = GetU32(b + end + 16);
  std::vector<TEntry> v;
  for (size_t p = DirectoryStart; p + 46 <= end && GetU32(b + p) == SigCentral;) {
    const size_t n = GetU16(b + p + 28), e = GetU16(b + p + 30), c = GetU16(b + p + 32);
    v.push_back({Zip.substr(p + 46, n), GetU32(b + p + 42)});
    p += 46 + n + e + c;
  }
  return v;
}

// Runs the engine over bytes in memory; collects the events.
std::string Fix(const std::string& Input, TEvents* Events = nullptr) {
  TZipFix fix;
  fix.OnFileFound = [&](TObject* Sender, const std::string& Name, bool Ok) {
    EXPECT_EQ(Sender, &fix);
    if (Events) Events->emplace_back(Name, Ok);
  };
  const std::vector<uint8_t> in(Input.begin(), Input.end());
  std::ostringstream out;
  fix.FixStream(&in, &out);
  return out.str();
}

// Both peers accept the archive.
void ExpectPeersAccept(const std::string& Zip) {
  std::string out;
  if (Have("/usr/bin/unzip")) {
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-t", "-q", Zip}, &out), 0) << out;
  }
  if (Have("/usr/bin/7zz")) {
    EXPECT_EQ(RunProgram({"/usr/bin/7zz", "t", "-bd", Zip}, &out), 0) << out;
  }
}

std::string UnzipBytes(const std::string& Zip, const std::string& Name) {
  std::string out;
  qp::test::RunOptions how;
  how.CaptureStderr = false;
  RunProgram({"/usr/bin/unzip", "-p", Zip, Name}, &out, how);
  return out;
}

class ZipFixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
    std::string text;
    for (int i = 0; i < 50; ++i) text += "hello world\n";
    files = {{"a.txt", text}, {"c.txt", "hi\n"}, {"b.bin", std::string(3000, '\0')}};
    const auto noise = qp::test::RandomBytes(3000);
    files[2].second.assign(noise.begin(), noise.end());
    std::filesystem::create_directories(dir.Sub("src"));
    for (const auto& [name, bytes] : files) WriteFile(dir.Sub("src/" + name), bytes);
  }
  std::string MakeWithZip(bool Streamed) {
    const std::string zip = dir.Sub(Streamed ? "streamed.zip" : "zip.zip");
    qp::test::RunOptions how;
    how.Cwd = dir.Sub("src");
    how.CaptureStderr = false;
    std::string out;
    if (Streamed) {
      // Written to a pipe, zip gives every entry a data descriptor (bit 3).
      EXPECT_EQ(RunProgram({"/usr/bin/zip", "-q", "-X", "-", "a.txt", "c.txt", "b.bin"}, &out, how), 0);
      WriteFile(zip, out);
    } else {
      EXPECT_EQ(RunProgram({"/usr/bin/zip", "-q", "-X", zip, "a.txt", "c.txt", "b.bin"}, &out, how), 0);
    }
    return zip;
  }
  std::string MakeWithOurs() {
    const std::string zip = dir.Sub("ours.zip");
    TZip z;
    z.SetTempDir(dir.Path());
    z.SetArchiveFile(zip);
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(dir.Sub("src/" + f.first));
    z.SetFileSpec(names);
    EXPECT_EQ(z.Compress(), 3);
    return zip;
  }
  std::string Content(const std::string& Name) const {
    for (const auto& f : files)
      if (Name.size() >= f.first.size() && Name.compare(Name.size() - f.first.size(), f.first.size(), f.first) == 0)
        return f.second;
    return "?";
  }
  // Repairs Damaged through the file route; checks the peers and the kept entries' bytes.
  std::string RepairAndCheck(const std::string& Damaged, const TEvents& Want) {
    const std::string in = dir.Sub("damaged.zip"), out = dir.Sub("damaged_QPFixed.zip");
    WriteFile(in, Damaged);
    TEvents got;
    TZipFix fix;
    fix.OnFileFound = [&](TObject*, const std::string& Name, bool Ok) { got.emplace_back(Name, Ok); };
    fix.FixFile(in, out);
    EXPECT_EQ(got, Want);
    EXPECT_EQ(ReadFile(in), Damaged);  // the source is never written
    ExpectPeersAccept(out);
    for (const auto& [name, ok] : Want)
      if (ok) {
        EXPECT_EQ(UnzipBytes(out, name), Content(name)) << name;
      }
    return ReadFile(out);
  }

  TempDir dir{"qp-zipfix"};
  std::vector<std::pair<std::string, std::string>> files;
};

// Each maker's archive, damaged four ways: whatever lies before the damage comes back byte
// for byte, and every header met is reported in file order.
TEST_F(ZipFixFiles, DamagedArchivesOfEachMakerAreRebuilt) {
  for (const char* maker : {"zip", "ours"}) {
    const std::string intact = ReadFile(std::string(maker) == "zip" ? MakeWithZip(false) : MakeWithOurs());
    size_t directory = 0;
    const std::vector<TEntry> entries = CentralEntries(intact, directory);
    ASSERT_EQ(entries.size(), 3u) << maker;
    TEvents all;
    for (const auto& e : entries) all.emplace_back(e.Name, true);
    std::string garbage(200, 'G');
    garbage += std::string("PK\x03\x04", 4) + std::string(40, '\0');  // a header with no name
    const struct {
      const char* Damage;
      std::string Bytes;
      TEvents Want;
      size_t KeptUpTo;  // the intact archive's bytes that the output starts with
    } cases[] = {
        {"central directory cut off", intact.substr(0, directory), all, directory},
        {"end record missing", intact.substr(0, intact.size() - 22), all, directory},
        {"garbage in the middle", intact.substr(0, entries[1].Offset) + garbage + intact.substr(entries[1].Offset),
         {all[0], {"", false}, all[1], all[2]}, directory},
        {"last entry truncated", intact.substr(0, entries[2].Offset + 100), {all[0], all[1], {entries[2].Name, false}},
         entries[2].Offset},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(maker) + ": " + c.Damage);
      const std::string out = RepairAndCheck(c.Bytes, c.Want);
      EXPECT_EQ(out.substr(0, c.KeptUpTo), intact.substr(0, c.KeptUpTo));
    }
  }
}

// An input beyond the size that is copied into memory is mapped instead: a zip followed by a
// hole of over 1 GiB (sparse, so it costs no disk) comes back with its entries.
TEST_F(ZipFixFiles, InputBeyondTheCopyLimitIsMapped) {
  const std::string intact = ReadFile(MakeWithZip(false));
  size_t directory = 0;
  const std::vector<TEntry> entries = CentralEntries(intact, directory);
  ASSERT_EQ(entries.size(), 3u);
  const std::string in = dir.Sub("huge.zip"), out = dir.Sub("huge_QPFixed.zip");
  WriteFile(in, intact.substr(0, directory));
  std::error_code ec;
  std::filesystem::resize_file(in, (uint64_t{1} << 30) + 4096, ec);
  if (ec) GTEST_SKIP() << "cannot make a sparse file of 1 GiB here: " << ec.message();
  TEvents got;
  TZipFix fix;
  fix.OnFileFound = [&](TObject*, const std::string& Name, bool Ok) { got.emplace_back(Name, Ok); };
  fix.FixFile(in, out);
  ASSERT_EQ(got.size(), 3u);
  for (const auto& [name, ok] : got) EXPECT_TRUE(ok) << name;
  ExpectPeersAccept(out);
  EXPECT_EQ(ReadFile(out).substr(0, directory), intact.substr(0, directory));
}

// Entries with data descriptors (zip writing to a pipe; incompressible data that deflate made
// larger is kept) and Zip64 ones (Python streaming with Zip64 forced, 24-byte descriptors):
// the central directory takes CRC and sizes from the descriptor, which stays after the data.
TEST_F(ZipFixFiles, DescriptorAndZip64EntriesAreRebuilt) {
  {
    SCOPED_TRACE("zip to a pipe");
    const std::string intact = ReadFile(MakeWithZip(true));
    ASSERT_EQ(intact[6] & 8, 8);
    size_t directory = 0;
    const auto entries = CentralEntries(intact, directory);
    const std::string out =
        RepairAndCheck(intact.substr(0, directory), {{"a.txt", true}, {"c.txt", true}, {"b.bin", true}});
    EXPECT_EQ(out.substr(0, directory), intact.substr(0, directory));
  }
  if (!Have("/usr/bin/python3")) return;
  SCOPED_TRACE("Python streaming with Zip64");
  const char* script =
      "import sys, zipfile\n"
      "class Pipe:\n"
      "  def __init__(s): s.o = sys.stdout.buffer\n"
      "  def write(s, b): return s.o.write(b)\n"
      "  def flush(s): s.o.flush()\n"
      "z = zipfile.ZipFile(Pipe(), 'w', zipfile.ZIP_DEFLATED)\n"
      "for n in ('a.txt', 'c.txt', 'b.bin'):\n"
      "  with z.open(n, 'w', force_zip64=True) as w: w.write(open(n, 'rb').read())\n"
      "z.close()\n";
  qp::test::RunOptions how;
  how.Cwd = dir.Sub("src");
  how.CaptureStderr = false;
  std::string intact;
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", script}, &intact, how), 0);
  ASSERT_EQ(intact[6] & 8, 8);
  ASSERT_EQ(intact.substr(35, 2), std::string("\x01\x00", 2));  // the Zip64 block after "a.txt"
  size_t directory = intact.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(directory, std::string::npos);
  const std::string out =
      RepairAndCheck(intact.substr(0, directory), {{"a.txt", true}, {"c.txt", true}, {"b.bin", true}});
  EXPECT_EQ(out.substr(0, directory), intact.substr(0, directory));
}

// Entries enciphered with AES keep their AES block in the rebuilt directory: without it no
// reader knows the cipher and the real method, and every entry would fail as a wrong password.
TEST_F(ZipFixFiles, AesEntriesKeepTheirCipherInTheDirectory) {
  if (!Have("/usr/bin/7zz")) GTEST_SKIP() << "7zz is needed";
  const std::string zip = dir.Sub("aes.zip"), cut = dir.Sub("aes_cut.zip"), out = dir.Sub("aes_QPFixed.zip");
  qp::test::RunOptions how;
  how.Cwd = dir.Sub("src");
  std::string said;
  ASSERT_EQ(RunProgram({"/usr/bin/7zz", "a", "-tzip", "-mem=AES256", "-psecret", "-bd", zip, "a.txt", "c.txt", "b.bin"},
                       &said, how),
            0)
      << said;
  const std::string intact = ReadFile(zip);
  WriteFile(cut, intact.substr(0, intact.find(std::string("PK\x01\x02", 4))));
  TEvents got;
  TZipFix fix;
  fix.OnFileFound = [&](TObject*, const std::string& Name, bool Ok) { got.emplace_back(Name, Ok); };
  fix.FixFile(cut, out);
  EXPECT_EQ(got.size(), 3u);
  for (const auto& [name, ok] : got) EXPECT_TRUE(ok) << name;
  EXPECT_EQ(RunProgram({"/usr/bin/7zz", "t", "-bd", "-psecret", out}, &said), 0) << said;
  for (const auto& [name, bytes] : files) {
    std::string data;
    qp::test::RunOptions quiet;
    quiet.CaptureStderr = false;
    RunProgram({"/usr/bin/7zz", "e", "-so", "-bd", "-psecret", out, name}, &data, quiet);
    EXPECT_TRUE(data == bytes) << name;
  }
}

// ---- headers made by hand -------------------------------------------------------------

std::string U16(unsigned v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string U64(uint64_t v) { return U32(uint32_t(v)) + U32(uint32_t(v >> 32)); }

struct THeader {
  std::string Name = "file.txt";
  unsigned Flags = 0, Method = 0;
  uint32_t Crc = 0, Packed = 0, Size = 0;
  std::string Extra;
  std::string Data;
  std::string Bytes() const {
    return std::string("PK\x03\x04", 4) + U16(20) + U16(Flags) + U16(Method) + U16(0) + U16(0x21) + U32(Crc) +
           U32(Packed) + U32(Size) + U16(unsigned(Name.size())) + U16(unsigned(Extra.size())) + Name + Extra + Data;
  }
};

THeader Stored(const std::string& Name, const std::string& Data) {
  THeader h;
  h.Name = Name;
  h.Data = Data;
  h.Packed = h.Size = uint32_t(Data.size());
  return h;
}

std::string Descriptor(uint32_t Packed, uint32_t Size) {
  return std::string("PK\x07\x08", 4) + U32(0) + U32(Packed) + U32(Size);
}

// Damaged and hostile headers: nothing crashes or loops, each header is reported once (the
// name empty where it could not be read), and only sound entries are kept.
TEST(ZipFix, HostileHeadersAreReportedAndRefused) {
  THeader name81 = Stored(std::string(81, 'n'), "abc");
  THeader control = Stored("a\x01" "b", "abc");
  THeader enciphered = Stored("enc.txt", std::string(15, 'x'));
  enciphered.Flags = 1;
  enciphered.Size = 3;  // stored data with its 12-byte encryption header
  THeader emptyDeflated = Stored("empty.txt", std::string("\x03\x00", 2));
  emptyDeflated.Method = 8;
  emptyDeflated.Size = 0;
  THeader huge = Stored("huge.bin", "abc");
  huge.Packed = 0xFFFFFFF0u;
  huge.Size = 0xFFFFFFF0u;
  THeader back = Stored("back.bin", "abc");  // a size that would lead the search backwards
  back.Packed = back.Size = 0xFFFFFFFDu;
  THeader marked = Stored("marked.bin", "abc");
  marked.Packed = marked.Size = 0xFFFFFFFFu;
  THeader wide = marked;
  wide.Name = "wide.bin";
  wide.Extra = U16(1) + U16(16) + U64(uint64_t(1) << 62) + U64(uint64_t(1) << 62);
  THeader noDescriptor = Stored("nodesc.bin", "abc");
  noDescriptor.Flags = 8;
  THeader wrongDescriptor = noDescriptor;
  wrongDescriptor.Name = "wrongdesc.bin";
  wrongDescriptor.Data += Descriptor(7, 7);
  THeader goodDescriptor = noDescriptor;
  goodDescriptor.Name = "desc.bin";
  goodDescriptor.Packed = goodDescriptor.Size = 0;
  goodDescriptor.Data += Descriptor(3, 3);
  const THeader inner = Stored("inner.txt", "zz");
  const THeader outer = Stored("outer.bin", "<" + inner.Bytes() + ">");
  THeader cut = Stored("cut.txt", "abc");
  const std::string cutName = cut.Bytes().substr(0, 34);  // the name runs past the end

  const struct {
    const char* What;
    std::string Input;
    TEvents Want;
  } cases[] = {
      {"fewer than four bytes", "PK\x03", {}},
      {"name of 81 bytes", name81.Bytes(), {{"", false}}},
      {"name with a control byte", control.Bytes(), {{"", false}}},
      {"name past the end", cutName, {{"", false}}},
      {"stored and enciphered", enciphered.Bytes(), {{"enc.txt", false}}},
      {"empty file deflated", emptyDeflated.Bytes(), {{"empty.txt", true}}},
      {"sizes past the end", huge.Bytes(), {{"huge.bin", false}}},
      {"size leading backwards", back.Bytes() + back.Bytes(), {{"back.bin", false}, {"back.bin", false}}},
      {"Zip64 marker without its block", marked.Bytes(), {{"marked.bin", false}}},
      {"Zip64 sizes past the end", wide.Bytes(), {{"wide.bin", false}}},
      {"bit 3 without a descriptor", noDescriptor.Bytes(), {{"nodesc.bin", false}}},
      {"descriptor at the wrong distance", wrongDescriptor.Bytes(), {{"wrongdesc.bin", false}}},
      {"descriptor", goodDescriptor.Bytes(), {{"desc.bin", true}}},
      {"header inside kept data", outer.Bytes(), {{"outer.bin", true}}},
      {"header inside refused data", noDescriptor.Bytes().substr(0, 40) + inner.Bytes(),
       {{"nodesc.bin", false}, {"inner.txt", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TEvents got;
    const std::string out = Fix(c.Input, &got);
    EXPECT_EQ(got, c.Want);
    const bool kept = std::any_of(c.Want.begin(), c.Want.end(), [](const auto& e) { return e.second; });
    EXPECT_EQ(out.empty(), !kept);
    if (kept) {
      EXPECT_EQ(out.compare(out.size() - 22, 4, "PK\x05\x06"), 0);
    }
  }
}

// Many headers that all ask for a missing descriptor are refused one by one (the file is
// searched for descriptors once, not once per header).
TEST(ZipFix, ManyHeadersWithoutDescriptorsAreAllRefused) {
  THeader h = Stored("d.bin", "");
  h.Flags = 8;
  std::string input;
  for (int i = 0; i < 20000; ++i) input += h.Bytes();
  TEvents got;
  EXPECT_TRUE(Fix(input, &got).empty());
  EXPECT_EQ(got.size(), 20000u);
}

// The directory and end record: in file order, made-by 0, no extra fields or comments, the
// local offsets in the output; more entries than 16 bits count get the Zip64 end records.
TEST(ZipFix, DirectoryAndEndRecords) {
  const THeader a = Stored("a.txt", "first"), b = Stored("b.txt", "second");
  const std::string out = Fix("junk" + a.Bytes() + "junk" + b.Bytes());
  ASSERT_EQ(out.substr(0, a.Bytes().size() + b.Bytes().size()), a.Bytes() + b.Bytes());
  const auto* p = reinterpret_cast<const uint8_t*>(out.data());
  size_t directory = 0;
  const std::vector<TEntry> entries = CentralEntries(out, directory);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "a.txt");
  EXPECT_EQ(entries[1].Offset, a.Bytes().size());
  EXPECT_EQ(GetU16(p + directory + 4), 0);   // made by
  EXPECT_EQ(GetU16(p + directory + 30), 0);  // extra
  EXPECT_EQ(GetU16(p + out.size() - 12), 2);

  std::string many;
  for (int i = 0; i < 65536; ++i) many += Stored("n" + std::to_string(100000 + i), "x").Bytes();
  const std::string big = Fix(many);
  const auto* q = reinterpret_cast<const uint8_t*>(big.data()) + big.size() - 22 - 20 - 56;
  ASSERT_EQ(GetU32(q), SigZip64End);
  EXPECT_EQ(GetU64(q + 32), 65536u);
  EXPECT_EQ(GetU32(q + 56), SigZip64Locator);
  EXPECT_EQ(GetU16(q + 76 + 10), 0xFFFF);
  if (Have("/usr/bin/python3")) {
    TempDir dir("qp-zipfix");
    WriteFile(dir.Sub("many.zip"), big);
    std::string count;
    RunProgram({"/usr/bin/python3", "-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))",
                dir.Sub("many.zip")},
               &count);
    EXPECT_EQ(count, "65536\n");
  }
}

// A salvaged entry is named as the reader names it from its local header alone: UTF-8 bytes
// as UTF-8, other bytes as CP437, a Unicode path block before both; the rebuilt directory
// (made by 0, which alone would make every flagless name CP437) says the same.
TEST(ZipFix, NamesReadAsFromTheirLocalHeaders) {
  std::string latinPath = U16(0x7075) + U16(5 + 9) + std::string(1, '\x01');
  latinPath += U32(qp::prim::Crc32Update(0, "lat\xE9.txt", 8)) + "lat\xC3\xA9.txt";
  THeader withPath = Stored("lat\xE9.txt", "p");
  withPath.Extra = latinPath;
  THeader flagged = Stored("flag\xC3\xA9.txt", "f");
  flagged.Flags = 0x0800;
  const std::pair<const char*, THeader> cases[] = {
      {"ascii", Stored("plain.txt", "a")},
      {"utf-8 without the flag", Stored("caf\xC3\xA9.txt", "u")},
      {"utf-8 with the flag", flagged},
      {"latin-1", Stored("lat\xE9.txt", "l")},
      {"latin-1 with a unicode path", withPath},
  };
  for (const auto& [what, h] : cases) {
    SCOPED_TRACE(what);
    TZipExtraState localExtra;
    ParseExtraField(reinterpret_cast<const uint8_t*>(h.Extra.data()), h.Extra.size(), 0, {}, h.Name, localExtra);
    const std::string fromLocal = ZipEntryName(atZip, nullptr, uint16_t(h.Flags), h.Name, localExtra);
    const std::string out = Fix(h.Bytes());
    size_t directory = 0;
    ASSERT_EQ(CentralEntries(out, directory).size(), 1u);
    CentralFileHeader c;
    c.Load(reinterpret_cast<const uint8_t*>(out.data()) + directory);
    const std::string raw = out.substr(directory + 46, c.NameLength);
    TZipExtraState centralExtra;
    ParseExtraField(reinterpret_cast<const uint8_t*>(out.data()) + directory + 46 + c.NameLength, c.ExtraLength, 1,
                    {}, raw, centralExtra);
    EXPECT_EQ(ZipEntryName(atZip, &c.VersionMadeBy, c.Flags, raw, centralExtra), fromLocal);
  }
}

// A file where nothing can be kept is no repair: the run fails and writes nothing, whether
// no header was found at all or every one found was refused.
TEST(ZipFix, NothingKeptIsAFailureThatWritesNothing) {
  const std::pair<const char*, std::string> cases[] = {
      {"no header", std::string(300, 'z')},
      {"only refused headers", Stored(std::string(81, 'n'), "abc").Bytes() + Stored("a\x01", "abc").Bytes()},
  };
  TempDir dir("qp-zipfix");
  const std::string src = dir.Sub("x.zip"), dst = dir.Sub("x_QPFixed.zip");
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteFile(src, bytes);
    for (const bool older : {false, true}) {
      if (older) WriteFile(dst, "an older repair");
      TZipFix fix;
      try {
        fix.FixFile(src, dst);
        ADD_FAILURE() << "no exception";
      } catch (const qp::tools::EToolError& e) {
        EXPECT_EQ(std::string(e.what()), src + ": Header not found. File may be corrupt");
      }
      if (older)
        EXPECT_EQ(ReadFile(dst), "an older repair");
      else
        EXPECT_FALSE(qp::test::Exists(dst));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), older ? 2 : 1);
    }
    std::filesystem::remove(dst);
  }
}

// An archive written by Python that lost its directory: the events name each entry as readers
// do from its local header (the UTF-8 flag, a CP437 name, a Unicode path block), and the
// rebuilt archive reads back under the same names.
TEST(ZipFix, CutArchiveNamesAsReadersSpellThem) {
  if (!Have("/usr/bin/python3")) GTEST_SKIP() << "python3 is needed";
  TempDir dir("qp-zipfix");
  const std::string made = dir.Sub("made.zip");
  const char* script = R"(
import struct, sys, zipfile, zlib
def path_block(raw, name):
    data = b'\x01' + struct.pack('<I', zlib.crc32(raw)) + name.encode()
    return struct.pack('<HH', 0x7075, len(data)) + data
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('caf\u00e9.txt', 'flagged')
    z.writestr('\u65e5\u672c.txt', 'flagged too')
    z.writestr('gr__e.txt', 'cp437')
    i = zipfile.ZipInfo('plain.txt')
    i.extra = path_block(b'plain.txt', '\u00e9t\u00e9.txt')
    z.writestr(i, 'unicode path')
data = open(sys.argv[1], 'rb').read().replace(b'gr__e.txt', b'gr\x81\xe1e.txt')
open(sys.argv[1], 'wb').write(data)
)";
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", script, made}), 0);
  const std::string whole = ReadFile(made);
  const std::string cut = dir.Sub("cut.zip"), fixed = dir.Sub("cut_QPFixed.zip");
  WriteFile(cut, whole.substr(0, whole.find(std::string("PK\x01\x02", 4))));
  TEvents got;
  TZipFix fix;
  fix.OnFileFound = [&](TObject*, const std::string& Name, bool Ok) { got.emplace_back(Name, Ok); };
  fix.FixFile(cut, fixed);
  const TEvents want{{"caf\xC3\xA9.txt", true},
                     {"\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
                     {"gr\xC3\xBC\xC3\x9F" "e.txt", true},
                     {"\xC3\xA9t\xC3\xA9.txt", true}};
  EXPECT_EQ(got, want);
  std::string listed;
  RunProgram({"/usr/bin/python3", "-c",
              "import sys, zipfile; sys.stdout.buffer.write('|'.join(zipfile.ZipFile(sys.argv[1]).namelist()).encode())",
              fixed},
             &listed);
  // Python reads the flagged and the CP437 names as we do; it has no use for path blocks.
  EXPECT_EQ(listed, "caf\xC3\xA9.txt|\xE6\x97\xA5\xE6\x9C\xAC.txt|gr\xC3\xBC\xC3\x9F" "e.txt|plain.txt");
}

// A UTF-8 name without the UTF-8 flag (as zip writes it in a C locale): the rebuilt
// directory flags it, and so does the copied local header, so that unzip finds the two
// names equal and tests the repaired archive clean.
TEST(ZipFix, AnUnflaggedUtf8NameIsFlaggedInBothHeaders) {
  if (!Have("/usr/bin/python3") || !Have("/usr/bin/unzip"))
    GTEST_SKIP() << "python3 and unzip are needed";
  TempDir dir("qp-zipfix");
  const std::string made = dir.Sub("made.zip");
  const char* script = R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('caf\u00e9.txt', 'unflagged')
    z.writestr('plain.txt', 'ascii')
data = bytearray(open(sys.argv[1], 'rb').read())
for sig, at in ((b'PK\x03\x04', 6), (b'PK\x01\x02', 8)):
    p = data.find(sig)
    while p >= 0:
        flags = struct.unpack_from('<H', data, p + at)[0]
        struct.pack_into('<H', data, p + at, flags & ~0x800)
        p = data.find(sig, p + 4)
open(sys.argv[1], 'wb').write(bytes(data))
)";
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", script, made}), 0);
  const std::string whole = ReadFile(made);
  const std::string cut = dir.Sub("cut.zip"), fixed = dir.Sub("cut_QPFixed.zip");
  WriteFile(cut, whole.substr(0, whole.find(std::string("PK\x01\x02", 4))));
  TZipFix fix;
  fix.FixFile(cut, fixed);
  ExpectPeersAccept(fixed);
  std::string read;
  RunProgram({"/usr/bin/python3", "-c",
              "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
              "sys.stdout.buffer.write(z.read('caf\\u00e9.txt') + b'|' + z.read('plain.txt'))",
              fixed},
             &read);
  EXPECT_EQ(read, "unflagged|ascii");
}

// A stream buffer that refuses every write, as a full disk does.
class TFullDisk : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ZipFix, FailuresRaiseAndLeaveFilesAsTheyWere) {
  TZipFix fix;
  const std::vector<uint8_t> in;
  std::ostringstream out;
  try {
    fix.FixStream(nullptr, &out);
    ADD_FAILURE() << "no exception";
  } catch (const qp::tools::EToolError& e) {
    EXPECT_STREQ(e.what(), "No input or no output stream has been defined");
  }
  EXPECT_THROW(fix.FixStream(&in, nullptr), qp::tools::EToolError);

  const std::string good = Stored("a.txt", "data").Bytes();
  const std::vector<uint8_t> goodBytes(good.begin(), good.end());
  TFullDisk full;
  std::ostream fullStream(&full);
  EXPECT_THROW(fix.FixStream(&goodBytes, &fullStream), qp::tools::EToolError);

  TempDir dir("qp-zipfix");
  const std::string src = dir.Sub("x.zip"), dst = dir.Sub("x_QPFixed.zip");
  EXPECT_THROW(fix.FixFile(src, dst), qp::tools::EToolError);  // no input
  EXPECT_FALSE(qp::test::Exists(dst));
  WriteFile(src, good);
  EXPECT_THROW(fix.FixFile(src, src), qp::tools::EToolError);  // would replace its source
  EXPECT_EQ(ReadFile(src), good);
  WriteFile(dst, "old output");
  fix.FixFile(src, dst);  // an existing output is replaced
  EXPECT_EQ(ReadFile(dst).substr(0, good.size()), good);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // no temporary left
}

}  // namespace
