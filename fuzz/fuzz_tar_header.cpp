// Tar listing over hostile bytes: header checksums, octal fields, GNU long names and the
// offsets they lead to; also the DOS date and attribute renderings of the component base. The
// same bytes then go through the directory reader and the tar extractor (test and extraction
// into a private folder: names, links and hard links must stay inside it). The seed in
// fuzz/seeds/tar_header holds links and names that lead out of the target.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/component/Base.h"
#include "engine/base/DateTime.h"
#include "engine/formats/tar/TarHeader.h"
#include "engine/io/Streams.h"
#include "fuzz_dos_archives.h"

namespace {
struct Lister : TZipCommon {
  void Walk(TStream& s) {
    SetArchiveSize(s.Size());
    bool pending = false;
    int64_t next = 0;
    uint8_t header[512];
    for (int guard = 0; guard < 4096 && next >= 0 && next + 512 <= ArchiveSize(); ++guard) {
      const int64_t at = next;
      s.SetPosition(at);
      if (s.Read(header, 512) != 512) break;
      if (!ReadTarEntryHeader(s, header, pending, next)) break;
      if (next <= at) break;  // the caller's rule: headers only move forward
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream32 s;
  if (size) s.WriteBuffer(data, static_cast<int32_t>(size));
  Lister l;
  l.Walk(s);
  // The tar reader of the writer and the extractor: long names and links, PAX records,
  // ustar prefixes and base-256 numbers; it only ever moves forward.
  {
    TTarReader reader(s, static_cast<int64_t>(size), 0);
    TTarEntry e;
    int64_t last = -1;
    for (int guard = 0; guard < 4096 && reader.Next(e) == TTarStep::Entry; ++guard) {
      if (e.Next <= last) __builtin_trap();
      last = e.Next;
      (void)TarNameToHost(e.Name);
    }
    std::vector<std::pair<std::string, std::string>> records;
    if (ParsePaxRecords(std::string(reinterpret_cast<const char*>(data), size), records))
      (void)MakePaxRecords(records);
    int64_t v = 0;
    if (size >= 12) (void)ReadTarNumber(data, 12, v);
  }
  qpfuzz::ReadArchive(data, size, atTar, "input.tar");
  if (size >= 5) {
    uint32_t v;
    std::memcpy(&v, data, 4);
    (void)l.DosDateToDateTimeV(v);
    l.SetArcType(static_cast<TArcType>(data[4] % 40));
    l.SetEntryHostByte(data[4] & 3);
    (void)l.GetAttrString(v, '-');
    (void)OctalStrToInt(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
