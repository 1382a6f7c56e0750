/*
 * Lists the files of a cabinet, and of the cabinets that follow it in a set, one entry per call.
 * Start reads the header and leaves the position and fixed size of the first file entry in
 * TArcDir; Header then takes one loaded entry, reads its name from the stream and passes it on.
 * The counters in TCabWalk last from call to call, so Start has to come first. After the last
 * entry of a cabinet the stream of the next one is swapped in, and setting FReadPos to the archive
 * size ends the walk.
 */
#include "engine/formats/cab/CabDir.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/base/Gbls.h"
#include "engine/component/Volumes.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/cab/CabFormat.h"
#include "engine/read/ArcDir.h"

namespace {

namespace cab = qp::cab;

// The walk's header values.
struct TCabWalk {
  cab::CabDirectory Dir;
  uint16_t FirstFolderType = 0;
  int Remaining = 0;
  std::string Cabinet;                // the cabinet being read
  std::set<std::string> Visited;      // cabinets of this walk, so a set cannot go round
  int Number = 0;                     // cabinets read before this one
};

cab::CabReadAt ReaderOf(TStream& S) {
  // The lambda holds the stream by reference, so it must not outlive S; -1 tells the header reader
  // that the seek failed.
  return [&S](int64_t Position, void* Buffer, int32_t Count) -> int32_t {
    if (S.Seek(Position, soFromBeginning) != Position) return -1;
    return S.Read(Buffer, Count);
  };
}

// Header, set names and first folder of the cabinet now open, starting at Start. False after
// reporting 25114 (File, Volume) when there is no readable cabinet header.
bool ReadStart(TCabWalk& W, TArcDir& D, int64_t Start, const std::string& File, const std::string& Volume) {
  if (cab::ReadCabHeader(ReaderOf(*D.FStream), Start, W.Dir) != cab::CabReadResult::Ok) {
    D.DoError(File, "", Volume, ERR_BAD_FILE_HEADER);
    D.FReadPos = D.ArchiveSize();
    D.FFixedSize = 0;
    return false;
  }
  W.FirstFolderType = 0;
  uint8_t rec[cab::kFolderSize];
  if (W.Dir.Header.FolderCount > 0 && D.FStream->Seek(Start + W.Dir.FirstFolderPos, soFromBeginning) >= 0 &&
      D.FStream->Read(rec, sizeof rec) == static_cast<int32_t>(sizeof rec)) {
    cab::CabFolder f;
    f.Load(rec);
    W.FirstFolderType = f.CompressionType;
  }
  W.Remaining = W.Dir.Header.FileCount;
  D.FReadPos = Start + W.Dir.Header.FilesOffset;
  D.FFixedSize = static_cast<int>(cab::kFileSize);
  if (W.Remaining == 0) D.FReadPos = D.ArchiveSize();
  return true;
}

// Moves the walk to the next cabinet of the set, or ends it.
void NextCabinet(TCabWalk& W, TArcDir& D) {
  D.FReadPos = D.ArchiveSize();
  if (!(W.Dir.Header.Flags & cab::kNextCabinet)) return;
  // The stored name may only name a file beside the first cabinet.
  const std::string nextName = GetFileName(BackslashToSlash(W.Dir.NextCabinet));
  // Copied, because ReadStart clears W.Dir before it may report this text as the volume; a
  // reference into W.Dir would be empty by then.
  const std::string nextDisk = W.Dir.NextDisk;
  if (nextName.empty()) return;
  std::string next = GetFilePath(D.ArchiveFile()) + nextName;
  if (CompareNames(next, D.ArchiveFile()) == 0) return;
  // A set that runs A, B, A ends here; lower-casing keeps a name that differs only in case from
  // starting it again.
  if (W.Visited.count(LowerCaseStr(next))) return;
  TZipVolumes volumes(D);
  if (!volumes.GetNextVolume(next, W.Number + 1)) return;
  auto stream = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyNone);
  if (stream->Handle < 0) {
    D.DoError(next, "", nextDisk, ERR_OPENING_FILE);
    return;
  }
  D.FStream = std::move(stream);
  // The new size must be in place before ReadStart, which uses it as the end mark.
  D.SetArchiveSize(D.FStream->Size());
  W.Cabinet = next;
  W.Visited.insert(LowerCaseStr(next));
  ++W.Number;
  ReadStart(W, D, 0, next, nextDisk);
}

