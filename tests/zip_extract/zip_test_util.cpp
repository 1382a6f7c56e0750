/*
 * Builds the inputs of the zip tests and judges their results. Outside tools run through the
 * shell, with paths quoted for it, and sample trees are written from seeded generators with fixed
 * times, so repeated runs pack the same contents. Extraction runs through TUnZip with handlers
 * that answer its questions without a user and gather its events in a RunResult. The extracted
 * tree is then read into a map by name and compared with a reference tree, which yields a list of
 * readable differences.
 */
#include "zip_test_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "engine/read/ArcDir.h"
#include "tests/support/TreeSnapshot.h"

namespace zt {

// Gives -1 when the shell was ended by a signal or could not be started, so a comparison with 0
// fails in those cases too.
int Sh(const std::string& Cmd) {
  const int r = std::system(Cmd.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

std::string Q(const fs::path& P) {
  std::string s = "'";
  for (char c : P.string()) {
    // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      s += "'\\''";
    else
      s += c;
  }
  return s + "'";
}

// Tool goes into the command unquoted, so it must be a plain command name.
bool Have(const std::string& Tool) { return Sh("command -v " + Tool + " >/dev/null 2>&1") == 0; }

std::string TextBytes(std::size_t N, unsigned Seed) {
  static const char* words[] = {"archive ", "entry ", "folder ", "deflate ", "volume ", "header\n", "quill ", "pack "};
  std::string s;
  uint32_t x = Seed * 2654435761u + 1;
  while (s.size() < N) {
    // A linear congruential step; unsigned overflow wraps by definition. The word is picked from
    // bits 16 to 18 because the lowest bits of such a generator repeat after very few steps.
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) & 7];
  }
  // The loop stops at or past N, so the last word may be cut to give the exact length.
  s.resize(N);
  return s;
}

std::string NoiseBytes(std::size_t N, unsigned Seed) {
  std::string s(N, '\0');
  // The shifts below would keep a state of zero at zero for good; adding 7 gives seed 0 a usable
  // start.
  uint64_t x = Seed * 0x9E3779B97F4A7C15ull + 7;
  for (std::size_t i = 0; i < N; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

namespace {
// Takes local time, as a DOS date does. tm_isdst of -1 lets mktime work out whether summer time
// applies on that day.
void SetTime(const fs::path& P, int Year, int Mon, int Day, int H, int M, int S) {
  std::tm tm{};
  tm.tm_year = Year - 1900;
  tm.tm_mon = Mon - 1;
  tm.tm_mday = Day;
  tm.tm_hour = H;
  tm.tm_min = M;
  tm.tm_sec = S;
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, P.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}
}  // namespace

// The order matters: contents are written before the times are set, since writing would renew
// them, and the read-only mode comes last.
void MakeTree(const fs::path& Root, bool Link) {
  WriteFile(Root / "text.txt", TextBytes(150000, 1));
  WriteFile(Root / "empty.dat", "");
  WriteFile(Root / "sub" / "noise.bin", NoiseBytes(70000, 2));
  WriteFile(Root / "sub" / "deep" / "small.txt", "small file\n");
  WriteFile(Root / "readonly.txt", TextBytes(3000, 3));
  fs::create_directories(Root / "emptydir");
  // The target is relative to the link's own folder, so it points to sub/deep/small.txt.
  if (Link) fs::create_symlink("deep/small.txt", Root / "sub" / "link.txt");
  // The seconds are even throughout, because a DOS date stores them in steps of two and would
  // round an odd one.
  SetTime(Root / "text.txt", 2021, 5, 6, 7, 8, 10);
  SetTime(Root / "empty.dat", 2019, 12, 31, 23, 59, 58);
  SetTime(Root / "sub" / "noise.bin", 2022, 2, 3, 4, 5, 6);
  SetTime(Root / "sub" / "deep" / "small.txt", 2020, 7, 1, 12, 0, 0);
  SetTime(Root / "readonly.txt", 2018, 3, 4, 5, 6, 8);
  ::chmod((Root / "readonly.txt").c_str(), 0444);
}

std::map<std::string, Node> Snapshot(const fs::path& Root) {
  std::map<std::string, Node> m;
  // Links are seen by their own names and never followed (the shared snapshot).
  for (const auto& [name, e] : qp::test::TreeSnapshot(Root)) {
    Node n;
    n.MTime = e.MTime;
    // Only the owner's write bit decides.
    n.ReadOnly = (e.Mode & S_IWUSR) == 0;
    n.Type = e.Kind == qp::test::TTreeEntry::Link ? 'l' : e.Kind == qp::test::TTreeEntry::Folder ? 'd' : 'f';
    n.Data = e.Data;
    m[name] = n;
  }
  return m;
}

// Walks the reference first, then looks for names found only in our tree, so both missing and
// extra entries are reported.
std::vector<std::string> CompareTrees(const fs::path& Ref, const fs::path& Ours, bool Times) {
  std::vector<std::string> diffs;
  const auto a = Snapshot(Ref), b = Snapshot(Ours);
  for (const auto& [name, n] : a) {
    auto it = b.find(name);
    if (it == b.end()) {
      diffs.push_back("missing: " + name);
      continue;
    }
    const Node& o = it->second;
    // With different kinds, the contents and attributes have no common meaning, so the entry is
    // reported once and left.
    if (o.Type != n.Type) {
      diffs.push_back("kind differs: " + name);
      continue;
    }
    if (n.Type != 'd' && o.Data != n.Data) diffs.push_back("content differs: " + name);
    if (n.Type == 'f' && o.ReadOnly != n.ReadOnly) diffs.push_back("read-only state differs: " + name);
    // A difference of exactly 2 seconds still passes; 3 is reported. Folder and link times are not
    // compared.
    if (Times && n.Type == 'f' && std::llabs(static_cast<long long>(o.MTime - n.MTime)) > 2)
      diffs.push_back("time differs: " + name + " " + std::to_string(n.MTime) + " vs " + std::to_string(o.MTime));
  }
  for (const auto& [name, n] : b)
    if (!a.count(name)) diffs.push_back("extra: " + name);
  return diffs;
}

bool RunResult::HasError(int Id) const {
  for (const auto& e : Errors)
    if (e.first == Id) return true;
  return false;
}

// NamePart may match anywhere in the name; an empty one matches every name, as the overload above
// does.
bool RunResult::HasError(int Id, const std::string& NamePart) const {
  for (const auto& e : Errors)
    if (e.first == Id && e.second.find(NamePart) != std::string::npos) return true;
  return false;
}

// Setting the file is enough to learn its type; no listing is run.
TArcType ProbeType(const fs::path& Archive) {
  TArcDir probe;
  probe.SetArchiveFile(Archive.string());
  return probe.ArcType();
}

RunResult RunUnZip(const fs::path& Archive, const fs::path& Dir, const RunOptions& Options) {
  RunResult r;
  TUnZip u;
  u.SetCreateStoredDirs(true);
  // Together with the password handler that declines to try again, this ends a run with a wrong
  // password instead of repeating the question.
  u.SetPasswordAttempts(1);
  u.OnError = [&](TObject*, const std::string& FileName, const std::string&, const std::string&, int ECode) {
    r.Errors.emplace_back(ECode, FileName);
  };
  u.OnEnd = [&](TObject*, const std::string& FileName, bool Pass) {
    (Pass ? r.Passed : r.Failed).push_back(FileName);
  };
  u.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                       bool& TryAgain) { TryAgain = false; };
  // When the option is off the event stays unassigned, so a test can see what the extractor does
  // without an answer.
  if (Options.AnswerCorrupt)
    u.OnCorruptZipHeader = [&](TObject*, THeaderTypeState, bool& Cancel) {
      ++r.CorruptHeaderAsks;
      Cancel = false;
    };
  if (Options.AnswerVolumes)
    u.OnNextVolume = [&](TObject*, std::string&, int, bool FExists, bool& Cancel) {
      ++r.VolumeAsks;
      // A volume that exists is accepted as proposed; cancelling for one that does not keeps the
      // run from asking on.
      if (!FExists) Cancel = true;
    };
  u.SetArchiveFile(Archive.string());
  u.SetArcType(ProbeType(Archive));
  u.SetExtractDir(Dir.string());
  u.SetFileSpec({"*"});
  u.SetUseStoredDirs(true);
  u.SetConfirmOverwrites(false);
  u.SetOverwriteMode(omOverwrite);
  if (!Options.Password.empty()) u.SetPassword(Options.Password);
  // Runs after the defaults above, so a test can override any of them.
  if (Options.Setup) Options.Setup(u);
  r.Done = Options.Test ? u.Test() : u.Extract();
  return r;
}

}  // namespace zt
