// Helpers of the tar, gzip and compress tests: the peer tools, sample trees and their
// snapshots, and runs of the engine's writers and extractors as the programs drive them.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/formats/Formats.h"
#include "engine/formats/tar/Tar.h"
#include "engine/read/UnBase.h"
#include "engine/write/CompBase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace tg {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline constexpr const char* kTar = "/usr/bin/tar";
inline constexpr const char* kBsdtar = "/usr/bin/bsdtar";
inline constexpr const char* kGzip = "/usr/bin/gzip";
inline constexpr const char* kBzip2 = "/usr/bin/bzip2";
inline constexpr const char* kCompress = "/usr/bin/compress";
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kUnzip = "/usr/bin/unzip";
inline constexpr const char* k7zz = "/usr/bin/7zz";

inline bool Have(const char* Path) { return ::access(Path, X_OK) == 0; }

// Runs Argv (no shell) in Cwd; output and errors go to Out.
inline int Exec(const std::vector<std::string>& Argv, std::string* Out = nullptr, const std::string& Cwd = {},
               std::optional<std::string> Stdin = std::nullopt) {
  qp::test::RunOptions how;
  how.Cwd = Cwd;
  how.Stdin = std::move(Stdin);
  return qp::test::RunProgram(Argv, Out, how);
}

// Runs a python script with arguments; its output goes to Out.
inline int Py(const std::string& Code, const std::vector<std::string>& Args = {}, std::string* Out = nullptr,
              const std::string& Cwd = {}) {
  std::vector<std::string> a{kPython, "-c", Code};
  a.insert(a.end(), Args.begin(), Args.end());
  return Exec(a, Out, Cwd);
}

inline std::string Qpbench() { return (fs::path(QP_BIN_DIR).parent_path() / "bench" / "qpbench").string(); }

// Deterministic text that compresses.
inline Bytes Text(std::size_t N, unsigned Seed = 1) {
  std::string s;
  unsigned x = Seed;
  while (s.size() < N) {
    x = x * 1103515245u + 12345u;
    s += "line " + std::to_string(s.size() % 9973) + " of the sample, word " + std::to_string((x >> 16) % 50) + "\n";
  }
  return Bytes(s.begin(), s.begin() + static_cast<long>(N));
}

// The state of a tree that extraction must reproduce: per relative path "d" for a folder,
// "l:<target>" for a link, else "f:<permission bits>:<size>:<content>" (contents hashed by
// their bytes), with ":<mtime>" when Times is set (files only).
inline std::map<std::string, std::string> Snapshot(const std::string& Root, bool Times = true) {
  std::map<std::string, std::string> m;
  for (const auto& [rel, e] : qp::test::TreeSnapshot(Root)) {
    if (e.Kind == qp::test::TTreeEntry::Folder) {
      m[rel] = "d";
    } else if (e.Kind == qp::test::TTreeEntry::Link) {
      m[rel] = "l:" + e.Data;
    } else {
      std::string v = "f:" + std::to_string(e.Mode & 0777) + ":" + std::to_string(e.Data.size()) + ":" +
                      std::to_string(std::hash<std::string>{}(e.Data));
      if (Times) v += ":" + std::to_string(e.MTime);
      m[rel] = v;
    }
  }
  return m;
}

// The names in a folder, sorted.
inline std::vector<std::string> TopNames(const std::string& Root) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs Argv and puts its standard output (errors dropped) into the file To.
inline int Capture(const std::vector<std::string>& Argv, const std::string& To) {
  std::string out;
  qp::test::RunOptions how;
  how.CaptureStderr = false;
  const int rc = qp::test::RunProgram(Argv, &out, how);
  qp::test::WriteFile(To, out);
  return rc;
}

