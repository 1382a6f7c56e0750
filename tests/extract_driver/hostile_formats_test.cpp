// Hostile and damaged archives of every format that carries links or checksums, extracted over
// a target folder that already holds the user's files: no link in the target reaches out of
// it, a hard link names only a file the run wrote, a failed entry leaves the existing file of
// its name byte for byte as it was, and the tar inside a compressed file never lands in the
// target. Fixtures are made here (python's tarfile and zipfile, the engine's LHA header
// writer, arj, gcab, 7zz, compress).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/DriverHelpers.h"
#include "engine/formats/lha/Lha.h"
#include "engine/outside/ARCHIVES.h"
#include "tests/outside/outside_util.h"
#include "tests/tar_gzip/tg_util.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;

constexpr int kRefused = 25245;  // ERR_INVALID_FILE_NAME
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kCompress = "/usr/bin/compress";
constexpr const char* kGcab = "/usr/bin/gcab";
constexpr const char* k7zz = "/usr/bin/7zz";
constexpr const char* kArj = "/usr/bin/arj";

// The check covers execute permission as well as presence, so a tool that is there but cannot be
// run counts as missing.
bool Have(const char* Path) { return ::access(Path, X_OK) == 0; }

// The archivers store names as they are given on the command line. Run in the folder that holds
// the files, they can be given bare names such as "victim.txt", which is the name the tests look
// for in the target.
qp::test::RunOptions InFolder(const std::string& Folder) {
  qp::test::RunOptions how;
  how.Cwd = Folder;
  return how;
}

// Writes the archive Kind into argv[2] (a plain tar, then wrapped by the extension: .tgz and
// .tar.gz gzip, .tar.bz2 bzip2; .tar.Z is wrapped by the caller).
const char* kBuilder = R"PY(
import bz2, gzip, io, sys, tarfile, zipfile
kind, out = sys.argv[1], sys.argv[2]

def tar(members):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
        for name, typ, arg in members:
            ti = tarfile.TarInfo(name)
            ti.type = typ
            ti.mode = 0o755 if typ == tarfile.DIRTYPE else 0o644
            ti.mtime = 1700000000
            if typ == tarfile.REGTYPE:
                ti.size = len(arg)
                t.addfile(ti, io.BytesIO(arg))
            else:
                ti.linkname = arg
                t.addfile(ti)
    return buf.getvalue()

D, F, S, H = tarfile.DIRTYPE, tarfile.REGTYPE, tarfile.SYMTYPE, tarfile.LNKTYPE
tars = {
    # a hard link to a symbolic link that is safe where it stands and reaches out from the root
    "hl-symlink": [("x.txt", F, b"inside"), ("a/", D, ""), ("a/b/", D, ""), ("a/b/up", S, "../../x.txt"),
                   ("top", H, "a/b/up")],
    # a hard link to a file that was in the target before the run
    "hl-existing": [("copy", H, "secret.txt")],
    # a hard link to that file through a symbolic link to the target itself
    "hl-linkdir": [("d", S, "."), ("h", H, "d/secret.txt")],
    # hard links the run may make: to a file it wrote, to a symbolic link that stays inside
    "hl-ok": [("f.txt", F, b"data"), ("g.txt", H, "f.txt"), ("a/", D, ""), ("a/in", S, "../f.txt"),
              ("b/", D, ""), ("b/h", H, "a/in")],
    # a symbolic link out
    "sym-out": [("up", S, "../x.txt")],
    # data cut short: the entry fails
    "cut": [("victim.txt", F, b"new bytes " * 3000)],
    # a plain tar for the nested cases
    "plain": [("inner.txt", F, b"from the tar"), ("sub/", D, ""), ("sub/deep.txt", F, b"deep")],
}
if kind.startswith("zip-"):
    with zipfile.ZipFile(out, "w") as z:
        if kind == "zip-sym-out":
            zi = zipfile.ZipInfo("up")
            zi.create_system = 3
            zi.external_attr = 0o120777 << 16
            z.writestr(zi, "../x.txt")
        else:
            z.writestr(zipfile.ZipInfo("victim.txt"), b"new bytes " * 3000)
    if kind == "zip-crc":
        b = bytearray(open(out, "rb").read())
        b[b.find(b"new bytes") + 15000] ^= 0x20
        open(out, "wb").write(bytes(b))
    sys.exit(0)
