// Type detection and the zip directory over hostile bytes: signatures, executable headers
// (PE resource tree, ELF tables), the embedded scan, the end-record search, central records
// and their extra fields, and the first local header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/detect/ArcType.h"
#include "engine/base/Masks.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  TMemoryStream32 s;
  if (size) s.Write(data, static_cast<int32_t>(size));
  s.SetPosition(0);

  TArcDetection d;
  DetectArcType(&s, "", d);

  TMainCommentStream comment;
  TZipDirInfo info;
  FindCentralDirectory(s, s.Size(), 0, info, &comment);
  std::vector<TZipCentralEntry> entries;
  ReadCentralEntries(s, info, atZip, entries, 4096);
  for (const auto& e : entries) {
    const int64_t at = static_cast<int64_t>(e.LocalHeaderOffset & 0x7FFFFFFFFFFFFFFFull) + info.OffsetDelta;
    uint8_t rec[LocalFileHeader::Size];
    if (at < 0 || s.Seek(at, soFromBeginning) != at || s.Read(rec, sizeof rec) != sizeof rec) continue;
    LocalFileHeader h;
    h.Load(rec);
    s.Seek(h.NameLength, soFromCurrent);
    uint32_t u = h.UncompressedSize, c = h.CompressedSize;
    TZipExtraState st;
    ReadExtraField(s, h.ExtraLength, true, 0, {&u, &c, nullptr}, e.StoredName, st,
                   [](int, int, int64_t) {});
  }
  LocalFileHeader first;
  FindFirstLocalHeader(s, first);
  bool enc = false;
  FindEmbeddedZipOffset(s, enc);

  // The first bytes as a wildcard mask against the next ones as a name.
  if (size >= 2) {
    const std::size_t split = data[0] % size;
    const std::string mask(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
    const std::string name(reinterpret_cast<const char*>(data + split), size - split);
    try {
      TInternalMask m(mask.substr(0, 200));
      m.Matches(name.substr(0, 300));
    } catch (const EMaskException&) {
    }
  }
  return 0;
}