// What a run reported.
struct TReport {
  std::vector<int> Codes;
  std::vector<std::string> ErrorNames;
  std::vector<std::string> Passed;
  std::vector<std::string> Failed;
  bool Has(int Code) const { return std::find(Codes.begin(), Codes.end(), Code) != Codes.end(); }
  std::string Text() const {
    std::string s;
    for (std::size_t i = 0; i < Codes.size(); ++i) s += std::to_string(Codes[i]) + " " + ErrorNames[i] + "\n";
    return s;
  }
  void Attach(TZipCommon& C) {
    C.OnError = [this](TObject*, const std::string& FileName, const std::string&, const std::string&, int ECode) {
      Codes.push_back(ECode);
      ErrorNames.push_back(FileName);
    };
    C.OnEnd = [this](TObject*, const std::string& FileName, bool Pass) {
      (Pass ? Passed : Failed).push_back(FileName);
    };
  }
};

// Extracts (Mode 0) or tests (Mode 7) with the extractor the table gives for the detected type,
// everything selected, stored folders used, a tar inside a compressed file gone into when
// Nested. Returns the files done (-1 when no extractor).
inline int RunExtractor(const std::string& Archive, const std::string& Dir, TReport& R, int Mode = 0,
                        bool Nested = true, const std::function<void(TUnBase&)>& Tune = {}) {
  TUnBase probe;
  probe.SetArchiveFile(Archive);
  std::unique_ptr<TUnBase> x = CreateExtractorOf(probe.ArcType());
  if (!x) return -1;
  R.Attach(*x);
  x->OnNestedTarFile = [Nested](TObject*, const std::string&, bool& Untar) { Untar = Nested; };
  x->SetArchiveFile(Archive);
  x->SetExtractDir(Dir);
  x->SetFileSpec({"*"});
  x->SetUseStoredDirs(true);
  x->SetCreateStoredDirs(true);
  x->SetConfirmOverwrites(false);
  x->SetOverwriteMode(omOverwrite);
  if (Tune) Tune(*x);
  return Mode == 7 ? x->Test() : x->Extract();
}

// Writes Names (relative to Folder; a folder with everything below it) with the writer the table
// gives for the archive's extension, names stored relative to Folder. Returns the writer's count.
inline int RunWriter(const std::string& Archive, const std::string& Folder, const std::vector<std::string>& Names,
                     TReport& R, TSwitch Switch = swAdd, const std::function<void(TCompBase&)>& Tune = {}) {
  std::unique_ptr<TCompBase> w = CreateWriterFor(Archive);
  if (!w) return -1;
  R.Attach(*w);
  w->OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, int,
                        int, bool& Replace) { Replace = true; };
  w->SetArchiveFile(Archive);
  std::vector<std::string> masks;
  for (const std::string& n : Names) {
    const std::string p = Folder + "/" + n;
    if (Switch == swDelete)
      masks.push_back(n);
    else
      masks.push_back(fs::is_directory(p) && !fs::is_symlink(p) && !fs::is_empty(p) ? p + "/*" : p);
  }
  w->SetFileSpec(masks);
  w->SetSwitch(Switch);
  w->SetStoreEmptySubDirs(true);
  w->SetIncludeHiddenDirs(true);
  w->SetAttributes({fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsDirectory, fsArchive, fsCompressed, fsEncrypted});
  w->SetAttributesEx(w->StoresLinks() ? TvovFileAttributes{} : TvovFileAttributes{fsReparsePoints});
  if (Switch != swDelete) {
    w->DefaultDir = Folder + "/";
    w->SetStoredDirNames(sdExplorer_UserDefineDefaultDir);
  }
  w->SetRecurseDirs(true);
  // Tar entries carry the owner of the files: the one running the test.
  if (auto* tar = dynamic_cast<TTar*>(w.get())) {
    tar->SetUnixUID(static_cast<uint32_t>(::getuid()));
    tar->SetUnixGID(static_cast<uint32_t>(::getgid()));
    if (const passwd* pw = ::getpwuid(::getuid())) tar->SetUnixUName(pw->pw_name);
    if (const group* gr = ::getgrgid(::getgid())) tar->SetUnixGName(gr->gr_name);
  }
  if (Tune) Tune(*w);
  return w->Compress();
}

// The names in an archive as python's tarfile lists them (one per line), or its error.
inline std::string PyTarNames(const std::string& Archive) {
  std::string out;
  Py("import sys, tarfile\nwith tarfile.open(sys.argv[1]) as t:\n    for m in t.getmembers(): print(m.name)\n",
     {Archive}, &out);
  return out;
}

}  // namespace tg