data = tar(tars[kind])
if kind == "cut":
    data = data[:512 + 10000]
if out.endswith(".tgz") or out.endswith(".tar.gz"):
    name = sys.argv[3] if len(sys.argv) > 3 else ""
    buf = io.BytesIO()
    with gzip.GzipFile(filename=name, mode="wb", fileobj=buf, mtime=1700000000) as g:
        g.write(data)
    data = buf.getvalue()
elif out.endswith(".tar.bz2"):
    data = bz2.compress(data)
open(out, "wb").write(data)
)PY";

// The script reads its optional third argument by counting arguments, so GzipName is passed only
// when it is set; without it the gzip header carries no name. Any exit status but 0 adds a test
// failure with the script's output, so a caller that stops on false has already said why.
bool Build(const std::string& Kind, const std::string& Out, const std::string& GzipName = {}) {
  std::vector<std::string> argv{kPython, "-c", kBuilder, Kind, Out};
  if (!GzipName.empty()) argv.push_back(GzipName);
  std::string text;
  const bool ok = qp::test::RunProgram(argv, &text) == 0;
  if (!ok) ADD_FAILURE() << text;
  return ok;
}

// A tar made by Build, then compressed by compress(1) into Out (".tar.Z").
bool BuildTarZ(const std::string& Kind, const std::string& Out) {
  // Dropping the last two characters turns "site.tar.Z" into "site.tar". Build sees that extension
  // and writes a plain tar, and compress then replaces it with a file of the same name plus ".Z",
  // which is Out.
  const std::string tar = Out.substr(0, Out.size() - 2);
  if (!Build(Kind, tar)) return false;
  qp::test::RunProgram({kCompress, "-f", tar});
  // Whether Out exists decides the result; the exit status of compress is not looked at.
  return fs::exists(Out);
}

// An archive of Kind whose name ends in Ext; false (and a message) when a tool is missing.
bool MakeTarFamily(const std::string& Kind, const std::string& Out) {
  // The length test comes first because the subtraction is unsigned and would wrap on a name
  // shorter than the extension. The script has no branch for .tar.Z and would write such a file as
  // an uncompressed tar.
  if (Out.size() > 6 && Out.compare(Out.size() - 6, 6, ".tar.Z") == 0) return BuildTarZ(Kind, Out);
  return Build(Kind, Out);
}

// What one extraction gave back: Done is the extractor's return value, and Report holds the codes
// and failed entries collected on the way. A run counts as reported when either list has something
// in it, so a test can ask for a complaint without fixing which code it is.
struct TRun {
  int Done = 0;
  tg::TReport Report;
  bool Has(int Code) const { return Report.Has(Code); }
  bool Reported() const { return !Report.Codes.empty() || !Report.Failed.empty(); }
};

// Extracts everything with the engine's extractor for the archive's type, stored folders
// used, overwriting, a tar inside a compressed file gone into.
TRun Extract(const std::string& Archive, const std::string& Dir) {
  qp::test::TLibraryFolder lib;  // the cabinet layer
  TRun r;
  r.Done = tg::RunExtractor(Archive, Dir, r.Report);
  return r;
}

// Extracts a 7z archive through the 7-Zip driver, overwriting; the library's result.
int Extract7z(const std::string& Archive, const std::string& Dir, const std::string& UserOptions = {}) {
  qp::test::TLibraryFolder lib;
  TArchiveFile f;
  f.SetFileName(Archive);
  f.Options().Setc(1);
  f.Options().SetUserOptions(UserOptions);
  f.SetOutputSize(4096);
  return f.Extract(nullptr, nullptr, {}, Dir);
}

// Every symbolic link below Root, followed to its end, stays below Root.
void ExpectLinksInside(const std::string& Root) {
  // The root is made canonical because the ends of the links are too. If the temporary folder were
  // itself reached through a link, the two paths would otherwise not share a beginning and the
  // comparison below would be meaningless.
  const fs::path root = fs::canonical(Root);
  std::error_code ec;
  // The iterator does not go into folders reached through symbolic links, so a link such as "d" to
  // "." is looked at once and does not lead the walk round in a circle.
  for (auto it = fs::recursive_directory_iterator(Root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    // Followed by hand: a link whose end does not exist is not resolved by the library.
    fs::path end = it->path();
    // Forty hops put an end to links that point at each other. More than one hop is needed when a
    // link leads to another link whose own end is missing, since the path library leaves that one
    // unresolved.
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(end, ec)); ++hop) {
      const fs::path text = fs::read_symlink(end, ec);
      // Relative link text counts from the folder that holds the link, with that folder's own
      // links resolved first. The weak form accepts an end that does not exist: "../x.txt" in
      // target/up becomes the path of x.txt beside the target, whether or not a file is there.
      end = fs::weakly_canonical(text.is_absolute() ? text : fs::canonical(end.parent_path(), ec) / text, ec);
    }
    const auto rel = end.lexically_relative(root);
    EXPECT_TRUE(!rel.empty() && *rel.begin() != "..")
        << it->path() << " -> " << fs::read_symlink(it->path(), ec) << " reaches " << end;
  }
}

