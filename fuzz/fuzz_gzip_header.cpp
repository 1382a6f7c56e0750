// gzip and compress headers over hostile bytes: the optional fields (extra, name, comment,
// header CRC) cut anywhere, names of any bytes, and the entry name derived from them; then the
// members are walked as the extractor does, each checked against its trailer, and extracted
// into a private folder under the stored name (which must stay inside it). The seeds in
// fuzz/seeds/gzip_header store names that lead out of the target.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/formats/gzip/UnGZip.h"
#include "engine/io/Streams.h"
#include "engine/read/ZipCheck.h"
#include "fuzz_dos_archives.h"

namespace {

// The whole extractor needs a file: one per process, rewritten for each input.
std::string ScratchFile() {
  static std::string name = [] {
    // Beside the other targets' folders (TMPDIR), not in the shared /tmp.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qpfuzzgzXXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    return tmpl;
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream32 s;
  if (size) s.WriteBuffer(data, static_cast<int32_t>(size));
  TGZipHeader h;
  if (ReadGZipHeader(s, 0, h)) (void)GZipEntryName(h, "/x/archive.tgz");
  const std::string file = ScratchFile();
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    TUnGZip x;
    x.SetArchiveFile(file);
    x.SetArcType(atGZip);
    x.SetFileSpec({"*"});
    x.ExtractWithMode(9);
  }
  qpfuzz::ReadArchive(data, size, atGZip, "input.gz");
  return 0;
}
