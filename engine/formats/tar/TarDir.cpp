/*
 * Lists a tar by running TTarReader over the whole stream in the start step and giving each
 * accepted entry to DoRead. The fields of Dir describe one entry at a time, so they must be filled
 * before that call. Damage stops the walk with an error, after the entries in front of it were
 * reported.
 */
#include "engine/formats/tar/TarDir.h"

#include <stdexcept>

#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/tar/TarHeader.h"
#include "engine/read/ArcDir.h"

namespace {


void TarStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;  // the walk below is the whole listing
  Dir.FReadPos = Dir.ArchiveSize();
  if (!Dir.FStream) return;
  TTarReader reader(*Dir.FStream, Dir.ArchiveSize(), 0);
  TTarEntry e;
  while (!Dir.GetCancel()) {
    const TTarStep step = reader.Next(e);
    if (step == TTarStep::End) break;
    if (step == TTarStep::Damaged) {
      Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
      break;
    }
    const bool folder = e.IsFolder();
    std::string name = TarNameToHost(e.Name);
    // A folder known by its type alone may be stored without the slash; the filter and the host
    // get one form.
    if (folder && (name.empty() || name.back() != '/')) name += '/';
    Dir.SetCurrentFileName(name);
    if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
    const bool file = e.IsRegular() || e.Sparse || e.Type == TarTypeHardLink || e.Type == TarTypeSymLink;
    if (!file && !folder) continue;
    Dir.ClearView();
    if (!Dir.PassesEntry(name, folder, true)) continue;
    // Links and folders count as 0 bytes, whatever size their header gives.
    const int64_t size = (e.IsRegular() || e.Sparse) && !folder ? e.Size : 0;
    // A sparse file unpacks to its own length; its stored pieces are the packed size.
    const int64_t unpacked = e.Sparse && !e.SparseBad && !folder ? e.RealSize : size;
    Dir.FTotalPackedSize += size;
    Dir.FTotalUnpackedSize += unpacked;
    Dir.FEntryName = name;
    try {
      Dir.FEntryDate = UnixTimeToDateTime(e.MTime);
      Dir.FEntryDosDate = DateTimeToDosDateTime(Dir.FEntryDate);
    } catch (const std::exception&) {
      // A time that cannot be converted gets the default date, and the entry is still listed.
      Dir.FEntryDate = DefaultDosDateTime;
      Dir.FEntryDosDate = DosDateFloor;
    }
    Dir.FPackedSize = size;
    Dir.FUnpackedSize = unpacked;
    Dir.FEntryCrc = e.Checksum;
    Dir.FMethodId = 0;
    Dir.FMethodName = GetMethodName(atTar, 0, 0, folder, -1, name);
    Dir.FExternalAttr = folder ? 0x10 : 0;
    Dir.FInternalAttr = Dir.FExternalAttr;
    // The mode goes above the DOS attributes: a folder with mode 0755 (0x1ED) gives 0x01ED0010.
    Dir.FExternalAttr32 = ((e.Mode & 0xFFFFu) << 16) | Dir.FExternalAttr;
    Dir.FRatio = 0;
    Dir.DoRead(e.HeaderPos);
  }
}

}  // namespace

const TArcDirSteps TarDirSteps{TarStart, nullptr};