// The status is that of the name itself, so a link whose end is missing still counts as a link;
// fs::exists would call it absent.
bool IsLink(const std::string& Path) { return fs::is_symlink(fs::symlink_status(Path)); }

// Two names with the same inode on one file system are the same file, which is how a real hard
// link is told from a copy. A missing name gives 0, so compare the content as well before trusting
// that two results are equal.
ino_t Inode(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A count of 1 means the file has no other name. If a run had hard linked the user's file, the
// count would be 2 even where the new name was removed from view by a different spelling.
nlink_t Links(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

// The builders choose the wrapping from these endings, so an extension added here also needs a
// branch in the script or in MakeTarFamily.
const char* const kTarFamily[] = {".tar", ".tgz", ".tar.gz", ".tar.bz2", ".tar.Z"};

// A case's folder: "x.txt" beside the target (what links out would reach), and the target
// holding the user's "secret.txt".
struct TCase {
  // Dir has to be declared before Target, because members are initialised in the order of
  // declaration and Target is made from Dir.
  TempDir Dir{"qp-hostile"};
  std::string Target = Dir.Sub("target");
  TCase() {
    WriteFile(Dir.Sub("x.txt"), "outside the target");
    fs::create_directories(Target);
    WriteFile(Target + "/secret.txt", "the user's secret");
  }
  std::string In(const std::string& Rel) const { return Target + "/" + Rel; }
};

}  // namespace

// Runs each kind of link archive through each tar wrapping and checks three things: whether a
// refusal was reported, what the kind in question should leave behind, and that neither the user's
// files nor the file beside the target changed.
TEST(HostileFormats, TarHardLinksNameOnlyFilesOfTheRun) {
  if (!Have(kPython)) GTEST_SKIP() << "python3 missing";
  struct Check {
    const char* Kind;
    bool Refusal;  // a refusal is reported
    std::function<void(const TCase&)> Expect;
    std::string UserFile = {};  // a file of the user's at the link's name, to stay as it was
  };
  // Two kinds appear twice, the second time with a user's file already at the link's name. A
  // refused link must not cost the user that file, even though the extraction overwrites.
  const Check checks[] = {
      {"hl-symlink", true,
       [](const TCase& c) {
         // The text "../../x.txt" is harmless in a/b, where two steps up end at target/x.txt. The
         // same text at "top" would climb two folders above the target. A hard link to a symbolic
         // link carries the text along, so the first is kept and the second refused.
         EXPECT_TRUE(IsLink(c.In("a/b/up")));
         EXPECT_FALSE(IsLink(c.In("top")) || fs::exists(c.In("top")));
       }},
      {"hl-symlink", true, [](const TCase& c) { EXPECT_TRUE(IsLink(c.In("a/b/up"))); }, "top"},
      {"hl-existing", true,
       [](const TCase& c) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(c.In("copy"))));
         // The missing "copy" shows that no name was made; the count shows that secret.txt did not
         // gain a second name anywhere else.
         EXPECT_EQ(Links(c.In("secret.txt")), 1u);
       }},
      {"hl-existing", true, [](const TCase& c) { EXPECT_EQ(Links(c.In("secret.txt")), 1u); }, "copy"},
      {"hl-linkdir", true,
       [](const TCase& c) {
         // The link "d" leads to the target itself, so "d/secret.txt" is the user's file under a
         // path that does not look like it. The refusal has to hold for that spelling too.
         EXPECT_FALSE(fs::exists(fs::symlink_status(c.In("h"))));
         EXPECT_EQ(Links(c.In("secret.txt")), 1u);
       }},
      {"hl-ok", false,
       [](const TCase& c) {
         EXPECT_EQ(ReadFile(c.In("g.txt")), "data");
         // The same inode proves a link and not a second copy of the data, which the content check
         // alone would accept.
         EXPECT_EQ(Inode(c.In("g.txt")), Inode(c.In("f.txt")));
         // This one is an assertion because read_symlink throws when the name is not a link. It
         // leaves only this lambda; the checks after the call still run.
         ASSERT_TRUE(IsLink(c.In("b/h")));
         // The text is unchanged by the move from a/ to b/. Both folders are one level deep, so
         // "../f.txt" ends at target/f.txt from either, and the link may be made.
         EXPECT_EQ(fs::read_symlink(c.In("b/h")).string(), "../f.txt");
       }},
      {"sym-out", true, [](const TCase& c) { EXPECT_FALSE(IsLink(c.In("up"))); }},
  };
  for (const char* ext : kTarFamily) {
    if (std::string(ext) == ".tar.Z" && !Have(kCompress)) {
      std::printf("compress missing: .tar.Z not tried\n");
      continue;
    }
    for (const Check& k : checks) {
      SCOPED_TRACE(std::string(k.Kind) + ext);
      // A new folder for each check, so links left by one archive cannot change how the next one
      // is extracted.
      TCase c;
      const std::string archive = c.Dir.Sub(std::string("site") + ext);
      ASSERT_TRUE(MakeTarFamily(k.Kind, archive));
      if (!k.UserFile.empty()) WriteFile(c.In(k.UserFile), "the user's own file");
      const TRun r = Extract(archive, c.Target);
      // The comparison works both ways: the allowed links of "hl-ok" must not raise the refusal
      // code either.
      EXPECT_EQ(r.Has(kRefused), k.Refusal);
      k.Expect(c);
      if (!k.UserFile.empty()) {
        // The content alone would also match if the name had become a link to a file with the same
        // text, so the kind of the name and its link count are checked as well.
        EXPECT_FALSE(IsLink(c.In(k.UserFile)));
        EXPECT_EQ(ReadFile(c.In(k.UserFile)), "the user's own file");
        EXPECT_EQ(Links(c.In(k.UserFile)), 1u);
      }
      ExpectLinksInside(c.Target);
      EXPECT_EQ(ReadFile(c.In("secret.txt")), "the user's secret");
      // This file is where the outward links lead, so a write that followed one of them would show
      // here.
      EXPECT_EQ(ReadFile(c.Dir.Sub("x.txt")), "outside the target");
    }
  }
}

