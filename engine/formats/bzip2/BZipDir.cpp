/*
 * Builds the one-entry listing of a bzip2 file from the file itself. The step reads the first 10
 * bytes, fills the entry's fields in Dir, then decodes the whole input with its output dropped.
 * That decode decides both the size shown and whether an error follows the entry.
 */
#include "engine/formats/bzip2/BZipDir.h"

#include "engine/base/Gbls.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/bzip2/UnBZip.h"
#include "engine/read/ArcDir.h"
#include "platform/fileops.h"

namespace {

void BZipStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;
  Dir.FReadPos = Dir.ArchiveSize();
  uint8_t b[10] = {};
  // Fewer than 10 readable bytes end the step here, before the view is cleared or an entry
  // counted.
  if (!Dir.FStream || Dir.FStream->Seek(0, soFromBeginning) != 0 || Dir.FStream->Read(b, 10) != 10) return;
  Dir.ClearView();
  const std::string name = UnBZipOutputName(Dir.ArchiveFile());
  Dir.SetCurrentFileName(name);
  Dir.FEntryName = name;
  // Provisional: a 14-byte file shows 4 until a complete decode replaces the unpacked size.
  Dir.FPackedSize = Dir.FUnpackedSize = std::max<int64_t>(0, Dir.ArchiveSize() - 10);
  // The streams are decoded and checked, as a test would, so that a file cut short or damaged
  // is reported when it is listed; a whole one shows the size it decodes to.
  TBzExtractStatus st;
  TMemoryStream32 none;
  // Decoding starts at the stream's position, which the header read left at 10.
  Dir.FStream->Seek(0, soFromBeginning);
  // Returning Count marks each block as written; any other value would end the decode as a write
  // failure.
  ExtractBZip2Stream(nullptr, nullptr, *Dir.FStream, {}, Dir.ArchiveSize(), Dir.ArchiveSize(), Dir.ArchiveSize(),
                     none, [](TStream&, const void*, int32_t Count) { return Count; }, &st, true);
  const bool whole = st.Completed && !st.DataError;
  if (whole) Dir.FUnpackedSize = st.BytesOut;
  uint32_t attr = qp::platform::GetFileAttributes(Dir.ArchiveFile());
  if (attr == qp::platform::faInvalid) attr = 0;
  Dir.FExternalAttr = Dir.FInternalAttr = static_cast<uint16_t>(attr);
  Dir.FExternalAttr32 = attr;
  const int32_t age = GetFileAge(Dir.ArchiveFile());
  Dir.FEntryDosDate = age == -1 ? 0x00210020u : static_cast<uint32_t>(age);
  Dir.FEntryDate = DosDateTimeToDateTime(Dir.FEntryDosDate);
  // The header's fourth byte, so "BZh6" gives 6.
  Dir.FMethodId = (b[3] >= '1' && b[3] <= '9') ? static_cast<uint16_t>(b[3] - '0') : 0;
  Dir.FFileCount = 1;
  Dir.DoRead(11);
  if (!whole) Dir.DoError(Dir.ArchiveFile(), "", "0", st.Cut ? ERR_UNEXPECTED_END_OF_FILE : ERR_CORRUPT_INPUT);
}

}  // namespace

const TArcDirSteps BZipDirSteps{BZipStart, nullptr};
