// Small helpers of the bzip2 and PPMd tests: running the peer tools, temporary folders,
// deterministic sample data and hand-made zip files around one entry.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/io/Streams.h"
#include "tests/support/TestSupport.h"

namespace bp {

using Bytes = std::vector<uint8_t>;

inline bool HaveTool(const char* Path) { return ::access(Path, X_OK) == 0; }

// Runs Argv (no shell); stdin from InFile (or /dev/null), stdout to OutFile (or /dev/null).
// Returns the exit status, -1 when it did not run normally.
inline int Run(const std::vector<std::string>& Argv, const std::string& OutFile = {}, const std::string& InFile = {}) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int in = ::open(InFile.empty() ? "/dev/null" : InFile.c_str(), O_RDONLY);
    const int out = OutFile.empty() ? ::open("/dev/null", O_WRONLY) : ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> v;
    for (const auto& a : Argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    ::execv(v[0], v.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private folder, removed with its contents at the end of the scope.
class TempFolder {
 public:
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }

 private:
  qp::test::TempDir FDir{"qpbz"};

 public:
  std::string Path = FDir.Path();
};

inline Bytes ReadFile(const std::string& Name) { return qp::test::ReadBytes(Name); }
inline void WriteFile(const std::string& Name, const Bytes& Data) { qp::test::WriteFile(Name, Data); }

// The bytes of a memory stream, and a memory stream refilled with Data from its start.
inline Bytes StreamBytes(TMemoryStream32& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return Bytes(p, p + s.Size());
}

inline void LoadStream(TMemoryStream32& s, const Bytes& Data) {
  s.Clear();
  if (!Data.empty()) s.Write(Data.data(), static_cast<int32_t>(Data.size()));
  s.SetPosition(0);
}

inline uint32_t Crc32(const Bytes& Data) {
  return static_cast<uint32_t>(::crc32(0, Data.data(), static_cast<uInt>(Data.size())));
}

// Text-like data from a fixed vocabulary: compressible, with enough context variety that
// a small model memory fills and restarts.
inline Bytes TextSample(std::size_t Size, uint32_t Seed = 1) {
  static const char* words[] = {"the ",    "archive ", "entry ",  "stream ", "model ",  "context ", "symbol ",
                                "range ",  "coder ",   "order ",  "memory ", "restart ", "file ",    "bytes ",
                                "header ", "zip ",     "data\n",  "of ",     "and ",     "for ",     "with ",
                                "PPMd ",   "bzip2 ",   "block ",  "size ",   "table ",   "value ",   "42 ",
                                "1997 ",   "(x) ",     "{y}; ",   "a=b; ",   "Quill ",   "pack "};
  Bytes out;
  out.reserve(Size);
  uint32_t s = Seed * 2654435761u + 12345;
  while (out.size() < Size) {
    s = s * 1103515245u + 12345u;
    const char* w = words[(s >> 16) % (sizeof(words) / sizeof(words[0]))];
    for (const char* c = w; *c && out.size() < Size; ++c) out.push_back(static_cast<uint8_t>(*c));
    if (((s >> 8) & 63) == 0) {
      // Now and then a run of new symbols, so that the model sees rare contexts too.
      for (int i = 0; i < 5 && out.size() < Size; ++i) out.push_back(static_cast<uint8_t>((s >> (i * 3)) & 0xFF));
    }
  }
  return out;
}

// Binary-looking data with a skewed byte distribution (fills order-1 contexts widely).
inline Bytes BinarySample(std::size_t Size, uint32_t Seed = 7) {
  Bytes out(Size);
  uint32_t s = Seed;
  for (auto& b : out) {
    s = s * 1664525u + 1013904223u;
    const uint32_t r = s >> 24;
    b = static_cast<uint8_t>(r < 64 ? 0 : r < 96 ? 0xFF : r < 112 ? 'A' : (s >> 8) & 0xFF);
  }
  return out;
}

// Bytes with no structure for a coder to find.
inline Bytes Noise(std::size_t Size, uint32_t Seed) {
  Bytes b(Size);
  for (auto& v : b) {
    Seed = Seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(Seed >> 23);
  }
  return b;
}

// The single entry of a zip file as its local header describes it.
struct LocalEntry {
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint32_t Crc = 0;
  uint64_t CompressedSize = 0;
  uint64_t Size = 0;
  std::string Name;
  Bytes Data;  // the compressed data
};

inline uint16_t Get16(const Bytes& b, std::size_t p) { return static_cast<uint16_t>(b[p] | (b[p + 1] << 8)); }
inline uint32_t Get32(const Bytes& b, std::size_t p) { return Get16(b, p) | (static_cast<uint32_t>(Get16(b, p + 2)) << 16); }

// Every local header from the start of Zip (sizes from the local header; entries with a data
// descriptor are not supported here).
inline std::vector<LocalEntry> LocalEntries(const Bytes& Zip) {
  std::vector<LocalEntry> out;
  std::size_t p = 0;
  while (p + 30 <= Zip.size() && Get32(Zip, p) == 0x04034b50) {
    LocalEntry e;
    e.Flags = Get16(Zip, p + 6);
    e.Method = Get16(Zip, p + 8);
    e.Crc = Get32(Zip, p + 14);
    e.CompressedSize = Get32(Zip, p + 18);
    e.Size = Get32(Zip, p + 22);
    const uint16_t nl = Get16(Zip, p + 26), xl = Get16(Zip, p + 28);
    e.Name.assign(reinterpret_cast<const char*>(&Zip[p + 30]), nl);
    const std::size_t data = p + 30 + nl + xl;
    if (data + e.CompressedSize > Zip.size()) break;
    e.Data.assign(Zip.begin() + static_cast<long>(data), Zip.begin() + static_cast<long>(data + e.CompressedSize));
    out.push_back(std::move(e));
    p = data + e.CompressedSize;
  }
  return out;
}

// A zip file of one entry: local header, Data, central directory and end record.
inline Bytes MakeZip(const std::string& Name, uint16_t Method, uint32_t Crc, uint32_t Size, const Bytes& Data) {
  Bytes z;
  auto p16 = [&](uint16_t v) {
    z.push_back(v & 0xFF);
    z.push_back(v >> 8);
  };
  auto p32 = [&](uint32_t v) {
    p16(v & 0xFFFF);
    p16(v >> 16);
  };
  const uint16_t version = Method == 98 ? 63 : Method == 12 ? 46 : 20;
  p32(0x04034b50);
  p16(version);
  p16(0);
  p16(Method);
  p16(0);
  p16(0x21);  // 1980-01-01
  p32(Crc);
  p32(static_cast<uint32_t>(Data.size()));
  p32(Size);
  p16(static_cast<uint16_t>(Name.size()));
  p16(0);
  z.insert(z.end(), Name.begin(), Name.end());
  z.insert(z.end(), Data.begin(), Data.end());
  const uint32_t cdStart = static_cast<uint32_t>(z.size());
  p32(0x02014b50);
  p16(0x0300 | version);
  p16(version);
  p16(0);
  p16(Method);
  p16(0);
  p16(0x21);
  p32(Crc);
  p32(static_cast<uint32_t>(Data.size()));
  p32(Size);
  p16(static_cast<uint16_t>(Name.size()));
  p16(0);
  p16(0);
  p16(0);
  p16(0);
  p32(0100644u << 16);
  p32(0);
  z.insert(z.end(), Name.begin(), Name.end());
  const uint32_t cdSize = static_cast<uint32_t>(z.size()) - cdStart;
  p32(0x06054b50);
  p16(0);
  p16(0);
  p16(1);
  p16(1);
  p32(cdSize);
  p32(cdStart);
  p16(0);
  return z;
}

}  // namespace bp