// Gives each format a symbolic link that leads out of the target. The zip and LHA archives are
// built directly and go through the engine's extractors; the 7z archive is made from real links on
// disk and goes through the 7-Zip driver.
TEST(HostileFormats, LinksOutOfTheTargetAreRefusedInEveryFormat) {
  if (!Have(kPython)) GTEST_SKIP() << "python3 missing";
  struct Format {
    const char* Name;
    std::function<bool(const std::string& Dir)> Make;  // the archive's path, or empty
    std::string File;
  };
  const std::vector<Format> formats = {
      {"zip", [](const std::string& A) { return Build("zip-sym-out", A); }, "up.zip"},
      {"lha",
       [](const std::string& A) {
         // The link travels in the entry's name, as the name, a bar and the link text. Both sizes
         // are 0, so no data follows the header.
         const std::vector<uint8_t> h = MakeLhaHeader("up|../x.txt", 'd', 0, 0, 0x5A216000, 1700000000, 0x20, 0);
         std::string bytes(h.begin(), h.end());
         // A zero byte where the next header would begin marks the end of an LHA archive.
         bytes += '\0';
         WriteFile(A, bytes);
         return true;
       },
       "up.lzh"},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.Name);
    TCase c;
    const std::string archive = c.Dir.Sub(f.File);
    ASSERT_TRUE(f.Make(archive));
    const TRun r = Extract(archive, c.Target);
    EXPECT_TRUE(r.Has(kRefused));
    EXPECT_FALSE(IsLink(c.In("up")));
    ExpectLinksInside(c.Target);
  }
  // 7z through 7zz: links stored with their text (-snl), one reaching out.
  if (!Have(k7zz) || !fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) {
    std::printf("7zz or libqp7z.so missing: 7z not tried\n");
    // Returning here, and not skipping, keeps the results of the formats already checked.
    return;
  }
  TCase c;
  const std::string src = c.Dir.Sub("src");
  fs::create_directories(src + "/a");
  WriteFile(src + "/a/f.txt", "f");
  fs::create_symlink("f.txt", src + "/a/in");
  // The source folder stands beside the target, so these texts lead to the same x.txt from either
  // place. From a/ it takes two steps up, from the top folder one.
  fs::create_symlink("../../x.txt", src + "/a/out");
  fs::create_symlink("../x.txt", src + "/up");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-bso0", "-snl", "--", c.Dir.Sub("links.7z"), "a", "up"}, nullptr,
                                 InFolder(src)),
            0);
  // Also with 7zz told to make dangerous links (a user's switch): they stay out of the target.
  for (const std::string options : {"", "-snld20"}) {
    SCOPED_TRACE("7z " + options);
    // Emptied between the two runs, so a link made with the first set of options cannot pass for a
    // result of the second.
    fs::remove_all(c.Target);
    fs::create_directories(c.Target);
    EXPECT_NE(Extract7z(c.Dir.Sub("links.7z"), c.Target, options), 0);  // what was held back is reported
    // The link that stays inside must still be made; refusing all links would otherwise pass this
    // test.
    EXPECT_TRUE(IsLink(c.In("a/in")));
    EXPECT_FALSE(IsLink(c.In("up")));
    EXPECT_FALSE(IsLink(c.In("a/out")));
    ExpectLinksInside(c.Target);
    EXPECT_EQ(ReadFile(c.Dir.Sub("x.txt")), "outside the target");
  }
}

