// Shared helpers of the LHA and BH tests: running a component with its reports collected,
// listing through the directory reader, the trees that extractions leave, and lhasa.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/read/ArcDir.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace lhatest {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

inline const std::string kFixtures = QP_SOURCE_DIR "/tests/fixtures/lha/";
inline const std::string kLhasa = "/usr/bin/lhasa";

inline bool HaveProgram(const std::string& Path) { return ::access(Path.c_str(), X_OK) == 0; }

// What a component reported during a run.
struct TReports {
  std::vector<int> Errors;                  // message ids of OnError
  std::vector<std::string> ErrorNames;      // their file names
  std::map<std::string, bool> Ends;         // OnEnd: name -> CRC verdict
  bool Has(int Id) const {
    for (int e : Errors)
      if (e == Id) return true;
    return false;
  }
  int Failed() const {
    int n = 0;
    for (const auto& [name, ok] : Ends) n += ok ? 0 : 1;
    return n;
  }
  template <class C>
  void Attach(C& Component) {
    Component.OnError = [this](TObject*, const std::string& File, const std::string&, const std::string&, int Id) {
      Errors.push_back(Id);
      ErrorNames.push_back(File);
    };
    Component.OnEnd = [this](TObject*, const std::string& File, bool Pass) { Ends[File] = Pass; };
  }
};

// One entry as the directory reader shows it.
struct TListed {
  std::string Name;
  int64_t Packed = 0;
  int64_t Size = 0;
  uint32_t Crc = 0;
  uint16_t Method = 0;
  bool Encrypted = false;
  uint32_t DosDate = 0;
};

inline std::vector<TListed> List(const std::string& Archive, TReports* Reports = nullptr) {
  TArcDir d;
  if (Reports) Reports->Attach(d);
  d.SetArchiveFile(Archive);
  d.SetFileSpec({"*"});
  d.SetShowEmptyDirs(true);
  std::vector<TListed> out;
  d.OnRead = [&](TObject*, int64_t, int) {
    out.push_back({d.EntryName(), d.PackedSize(), d.UnpackedSize(), d.EntryCrc(), d.MethodId(), d.Encrypted(),
                   d.EntryDosDate()});
  };
  d.Activate();
  return out;
}

// A regular file of an extracted tree: its bytes and modification time.
struct TTreeFile {
  std::string Data;
  int64_t MTime = 0;
};

// Every regular file below Root by its path relative to Root (links are not followed).
inline std::map<std::string, TTreeFile> Tree(const std::string& Root) {
  std::map<std::string, TTreeFile> out;
  for (const auto& [name, e] : qp::test::TreeSnapshot(Root))
    if (e.Kind == qp::test::TTreeEntry::File) out[name] = {e.Data, static_cast<int64_t>(e.MTime)};
  return out;
}

// Every path (files, folders, links) below Root, each by its own name.
inline std::vector<std::string> AllPaths(const std::string& Root) {
  std::vector<std::string> out;
  for (const auto& entry : qp::test::TreeSnapshot(Root)) out.push_back(entry.first);
  return out;
}

// Extracts Archive with lhasa into Dir (made when missing); the exit status.
inline int LhasaExtract(const std::string& Archive, const std::string& Dir) {
  fs::create_directories(Dir);
  std::string out;
  return qp::test::RunProgram({kLhasa, "xqfw=" + Dir, Archive}, &out);
}

inline void PutLe16(Bytes& B, uint16_t V) {
  B.push_back(static_cast<uint8_t>(V));
  B.push_back(static_cast<uint8_t>(V >> 8));
}
inline void PutLe32(Bytes& B, uint32_t V) {
  PutLe16(B, static_cast<uint16_t>(V));
  PutLe16(B, static_cast<uint16_t>(V >> 16));
}

// CRC-16 (reflected 0xA001, start 0) of LHA entries.
inline uint16_t Crc16(const std::string& Data) {
  uint16_t c = 0;
  for (unsigned char b : Data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
  }
  return c;
}

// A stored entry with a level-2 header made by hand: folder and file name headers as given
// (raw bytes), then the data.
inline Bytes Level2StoredEntry(const std::string& Folder, const std::string& Name, const std::string& Data,
                               uint32_t UnixTime = 1262304000, char Os = 'U') {
  Bytes ext;
  const auto header = [&](uint8_t Type, const std::string& Body) {
    ext.push_back(Type);
    ext.insert(ext.end(), Body.begin(), Body.end());
  };
  // Each header ends with the size of the next one; the first size sits in the base header.
  std::vector<std::pair<uint8_t, std::string>> parts;
  if (!Name.empty()) parts.push_back({0x01, Name});
  if (!Folder.empty()) parts.push_back({0x02, Folder});
  Bytes b;
  const uint16_t total = static_cast<uint16_t>(26 + [&] {
    std::size_t n = 0;
    for (auto& p : parts) n += 3 + p.second.size();
    return n;
  }());
  PutLe16(b, total);
  const std::string method = "-lh0-";
  b.insert(b.end(), method.begin(), method.end());
  PutLe32(b, static_cast<uint32_t>(Data.size()));
  PutLe32(b, static_cast<uint32_t>(Data.size()));
  PutLe32(b, UnixTime);
  b.push_back(0x20);
  b.push_back(2);
  PutLe16(b, Crc16(Data));
  b.push_back(static_cast<uint8_t>(Os));
  PutLe16(b, parts.empty() ? 0 : static_cast<uint16_t>(3 + parts[0].second.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    header(parts[i].first, parts[i].second);
    PutLe16(ext, i + 1 < parts.size() ? static_cast<uint16_t>(3 + parts[i + 1].second.size()) : 0);
  }
  b.insert(b.end(), ext.begin(), ext.end());
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

}  // namespace lhatest
