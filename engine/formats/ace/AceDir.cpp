/*
 * Lists the entries of an ACE archive for the directory reader, which drives it through the
 * TArcDirWalk made at the bottom. Start checks the main header and sets the reader's position and
 * fixed header size; Header then decodes one file header from the reader's buffer and moves the
 * position past that entry's data. When an entry runs on into another volume, Header also swaps
 * the reader's stream for that volume. A TAceListing carries the volume number, the first volume's
 * name and the packed sum from one call to the next.
 */
#include "engine/formats/ace/AceDir.h"

#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/component/Volumes.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "engine/formats/ace/AceHeaders.h"

namespace {

// The listing in progress.
struct TAceListing {
  uint8_t VersionMade = 0;
  int64_t PackedSum = 0;
  int Volume = 0;
  std::string FirstVolume;
};

// Reads the main header at the start of the open stream and points the walk behind it.
bool StartVolume(TAceListing& L, TArcDir& Dir, int64_t Start) {
  uint8_t m[qp::ace::kMainFixed];
  qp::ace::TAceMain main;
  if (!Dir.FStream || Dir.FStream->Seek(Start, soFromBeginning) != Start ||
      Dir.FStream->Read(m, sizeof m) != static_cast<int32_t>(sizeof m) || !qp::ace::DecodeMain(m, sizeof m, main))
    return false;
  // The header is read again, now all HeadSize bytes from its type byte on, because the check
  // covers the whole header and the 31 fixed bytes may be only its beginning.
  std::vector<uint8_t> body(main.HeadSize);
  if (Dir.FStream->Seek(Start + 4, soFromBeginning) != Start + 4 ||
      Dir.FStream->Read(body.data(), static_cast<int32_t>(body.size())) != static_cast<int32_t>(body.size()) ||
      !qp::ace::MainHeaderSound(main, body.data(), body.size()))
    return false;
  L.VersionMade = main.VerCreated;
  Dir.FReadPos = Start + 4 + main.HeadSize;
  Dir.FFixedSize = static_cast<int>(qp::ace::kFileFixed);
  return true;
}

void AceStart(TAceListing& L, TArcDir& Dir) {
  L.FirstVolume = Dir.ArchiveFile();
  const int64_t start = Dir.ArcStartOffset() > 0 ? Dir.ArcStartOffset() : 0;
  if (!StartVolume(L, Dir, start)) {
    Dir.FFixedSize = 0;
    Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
  }
}

// The next volume of the set, asked for as the reader asks for every volume; false when it
// cannot be had (the run is then cancelled).
bool NextVolume(TAceListing& L, TArcDir& Dir) {
  // Volume counts from 0, so for a first volume "set.ace" the first change asks for "set.c00" and
  // the second for "set.c01".
  std::string name = qp::ace::VolumeName(L.FirstVolume, L.Volume + 1);
  TZipVolumes volumes(Dir);
  volumes.VolumeNumber = L.Volume;
  if (!volumes.GetNextVolume(name, L.Volume + 1)) {
    Dir.SetCancel(true);
    return false;
  }
  auto next = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
  if (next->Handle < 0) {
    Dir.DoError(name, "", "0", ERR_OPENING_FILE);
    Dir.SetCancel(true);
    return false;
  }
  // The listing moves on only once the new file is open. The archive size has to follow the
  // stream, since AceHeader ends a walk by jumping to it. The headers of a later volume are looked
  // for at 0; the archive's start offset applies to the first volume alone.
  ++L.Volume;
  Dir.FStream = std::move(next);
  Dir.SetArchiveSize(Dir.FStream->Size());
  return StartVolume(L, Dir, 0);
}

void AceHeader(TAceListing& L, TArcDir& Dir) {
  const uint8_t* b = Dir.FHeaderBuf.data();
  qp::ace::TAceFile f;
  qp::ace::DecodeFile(b, qp::ace::kFileFixed, f);
  const int64_t start = Dir.FHeaderOffset;
  if (f.Type != qp::ace::kTypeFile) {
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  // The 4 bytes are the check and the size field, which HeadSize leaves out: a header at 44 with
  // HeadSize 41 and PackSize 1000 puts the next one at 1089.
  const int64_t next = start + 4 + f.HeadSize + static_cast<int64_t>(f.PackSize);
  if (f.HeadSize + 4u > 257u || f.NameSize > 256) {
    Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
    Dir.FReadPos = next;
    return;
  }
  std::string name(f.NameSize, '\0');
  if (f.NameSize && Dir.FStream->Read(name.data(), f.NameSize) != f.NameSize) {
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  name = BackslashToSlash(name);
  Dir.SetCurrentFileName(name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
  Dir.FReadPos = next;
  const bool continued = f.Flags & qp::ace::kSplitBefore;
  L.PackedSum = continued ? L.PackedSum + f.PackSize : f.PackSize;
  const bool folder = f.Attr & qp::ace::kAttrDirectory;
  if (continued) {
    // Later parts of a file reported at its first part add only their packed size.
    Dir.FTotalPackedSize += f.PackSize;
  } else {
    Dir.ClearView();
    if (Dir.PassesEntry(name, folder, true)) {
      if (!folder) {
        Dir.FTotalPackedSize += f.PackSize;
        Dir.FTotalUnpackedSize += f.OrigSize;
      }
      Dir.FEntryName = name;
      Dir.FEntryDosDate = f.DosTime;
      Dir.FEntryDate = Dir.DosDateToDateTimeV(f.DosTime);
      Dir.FVersionMadeBy = Dir.FVersionNeeded = L.VersionMade;
      Dir.FPackedSize = L.PackedSum;
      Dir.FUnpackedSize = f.OrigSize;
      Dir.FEntryCrc = f.Crc32;
      Dir.FEncrypted = f.Flags & qp::ace::kPassword;
      Dir.FMethodId = f.TechQuality;
      Dir.FMethodName = GetMethodName(atAce, f.TechQuality, 0, folder);
      Dir.FExternalAttr = Dir.FInternalAttr = static_cast<uint16_t>(f.Attr);
      Dir.FExternalAttr32 = f.Attr & 0xFFFF;
      Dir.FRatio = static_cast<uint8_t>(CompressionRatio(Dir.FUnpackedSize, Dir.FPackedSize));
      Dir.DoRead(start);
    }
  }
  // This comes last because it replaces the stream and the read position, both of which the lines
  // above still use for the current volume.
  if (f.Flags & qp::ace::kSplitAfter) NextVolume(L, Dir);
}

class TAceDirWalk final : public TArcDirWalk {
 public:
  void Start(TArcDir& Dir) override { AceStart(FListing, Dir); }
  void Header(TArcDir& Dir) override { AceHeader(FListing, Dir); }

 private:
  TAceListing FListing;
};

}  // namespace

std::unique_ptr<TArcDirWalk> NewAceDirWalk() { return std::make_unique<TAceDirWalk>(); }