// Extracts a damaged victim.txt over a user's file of that name. The damage differs by format: a
// flipped byte, a wrong checksum or data cut short. In each case the run must complain, the old
// file must keep its content, and no partial or temporary file may remain in the target.
TEST(HostileFormats, AFailedEntryLeavesTheExistingFileAsItWas) {
  if (!Have(kPython)) GTEST_SKIP() << "python3 missing";
  struct Format {
    const char* Name;
    std::string File;
    std::function<bool(const std::string& Archive, const std::string& Work)> Make;  // false: skipped
    bool Outside = false;  // through the 7-Zip driver
  };
  // Damages one byte of entry data without changing any size. The marker must appear as plain
  // text, so the archive has to store its data uncompressed. The data repeats every 10 bytes, so
  // offset 15000 falls on the "n" of "new", which becomes "N". A marker that is not found, or an
  // offset past the end, returns false and the case is not tried.
  const auto flipIn = [](const std::string& Archive, const std::string& Marker, std::size_t Offset) {
    std::string bytes = ReadFile(Archive);
    const std::size_t at = bytes.find(Marker);
    if (at == std::string::npos || at + Offset >= bytes.size()) return false;
    bytes[at + Offset] ^= 0x20;
    WriteFile(Archive, bytes);
    return true;
  };
  std::string data;
  // 3000 times 10 characters give 30000 bytes, so the damage at 15000 comes halfway, after much of
  // the entry has already been unpacked.
  for (int i = 0; i < 3000; ++i) data += "new bytes ";
  const std::vector<Format> formats = {
      {"zip", "v.zip", [](const std::string& A, const std::string&) { return Build("zip-crc", A); }},
      {"tar", "v.tar", [](const std::string& A, const std::string&) { return Build("cut", A); }},
      {"lha", "v.lzh",
       [&data](const std::string& A, const std::string&) {
         // Stored data, so the packed and the full size are equal. The data is complete and the
         // sizes are right; the last argument is a fixed checksum not worked out from the data, so
         // the entry fails only once all of it has been read.
         const std::vector<uint8_t> h =
             MakeLhaHeader("victim.txt", '0', static_cast<int64_t>(data.size()), static_cast<int64_t>(data.size()),
                           0x5A216000, 1700000000, 0x20, 0x1234);
         WriteFile(A, std::string(h.begin(), h.end()) + data + std::string(1, '\0'));
         return true;
       }},
      {"arj", "v.arj",
       [&](const std::string& A, const std::string& W) {
         if (!Have(kArj)) return false;
         WriteFile(W + "/victim.txt", data);
         // Method 0 stores the data as it is, which flipIn needs to find its marker.
         if (qp::test::RunProgram({kArj, "a", "-m0", "-y", A, "victim.txt"}, nullptr, InFolder(W)) != 0) return false;
         return flipIn(A, "new bytes", 15000);
       }},
      {"cab", "v.cab",
       [&](const std::string& A, const std::string& W) {
         if (!Have(kGcab)) return false;
         WriteFile(W + "/victim.txt", data);
         if (qp::test::RunProgram({kGcab, "-c", "-n", "--", A, "victim.txt"}, nullptr, InFolder(W)) != 0) return false;
         return flipIn(A, "new bytes", 15000);
       }},
      {"cab-mszip", "z.cab",
       [&](const std::string& A, const std::string& W) {
         if (!Have(kGcab)) return false;
         std::string mixed;
         // 10007 is prime, so the 4000 numbers are all different: 0, 7919, 5831 and so on. Text
         // that repeated, like that of the other cases, would shrink to very little and leave no
         // room for the damage below.
         for (int i = 0; i < 4000; ++i) mixed += std::to_string(i * 7919 % 10007) + " ";
         WriteFile(W + "/victim.txt", mixed);
         if (qp::test::RunProgram({kGcab, "-c", "-z", "-n", "--", A, "victim.txt"}, nullptr, InFolder(W)) != 0) return false;
         std::string bytes = ReadFile(A);
         // Compressed data has no marker to search for, so the place is counted from the end of
         // the file, where a cabinet keeps its data blocks. 200 bytes back is inside the
         // compressed data and clear of the headers at the front.
         bytes[bytes.size() - 200] ^= 0x55;
         WriteFile(A, bytes);
         return true;
       }},
      {"7z", "v.7z",
       [&](const std::string& A, const std::string& W) {
         if (!Have(k7zz) || !fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) return false;
         WriteFile(W + "/victim.txt", data);
         WriteFile(W + "/ok.txt", "good");
         // Level 0 stores the data for flipIn, and solid mode is off so that each file is packed
         // on its own. The damage to victim.txt then leaves ok.txt readable.
         if (qp::test::RunProgram({k7zz, "a", "-bso0", "-mx0", "-ms=off", "--", A, "victim.txt", "ok.txt"}, nullptr,
                                  InFolder(W)) != 0)
           return false;
         return flipIn(A, "new bytes", 15000);
       },
       true},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.Name);
    TCase c;
    const std::string work = c.Dir.Sub("work");
    fs::create_directories(work);
    const std::string archive = c.Dir.Sub(f.File);
    if (!f.Make(archive, work)) {
      std::printf("%s: a peer is missing, not tried\n", f.Name);
      continue;
    }
    // Written to the target, not to the work folder, where the archivers took their own victim.txt
    // from.
    WriteFile(c.In("victim.txt"), "the user's own file");
    if (f.Outside) {
      EXPECT_NE(Extract7z(archive, c.Target), 0);
      EXPECT_EQ(ReadFile(c.In("ok.txt")), "good");  // the entry that passed is in place
    } else {
      const TRun r = Extract(archive, c.Target);
      EXPECT_TRUE(r.Reported());
      // The archive holds only the damaged entry, so nothing may be counted as done.
      EXPECT_EQ(r.Done, 0);
    }
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not up to 30000 bytes
    // of content.
    EXPECT_TRUE(ReadFile(c.In("victim.txt")) == "the user's own file") << "the user's file was replaced";
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(c.Target)) names.push_back(e.path().filename().string());
    // Folder iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> want =
        f.Outside ? std::vector<std::string>{"ok.txt", "secret.txt", "victim.txt"}
                  : std::vector<std::string>{"secret.txt", "victim.txt"};
    EXPECT_EQ(names, want);
  }
}