class TCabDirWalk final : public TArcDirWalk {
 public:
  void Start(TArcDir& Dir) override;
  void Header(TArcDir& D) override;

 private:
  TCabWalk W;
};

void TCabDirWalk::Start(TArcDir& Dir) {
  W.Cabinet = Dir.ArchiveFile();
  W.Visited.insert(LowerCaseStr(Dir.ArchiveFile()));
  // The first cabinet may lie behind other data, so it starts at the archive offset, with a
  // negative one taken as 0; later cabinets are read from 0.
  ReadStart(W, Dir, std::max<int64_t>(0, Dir.ArcStartOffset()), Dir.ArchiveFile(), "0");
}

void TCabDirWalk::Header(TArcDir& D) {
  if (W.Remaining <= 0) {
    D.FReadPos = D.ArchiveSize();
    return;
  }
  cab::CabFile f;
  f.Load(D.FHeaderBuf.data());
  uint8_t raw[cab::kMaxName + 1];
  const int32_t got = D.FStream->Read(raw, sizeof raw);
  std::size_t used = 0;
  if (got <= 0 || !cab::TakeName(raw, static_cast<std::size_t>(got), f.Name, used)) {
    D.FReadPos = D.ArchiveSize();
    return;
  }
  // The read above may run into the next entries, so only the bytes the name used count: "a.txt"
  // moves the position by 6, its NUL included.
  D.FReadPos += static_cast<int64_t>(used);
  const std::string name = cab::HostName(f.Name, f.Attributes);
  D.SetCurrentFileName(name);
  if (D.OnReadFile) D.OnReadFile(&D, name);
  // Counted down before the filters below, so that entries left out still bring the walk to the
  // end of the cabinet.
  --W.Remaining;
  // A file that began in a cabinet read before was listed there.
  const bool seenBefore = W.Number > 0 &&
                          (f.FolderIndex == cab::kContinuedFromPrev || f.FolderIndex == cab::kContinuedPrevAndNext);
  const bool isDir = (f.Attributes & cab::kAttrDirectory) != 0;
  const int64_t header = D.FHeaderOffset;
  // A walk that begins in the middle of a set still lists files continued from an earlier cabinet,
  // since seenBefore needs Number above 0.
  if (!seenBefore && D.PassesEntry(name, isDir, true)) {
    D.ClearView();
    if (!isDir) {
      D.FTotalPackedSize += f.Size;
      D.FTotalUnpackedSize += f.Size;
    }
    D.FEntryName = name;
    D.FEntryDosDate = (static_cast<uint32_t>(f.Date) << 16) | f.Time;
    D.FEntryDate = D.DosDateToDateTimeV(D.FEntryDosDate);
    D.FVersionMadeBy = W.Dir.Header.VersionMinor;
    D.FVersionNeeded = W.Dir.Header.VersionMajor;
    // A file entry holds just the uncompressed size, so it stands for both sizes.
    D.FPackedSize = D.FUnpackedSize = f.Size;
    D.FMethodName = GetMethodName(D.ArcType(), W.FirstFolderType, 0);
    D.FMethodId = W.FirstFolderType;
    D.FExternalAttr = D.FInternalAttr = f.Attributes;
    D.FExternalAttr32 = f.Attributes;
    D.SetVolumeName(W.Cabinet);
    D.DoRead(header);
  }
  // Comes after DoRead, because it replaces the stream and the header values the entry was
  // reported with.
  if (W.Remaining == 0) NextCabinet(W, D);
}

}  // namespace

std::unique_ptr<TArcDirWalk> NewCabDirWalk() { return std::make_unique<TCabDirWalk>(); }