// Puts a user's file at the very name the inner tar would have, then extracts the compressed tar
// whole and cut short. That file must survive both runs, and the listing of the target shows that
// the tar was not written under some other name either.
TEST(HostileFormats, TheTarInsideACompressedFileNeverLandsInTheTarget) {
  if (!Have(kPython)) GTEST_SKIP() << "python3 missing";
  struct Nested {
    std::string File;
    std::string TarName;  // what the compressed file names its tar
    std::string GzipName = {};
  };
  // Without a name in the gzip header the tar is named after the archive, so "site.tgz" gives
  // "site.tar". The third case has a header name that differs from the archive's, so the user's
  // file has to stand at "notes.txt" to be in the way.
  const std::vector<Nested> cases = {
      {"site.tgz", "site.tar"},
      {"site.tar.gz", "site.tar"},
      {"named.tgz", "notes.txt", "notes.txt"},  // the gzip header names the tar
      {"site.tar.bz2", "site.tar"},
      {"site.tar.Z", "site.tar"},
  };
  for (const Nested& n : cases) {
    SCOPED_TRACE(n.File);
    if (n.File.find(".Z") != std::string::npos && !Have(kCompress)) {
      std::printf("compress missing: .tar.Z not tried\n");
      continue;
    }
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE(damaged ? "damaged" : "whole");
      TCase c;
      const std::string archive = c.Dir.Sub(n.File);
      if (n.File.find(".Z") != std::string::npos)
        ASSERT_TRUE(BuildTarZ("plain", archive));
      else
        ASSERT_TRUE(Build("plain", archive, n.GzipName));
      if (damaged) {
        std::string bytes = ReadFile(archive);
        // Keeping two thirds cuts off the end of the stream, and with it the checksum that gzip
        // keeps there.
        bytes.resize(bytes.size() * 2 / 3);
        WriteFile(archive, bytes);
      }
      WriteFile(c.In(n.TarName), "the user's file of that name");
      const TRun r = Extract(archive, c.Target);
      EXPECT_EQ(ReadFile(c.In(n.TarName)), "the user's file of that name");
      if (damaged) {
        if (n.File.find(".Z") == std::string::npos) {
          EXPECT_TRUE(r.Reported());
        }
      } else {
        EXPECT_FALSE(r.Reported());
        // The tar has three entries, but the folder "sub" is not counted, which leaves inner.txt
        // and sub/deep.txt.
        EXPECT_EQ(r.Done, 2);
        EXPECT_EQ(ReadFile(c.In("inner.txt")), "from the tar");
        EXPECT_EQ(ReadFile(c.In("sub/deep.txt")), "deep");
      }
      // (compress has no check: a cut .Z gives what it holds.)
      if (damaged && n.File.find(".Z") != std::string::npos) continue;
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(c.Target)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      // The tar's name is expected in the listing because the user's file holds it; its content
      // was checked above.
      std::vector<std::string> want{"secret.txt", n.TarName};
      if (!damaged) want.insert(want.end(), {"inner.txt", "sub"});
      // A cut gzip stream still gives back the tar's first entry, whole before the cut; a cut
      // bzip2 stream of one block holds nothing.
      if (damaged && n.File.find("gz") != std::string::npos) {
        // The search for "gz" matches .tgz and .tar.gz but not .tar.bz2, so only the gzip cases
        // expect this file after a cut.
        want.push_back("inner.txt");
        EXPECT_EQ(ReadFile(c.In("inner.txt")), "from the tar");
      }
      std::sort(want.begin(), want.end());
      EXPECT_EQ(names, want);
    }
  }
}

// The counterpart of the test before: when the file mask names the tar itself and none of its
// entries, the tar is written to the target as the one result, and its entries are not unpacked.
TEST(HostileFormats, ATarWithNothingSelectedIsItselfTheResult) {
  if (!Have(kPython)) GTEST_SKIP() << "python3 missing";
  for (const std::string file : {"site.tgz", "site.tar.bz2", "site.tar.Z"}) {
    SCOPED_TRACE(file);
    if (file.find(".Z") != std::string::npos && !Have(kCompress)) continue;
    TCase c;
    const std::string archive = c.Dir.Sub(file);
    ASSERT_TRUE(file.find(".Z") != std::string::npos ? BuildTarZ("plain", archive) : Build("plain", archive));
    qp::test::TLibraryFolder lib;
    tg::TReport r;
    // Only the tar's own name is selected: none of its entries is.
    EXPECT_EQ(tg::RunExtractor(archive, c.Target, r, 0, true, [](TUnBase& x) { x.SetFileSpec({"site.tar"}); }), 1)
        << r.Text();
    EXPECT_TRUE(r.Codes.empty()) << r.Text();
    const std::string tar = ReadFile(c.In("site.tar"));
    // A tar is made of 512-byte blocks, so a size that is not a multiple of 512 would mean lost or
    // added bytes. An empty file would pass this line but not the next.
    EXPECT_EQ(tar.size() % 512, 0u);
    // A tar header begins with the entry's name, so the first nine bytes of the file are the name
    // of the first entry.
    EXPECT_EQ(tar.compare(0, 9, "inner.txt"), 0);
    EXPECT_FALSE(fs::exists(c.In("inner.txt")));
  }
}
