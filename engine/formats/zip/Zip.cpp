/*
 * Writes, updates and reads zip archives on top of TCompBase. For a new entry BuildLocalHeader
 * prepares a provisional header, FinishLocalHeader fills in the final sizes, CRC and method, and
 * AddCentralRecord turns the result into a directory copy. Entries of an existing archive come in
 * through ReadExistingDirectory and are marked to be kept or dropped. FinishArchive then writes
 * the directory and end records, either to one file or across several disks. Member fields carry
 * the state of the current entry and of the directory between these calls, so their order matters.
 * Comment editing uses the same reader and writers without a compression run.
 */
#include "engine/formats/zip/Zip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "engine/base/Err_Msgs.h"
#include "engine/crypt/AES.h"
#include "engine/io/DiskManager.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/zip/DiskSpan.h"
#include "engine/formats/zip/ZipMethods.h"
#include "engine/write/WriterSteps.h"

namespace {

constexpr uint32_t kAll32 = 0xFFFFFFFFu;

bool IsAe2(uint8_t Encryption) {
  return Encryption == emAes2_128 || Encryption == emAes2_192 || Encryption == emAes2_256;
}

// Maps the vendor version and strength of an AES extra field to one enumerator. It counts up from
// the 128-bit member, so the three key sizes of each version must stay consecutive in the enum:
// version 2 with strength 3 gives emAes2_128 + 2. FinishLocalHeader does the reverse sum.
TEncryptionMethod AesMethodOf(const AesExtra& Aes) {
  const int s = Aes.Strength;
  if (s < 1 || s > 3) return emUnsupported;
  const int base = Aes.VendorVersion == 1 ? emAes1_128 : emAes2_128;
  return static_cast<TEncryptionMethod>(base + s - 1);
}

// The extra field without the blocks that carry 64-bit sizes and offsets (the writer puts
// a fresh Zip64 block behind when the entry needs one). A damaged field is kept up to the
// last whole block.
std::vector<uint8_t> StripSizeBlocks(const std::vector<uint8_t>& Field) {
  // Walks the field block by block, each being a 2-byte id, a 2-byte length and that many bytes.
  // Example: a 16-byte Zip64 block followed by a 5-byte block makes 29 bytes; the first ends at 20
  // and is skipped, the second ends at 29 and is kept, so 9 bytes come back.
  std::vector<uint8_t> out;
  std::size_t p = 0;
  while (p + 4 <= Field.size()) {
    const uint16_t id = GetU16(&Field[p]);
    const uint16_t len = GetU16(&Field[p + 2]);
    // A block whose length runs past the field ends the walk before anything of it is copied, so
    // the iterators below stay inside the vector.
    if (p + 4 + len > Field.size()) break;
    if (id != Zip64ExtraId && id != SizeHighExtraId)
      out.insert(out.end(), Field.begin() + static_cast<long>(p), Field.begin() + static_cast<long>(p + 4 + len));
    p += 4u + len;
  }
  return out;
}

// A kept entry under a new name keeps its host and external attributes: an entry of a Unix
// zip tool holds its link or permissions in the mode there. Only a DOS-host entry whose new
// name is neither ASCII nor UTF-8 moves to host 3, whose names readers take as they are.
void RenamedEntryHost(CentralFileHeader& C, const std::string& Name) {
  // The UTF-8 flag is recomputed for the new name before the host is looked at, because the test
  // below relies on the new flag and not on the one the old name had.
  C.Flags = static_cast<uint16_t>((C.Flags & ~GeneralPurposeUtf8Flag) |
                                  TRegisterArcDir::GeneralPurposeFlagsForName(Name, 0));
  if (TRegisterArcDir::IsPlainAscii(Name) || (C.Flags & GeneralPurposeUtf8Flag) ||
      !TRegisterArcDir::OemHostByte(C.VersionMadeBy >> 8))
    return;
  // The high byte is the host and the low byte the version, so only the host changes: 0x0014
  // becomes 0x0314. The attributes are converted afterwards, since their conversion depends on the
  // new host.
  C.VersionMadeBy =
      static_cast<uint16_t>((VersionMadeByUnixName & 0xFF00) | (C.VersionMadeBy & 0xFF));
  C.ExternalAttributes =
      TRegisterArcDir::ExternalAttributesForHost(C.VersionMadeBy, C.ExternalAttributes);
}

// A short read counts as failure. A count of zero or less succeeds without touching the stream or
// the buffer, so the empty vector of an absent field can be passed as it is.
bool ReadExact(TStream& S, void* Buffer, int64_t Count) {
  if (Count <= 0) return true;
  return S.Read(Buffer, static_cast<int32_t>(Count)) == Count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TZipBase::TZipBase() : TCompBase(".zip") {
  SetAllowedMethods({cmStore, cmDeflate, cmBz2, cmPPMDi});
  SetCompressMethod(cmDeflate);
  FArcType = atZip;
  FEncryptionMethod = emNone;
  SetEncryptHeaders(false);
  FSeedDataKeys = std::make_unique<TSeedKeys>(ksData);
  FSeedHeaderKeys = std::make_unique<TSeedKeys>(ksHeader);
  FComment = std::make_unique<TMainCommentStream>();
}

TZipBase::~TZipBase() = default;

int TZipBase::Compress() {
  TBZip2StateReuse bzip2Reuse;  // bzip2 entries share one compressor state
  SpannedSetWritten = false;
  FSpanNoticeGiven = false;
  FSpanFilesAdded = 0;
  // A set for floppies is built in memory: a temporary file beside the target would sit on
  // the first disk and leave the drive with it.
  const TStreamType savedType = FStreamType;
  // The switch to memory lasts for one run. It needs an archive name, a run that writes, and a
  // removable drive with one of the listed capacities; if the drive cannot be queried, the stream
  // type stays as it was.
  if (!ArchiveFile().empty() && FSwitch != swRead) {
    // A quiet look at the drive (the run's own check asks the user when needed).
    TDiskDevices& dev = DiskDevices();
    const std::string drive = dev.DriveOf(ArchiveFile());
    int64_t freeBytes = -1, total = -1;
    if (!drive.empty() && dev.DriveType(drive) == DRIVE_REMOVABLE && dev.GetSpace(drive, freeBytes, total) &&
        (total == 1213952 || total == 1457664 || total == 2915328))
      FStreamType = stMemory;
  }
  int result = 0;
  // The saved stream type is put back on both ways out, so that a run which throws does not leave
  // later runs of the same object building in memory.
  try {
    result = TCompBase::Compress();
  } catch (...) {
    FStreamType = savedType;
    throw;
  }
  FStreamType = savedType;
  // FinishArchive answers false after a successful spanned set, so the result of the base class
  // does not describe that run. The count saved in FSpanFilesAdded is used instead, or the number
  // of deleted entries for a delete run.
  if (SpannedSetWritten && FSwitch != swRead) {
    // The set went onto the disks; the temporary archive was not moved anywhere.
    FFilesAdded = FSpanFilesAdded;
    return FSwitch == swDelete ? FFilesDeleted : FFilesAdded;
  }
  return result;
}

void TZipBase::SetArcType(TArcType) {
  FArcType = atZip;
  AddDefaultExt();
}

// Replaces the archive comment, cut to 65535 bytes because the end record stores its length in 16
// bits. Setting Changed makes ReadFirstHeader leave this stream alone, so the comment of an
// existing archive does not overwrite the new one.
void TZipBase::SetArchiveCommentText(const std::string& Text) {
  FComment->Clear();
  const std::size_t n = std::min<std::size_t>(Text.size(), 0xFFFF);
  if (n) FComment->Write(Text.data(), static_cast<int32_t>(n));
  FComment->SetPosition(0);
  FComment->Changed = true;
}

std::string TZipBase::ArchiveCommentText() {
  const int64_t n = FComment->Size();
  if (n <= 0 || !FComment->Memory()) return {};
  return std::string(static_cast<const char*>(FComment->Memory()), static_cast<std::size_t>(n));
}

bool TZipBase::TargetIsSpanningDisk() {
  // A spanning disk is a floppy; the disk manager knows once the target was checked.
  return DiskManager().IsFloppy();
}

uint16_t TZipBase::OffsetHigh(const TCompressFileInfo& Record) { return Record.OffsetHigh; }
void TZipBase::SetOffsetHigh(TCompressFileInfo& Record, uint16_t Value) { Record.OffsetHigh = Value; }

// Positions and sizes are split: the low 32 bits sit in the stored directory copy, and 16 more
// bits in the record beside it. An offset of 0x123456789 is held as 0x23456789 with OffsetHigh 1.
// CopyPacked and CopySize join their halves in the same way.
int64_t TZipBase::CopyOffset(const TCompressFileInfo& Record) {
  return static_cast<int64_t>((static_cast<uint64_t>(Record.OffsetHigh) << 32) |
                              LoadCentralCopy(Record.Directory).LocalHeaderOffset);
}

// Both halves must be written together; a new low word beside an old OffsetHigh would place the
// entry a multiple of 4 GiB away.
void TZipBase::SetCopyOffset(TCompressFileInfo& Record, int64_t Offset) {
  EditCentralCopy(Record.Directory, [&](CentralFileHeader& c) { c.LocalHeaderOffset = static_cast<uint32_t>(Offset); });
  Record.OffsetHigh = static_cast<uint16_t>(static_cast<uint64_t>(Offset) >> 32);
}

int64_t TZipBase::CopyPacked(const TCompressFileInfo& Record) {
  return static_cast<int64_t>((static_cast<uint64_t>(Record.PackedHigh) << 32) |
                              LoadCentralCopy(Record.Directory).CompressedSize);
}

int64_t TZipBase::CopySize(const TCompressFileInfo& Record) {
  return static_cast<int64_t>((static_cast<uint64_t>(Record.SizeHigh) << 32) |
                              LoadCentralCopy(Record.Directory).UncompressedSize);
}

std::string TZipBase::EncodeStoredName(const std::string& Name) {
  // The name's bytes as they are: valid UTF-8 that is not plain ASCII gets the UTF-8 flag, other
  // bytes a Unix host byte (GeneralPurposeFlagsForName, VersionMadeByForName).
  std::string n = Name;
  std::replace(n.begin(), n.end(), '\\', '/');
  return n;
}

std::string TZipBase::StoredNameBytes(const std::string& Name) { return EncodeStoredName(Name); }

// ---- writing new entries -------------------------------------------------------------------

void TZipBase::CompressFile(TStream32* Stream, int Index, bool& Done, TCompressHeaderList& HeaderList) {
  // Prepares the entry before the base class compresses it. The encryption method must be settled
  // before BuildLocalHeader, and the header must be built before the base call, since the build
  // also resets the per-entry fields that FinishLocalHeader fills.
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  if (!rec) {
    Done = false;
    return;
  }
  // Spanning disks get traditional encryption; the user is told, never silently.
  if (rec->Encryption != emNone && rec->Encryption != emZip_V2 && TargetIsSpanningDisk()) {
    rec->Encryption = emZip_V2;
    // The flag limits the notice to one per run, however many entries are changed; Compress clears
    // it at the start.
    if (!FSpanNoticeGiven) {
      FSpanNoticeGiven = true;
      DoError(ArchiveFile(), "AES encryption is replaced by traditional zip encryption on spanned disks", "0",
              ERR_UNSUPPORTED_ENCRYPTION);
    }
  }
  BuildLocalHeader(*rec);
  // The deflate type is changed for this entry alone. The scope guard restores it on a normal
  // return and on an exception, so the next entry starts with the setting the user chose.
  const auto restoreLevel = OnScopeExit([this, saved = FDeflateType] { FDeflateType = saved; });
  if (CompressMethod() == cmStore) FDeflateType = dtDeflateS;
  try {
    // A write error is reported with the archive and entry names known here and is then passed on,
    // so the run still ends as a failure.
    TCompBase::CompressFile(Stream, Index, Done, HeaderList);
  } catch (const EWriteError&) {
    RaiseError(ArchiveFile(), CurrentFileName(), "0", ERR_WRITING_FILE);
    throw;
  }
}

// bzip2 and PPMd have their own zip encoders; other methods go to the base class. AheadMethod
// offers in-memory coders for the same two methods, so a change to the coding of one belongs in
// both places.
bool TZipBase::EncodeEntryMethod(TCompressMethod Method, TStream32* Source, TStream32* Dest, int BlockSize) {
  switch (Method) {
    case cmBz2:
      return EncodeZipBZip2(Source, Dest, *this, BlockSize);
    case cmPPMDi:
      return EncodeZipPPMd(Source, Dest, *this);
    default:
      return TCompBase::EncodeEntryMethod(Method, Source, Dest, BlockSize);
  }
}

// Returns a coder that works on a block of bytes in memory, or a TAheadMethod without a coder set
// here for other methods. BlockSize is captured by value, so the coder can outlive this call.
TCompressClass::TAheadMethod TZipBase::AheadMethod(TCompressMethod Method, int BlockSize) const {
  TAheadMethod m;
  if (Method == cmBz2) {
    m.Coder = [BlockSize](const uint8_t* Data, std::size_t Size, TMemoryStream32& Out) {
      return EncodeBZip2Bytes(Data, Size, BlockSize, Out);
    };
  } else if (Method == cmPPMDi) {
    m.Coder = [](const uint8_t* Data, std::size_t Size, TMemoryStream32& Out) { return EncodePPMdBytes(Data, Size, Out); };
  }
  return m;
}

void TZipBase::BuildLocalHeader(TCompressFileInfo& Record) {
  std::memset(FLocalBuf, 0, sizeof FLocalBuf);
  LocalFileHeader h;
  h.Signature = Record.HeaderEncrypted ? SigLocalEnc : SigLocal;
  h.VersionNeeded = 20;
  h.Crc = kAll32;
  const uint32_t date = GetFileDate(Record.FileDate);
  h.Time = static_cast<uint16_t>(date & 0xFFFF);
  h.Date = static_cast<uint16_t>(date >> 16);
  h.UncompressedSize = static_cast<uint32_t>(Record.FileSize);
  h.Method = 8;
  // Zip64 is decided from the file size before compression, because the extra block takes up room
  // in front of the data. FinishLocalHeader keeps this decision, so the space used by the header
  // does not depend on how well the data packed.
  FEntryZip64 = !Record.IsFolder && Record.FileSize >= Zip64LocalThreshold;
  if (FEntryZip64) h.VersionNeeded = 45;
  h.Store(FLocalBuf);
  std::memcpy(FLocalPlain, FLocalBuf, 30);
  FEntryPacked = 0;
  FEntrySize = Record.FileSize;
  FEntryCrcOk = false;
  FEntryFinished = false;
}

// Writes the Zip64 block from FEntrySize and FEntryPacked as they stand. Before FinishLocalHeader
// the packed size is still 0, afterwards it is final; the length is the same both times, so the
// block can be overwritten in place.
int TZipBase::WriteLocalExtra(TStream32* Stream, TCompressFileInfo&) {
  if (!FEntryZip64) return 0;
  const std::vector<uint8_t> b =
      MakeZip64Extra({static_cast<uint64_t>(FEntrySize), static_cast<uint64_t>(FEntryPacked)});
  if (Stream->Write(b.data(), Zip64LocalExtraLength) != Zip64LocalExtraLength)
    RaiseError(ArchiveFile(), CurrentFileName(), "0", ERR_WRITING_FILE);
  return Zip64LocalExtraLength;
}

// Completes the header once the data is written: it settles CRC, method, flags and sizes, stores
// them in FLocalBuf, and keeps the values AddCentralRecord needs. PackedSize serves as the packed
// length only where it cannot be measured from the archive position.
void TZipBase::FinishLocalHeader(int64_t PackedSize, int64_t Size) {
  LocalFileHeader h;
  h.Load(FLocalBuf);
  TCompressFileInfo* rec = CurrentEntry;
  const bool ae2 = rec && EntryEncrypted && IsAe2(rec->Encryption);
  const bool enciphered = rec && EntryEncrypted && rec->Encryption != emNone;

  uint32_t crc = FRunCrc;
  // An untouched running CRC still holds all ones. An entry without data must carry 0, which is
  // the CRC-32 of no bytes.
  if (Size == 0 && crc == kAll32) crc = 0;
  // The entry's real method: the store fallback and empty entries are stored.
  uint16_t method = HeaderMethod;
  if (Size == 0 || CompressMethod() == cmStore) method = 0;

  int extra = FEntryZip64 ? Zip64LocalExtraLength : 0;
  int64_t packed = PackedSize;
  // Counted from the writer's own numbers: everything behind name and extra fields, up to the
  // entry's end (for AE-2 with the 10-byte code written next).
  if (NewArchive && rec && Size > 0) {
    // Example: an AE-2 entry at offset 1000 with an 8-byte name and no Zip64 block starts its data
    // at 1000 + 30 + 8 + 11 = 1049. With the archive at 1200, 151 bytes are written, and the
    // 10-byte code still to come makes 161. The 11 bytes of the AES field are added here by hand
    // because extra does not include them yet.
    const int64_t dataStart = rec->LocalOffset + 30 + static_cast<int64_t>(EncodedName.size()) +
                              (ae2 ? 11 : 0) + extra;
    const int64_t measured = NewArchive->Position() - dataStart + (ae2 ? AesMacLength : 0);
    if (measured >= 0) packed = measured;
  } else if (FEntryZip64) {
    packed -= Zip64LocalExtraLength;
  }
  if (packed < 0) packed = 0;

  uint16_t flags = GeneralPurposeFlagsForName(CurrentFileName(), 0);
  if (enciphered) flags |= 1;
  h.Method = method;
  if (ae2) {
    h.Method = 99;
    // With AES the method field says 99, so the real method moves into the extra field; a reader
    // needs it there to unpack the data. The strength comes from the distance to emAes2_128: 1, 2
    // or 3 for 128, 192 or 256 bits.
    StoreAesExtra(MakeAesExtra(2, static_cast<uint8_t>(rec->Encryption - emAes2_128 + 1), method), rec->AesExtra);
    extra += static_cast<int>(AesExtraLength);
    // AE-2 carries no CRC: the authentication code stands in for it.
    crc = 0;
  }
  // Tests the real method and not the header's, so an AES entry that was deflated gets its level
  // bits although its method field says 99.
  if (method == 8) flags = DeflateFlagBits(flags);
  h.Flags = flags;
  h.Crc = crc;
  h.NameLength = static_cast<uint16_t>(EncodedName.size());
  h.ExtraLength = static_cast<uint16_t>(extra);
  // All ones in both 32-bit sizes sends readers to the Zip64 block, which holds the two real
  // values. Without the block the sizes fit the header fields and go there directly.
  if (FEntryZip64) {
    h.VersionNeeded = 45;
    h.CompressedSize = kAll32;
    h.UncompressedSize = kAll32;
  } else {
    h.CompressedSize = static_cast<uint32_t>(packed);
    h.UncompressedSize = static_cast<uint32_t>(Size);
  }
  h.Signature = rec && rec->HeaderEncrypted ? SigLocalEnc : SigLocal;
  h.Store(FLocalBuf);
  // The readable copy must be taken before the encryption below, since AddCentralRecord loads its
  // values from FLocalPlain.
  std::memcpy(FLocalPlain, FLocalBuf, 30);
  FEntryPacked = packed;
  FEntrySize = Size;
  FEntryCrc = crc;
  FEntryCrcOk = ae2 || crc == (Size == 0 && FRunCrc == kAll32 ? 0 : FRunCrc);
  FEntryFinished = true;

  if (rec && rec->HeaderEncrypted) {
    // The name is enciphered in place in EncodedName. Its length was stored above and does not
    // change.
    EncryptZipHeaderRecord(FLocalBuf, zkLocal);
    if (!EncodedName.empty()) EncryptHeaderBuffer(EncodedName.data(), EncodedName.size());
  }
}

// Builds the directory copy of a new entry from the finished local header. It must run after
// FinishLocalHeader and before the next BuildLocalHeader, because FLocalPlain, FEntryPacked and
// FEntrySize describe one entry at a time.
void TZipBase::AddCentralRecord(int Index, uint32_t Attributes, TCompressHeaderList& HeaderList) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  if (!rec) return;
  LocalFileHeader h;
  h.Load(FLocalPlain);
  CentralFileHeader c;
  c.Signature = rec->HeaderEncrypted ? SigCentralEnc : SigCentral;
  c.VersionMadeBy = VersionMadeByForName(CurrentFileName(), 0);
  c.VersionNeeded = h.VersionNeeded;
  c.Flags = h.Flags;
  c.Method = h.Method;
  c.DosDateTime = static_cast<uint32_t>(h.Time) | (static_cast<uint32_t>(h.Date) << 16);
  c.Crc = h.Crc;
  // The real low words go in here even for a Zip64 entry, whose local header holds all ones.
  // WriteCentralDirectory joins them with the high words below and decides afresh whether this
  // entry needs a Zip64 block in the directory.
  c.CompressedSize = static_cast<uint32_t>(FEntryPacked);
  c.UncompressedSize = static_cast<uint32_t>(FEntrySize);
  c.NameLength = h.NameLength;
  c.ExtraLength = h.ExtraLength;
  c.CommentLength = 0;
  c.DiskStart = 0;
  c.InternalAttributes = 1;
  c.ExternalAttributes = ExternalAttributesForHost(c.VersionMadeBy, Attributes);
  c.LocalHeaderOffset = static_cast<uint32_t>(rec->LocalOffset);
  rec->PackedHigh = static_cast<uint16_t>(static_cast<uint64_t>(FEntryPacked) >> 32);
  rec->SizeHigh = static_cast<uint16_t>(static_cast<uint64_t>(FEntrySize) >> 32);
  SetOffsetHigh(*rec, static_cast<uint16_t>(static_cast<uint64_t>(rec->LocalOffset) >> 32));
  // WriteCentralDirectory writes out the AES field of a new entry whenever it can load one from
  // here, so an entry not encrypted with AE-2 must hold zeros.
  if (!IsAe2(rec->Encryption) || !EntryEncrypted) std::memset(rec->AesExtra, 0, sizeof rec->AesExtra);
  rec->Directory.clear();
  StoreCentralCopy(rec->Directory, c);
}

// Packed and unpacked size both take the size from NewInfo, in the low words as well as in the
// high ones. The directory copy must already exist, since it is edited in place.
void TZipBase::UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) {
  EditCentralCopy(Record.Directory, [&](CentralFileHeader& c) {
    c.DosDateTime = static_cast<uint32_t>(NewInfo.Time);
    c.CompressedSize = static_cast<uint32_t>(NewInfo.Size);
    c.UncompressedSize = static_cast<uint32_t>(NewInfo.Size);
    c.ExternalAttributes = NewInfo.Attr;
  });
  Record.SizeHigh = static_cast<uint16_t>(static_cast<uint64_t>(NewInfo.Size) >> 32);
  Record.PackedHigh = Record.SizeHigh;
}

void TZipBase::GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) {
  Out = TCompressEntryInfo();
  // A record whose directory copy is missing or too short to hold a central header yields an empty
  // result.
  if (Record.Directory.size() < CentralFileHeader::Size) return;
  const CentralFileHeader c = LoadCentralCopy(Record.Directory);
  Out.Size = CopySize(Record);
  Out.PackedSize = CopyPacked(Record);
  Out.Date = c.DosDateTime;
  // read-only, hidden, system, volume, folder, archive, normal, encrypted
  Out.Attributes = c.ExternalAttributes & (0x01u | 0x02u | 0x04u | 0x08u | 0x10u | 0x20u | 0x80u | 0x4000u);
}

// Success is reported only after FinishLocalHeader has completed the entry. BuildLocalHeader
// clears both flags, so an entry broken off in between is reported as failed.
void TZipBase::DoEndFile() {
  if (OnEnd) OnEnd(this, CurrentFileName(), FEntryFinished && FEntryCrcOk);
}

// An empty zip archive is a lone end record: its signature followed by 18 zero bytes for the disk
// numbers, counts, sizes and comment length.
void TZipBase::WriteEmptyArchive(TStream32* Stream) {
  uint8_t b[22] = {};
  PutU32(b, SigEnd);
  if (Stream->Write(b, 22) != 22) RaiseError(ArchiveFile(), "", "0", ERR_WRITING_FILE);
}

void TZipBase::AfterAdd(TCompressHeaderList&) {}

// ---- reading an existing directory ------------------------------------------------------------

bool TZipBase::ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList&, int& Kind) {
  // Finds where the headers start and reads the first one. A central directory is preferred; an
  // end record without one means an empty archive; with neither, the local headers are walked from
  // the first that can be found. Kind tells the caller which sort the later calls must expect.
  FDirInfo = TZipDirInfo();
  DirectoryPosition = 0;
  const int64_t size = Stream->Size();
  if (size <= 0) return false;
  // A comment set by the user is not overwritten: the search gets no stream to fill while Changed
  // is set.
  TMainCommentStream* comment = FComment->Changed ? nullptr : FComment.get();
  int64_t pos = -1;
  try {
    pos = FindCentralDirectory(*Stream, size, 0, FDirInfo, comment);
  } catch (const std::exception&) {
    return false;
  }
  // A comment just read from the archive is no edit, so it must not make CommentsChanged answer
  // true.
  if (comment) comment->Changed = false;
  FOffsetDelta = FDirInfo.OffsetDelta;
  if (FDirInfo.HeaderState.Contains(htCentral) && FDirInfo.CentralDirPos >= 0 && pos > 0) {
    Kind = hkCentral;
    DirectoryPosition = FDirInfo.CentralDirPos;
    // Bounds the walk over the directory: ReadNextHeader stops at the end record, or at the end of
    // the file if the position of that record is not known.
    FDirEndPos = FDirInfo.EndRecordPos > 0 ? FDirInfo.EndRecordPos : size;
  } else if (FDirInfo.HeaderState.Contains(htEnding)) {
    // An end record without central records: an empty archive.
    return false;
  } else {
    LocalFileHeader first;
    const int64_t at = FindFirstLocalHeader(*Stream, first);
    if (at < 0) return false;
    Kind = hkLocal;
    DirectoryPosition = at;
    FDirEndPos = size;
  }
  return ReadHeader(Stream, Name, Kind);
}

// DirectoryPosition points behind the header read last. ReadHeader sets it to 0 when it cannot
// tell where the next one starts, and the test for zero ends the walk there.
bool TZipBase::ReadNextHeader(std::string& Name, TStream32* Stream, int Kind) {
  if (DirectoryPosition <= 0 || DirectoryPosition >= FDirEndPos) return false;
  return ReadHeader(Stream, Name, Kind);
}

// Reads one header with its name, extra field and comment into the FRead members and moves
// DirectoryPosition on to the next. When it returns false, those members may hold a mix of old and
// new values and must not be used.
bool TZipBase::ReadHeader(TStream32* Stream, std::string& Name, int Kind) {
  const int len = Kind == hkLocal ? 30 : 46;
  const int64_t start = DirectoryPosition;
  if (start < 0 || Stream->Seek(start, soFromBeginning) != start) return false;
  // Sized for the larger central header. A local header fills 30 bytes and the other 16 stay zero,
  // so the copy into FReadRecord has defined contents for both kinds.
  uint8_t rec[46] = {};
  if (!ReadExact(*Stream, rec, len)) return false;
  bool enc = false;
  const int want = Kind == hkLocal ? zkLocal : zkCentral;
  if (ClassifyZipSignature(GetU32(rec), want, enc) != want) return false;
  if (enc) DecryptZipHeaderRecord(rec, want);
  std::memcpy(FReadRecord, rec, 46);
  FReadSignature = GetU32(rec);
  FReadEnciphered = enc;
  FReadStart = start;

  uint16_t nameLen, extraLen, commentLen = 0, flags, vmb = 0;
  uint32_t comp, uncomp, offset = 0;
  if (Kind == hkLocal) {
    LocalFileHeader h;
    h.Load(rec);
    nameLen = h.NameLength;
    extraLen = h.ExtraLength;
    flags = h.Flags;
    comp = h.CompressedSize;
    uncomp = h.UncompressedSize;
  } else {
    CentralFileHeader c;
    c.Load(rec);
    nameLen = c.NameLength;
    extraLen = c.ExtraLength;
    commentLen = c.CommentLength;
    flags = c.Flags;
    comp = c.CompressedSize;
    uncomp = c.UncompressedSize;
    offset = c.LocalHeaderOffset;
    vmb = c.VersionMadeBy;
  }
  std::string raw(nameLen, '\0');
  if (nameLen && !ReadExact(*Stream, raw.data(), nameLen)) return false;
  // The name is enciphered along with the record, so it has to be turned into plain bytes before
  // the extra field parser and ZipEntryName use it.
  if (enc && nameLen) DecryptHeaderBuffer(raw.data(), nameLen);
  FReadRawName = raw;
  FReadExtraPos = start + len + nameLen;
  FReadExtraLength = extraLen;
  FReadExtra.Clear();
  std::vector<uint8_t> extra(extraLen);
  if (extraLen && !ReadExact(*Stream, extra.data(), extraLen)) return false;
  TZipSizeFields fields;
  fields.Compressed = &comp;
  fields.Uncompressed = &uncomp;
  if (Kind != hkLocal) fields.Offset = &offset;
  // The parser is handed pointers to these three values, so the header's own words are copied
  // first and the calculation below works from the copies.
  const uint32_t compField = comp, uncompField = uncomp, offsetField = offset;
  ParseExtraField(extra.data(), extra.size(), Kind == hkLocal ? 0 : 1, fields, raw, FReadExtra);
  // A 64-bit value from the Zip64 block wins. Otherwise the 32-bit field is joined with the high
  // word from the extra field: field 0x10 with high word 2 gives 0x200000010.
  auto wide = [](bool has, uint64_t v64, uint32_t field, uint16_t high) -> int64_t {
    if (has) return static_cast<int64_t>(v64);
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | field);
  };
  FReadPacked = wide(FReadExtra.HasZip64Compressed, FReadExtra.Zip64Compressed, compField, FReadExtra.CompressedHigh);
  FReadSize =
      wide(FReadExtra.HasZip64Uncompressed, FReadExtra.Zip64Uncompressed, uncompField, FReadExtra.UncompressedHigh);
  FReadOffset = wide(FReadExtra.HasZip64Offset, FReadExtra.Zip64Offset, offsetField, FReadExtra.OffsetHigh);
  FReadComment.clear();
  if (Kind == hkLocal) {
    // In a walk over local headers the next one follows the packed data. A header at 0 with a
    // 5-byte name, no extra field and 100 packed bytes leads to 30 + 5 + 100 = 135.
    DirectoryPosition = FReadExtraPos + extraLen + FReadPacked;
    // Entries written with a data descriptor give no way to the next header here.
    if ((flags & 8) && FReadPacked == 0) DirectoryPosition = 0;
  } else {
    FReadComment.resize(commentLen);
    if (commentLen && !ReadExact(*Stream, FReadComment.data(), commentLen)) return false;
    DirectoryPosition = FReadExtraPos + extraLen + commentLen;
  }
  // A local header has no version-made-by field, so null is passed in place of the host
  // information.
  Name = ZipEntryName(atZip, Kind == hkLocal ? nullptr : &vmb, flags, raw, FReadExtra);
  std::replace(Name.begin(), Name.end(), '\\', '/');
  return true;
}

// Fills the list with one record per entry found and, in a delete run, marks the selected ones as
// dropped. An archive without readable headers leaves the list as it was passed in.
void TZipBase::ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) {
  FRawNames.clear();
  std::string name;
  int kind = 0;
  if (!ReadFirstHeader(name, Stream, HeaderList, kind)) return;
  // The entry count from the end record stops the loop when it is above zero. With a count of 0,
  // or -1 for local headers, the loop runs until ReadNextHeader fails.
  int64_t left = kind == hkCentral ? static_cast<int64_t>(FDirInfo.TotalEntries()) : -1;
  do {
    TCompressFileInfo rec;
    CentralFileHeader c;
    if (kind == hkLocal) {
      // A directory copy made from the local header.
      LocalFileHeader l;
      l.Load(FReadRecord);
      c.VersionMadeBy = VersionMadeByOem;
      c.VersionNeeded = l.VersionNeeded;
      c.Flags = l.Flags;
      c.Method = l.Method;
      c.DosDateTime = static_cast<uint32_t>(l.Time) | (static_cast<uint32_t>(l.Date) << 16);
      c.Crc = l.Crc;
      c.NameLength = l.NameLength;
      c.ExtraLength = l.ExtraLength;
    } else {
      c.Load(FReadRecord);
      c.Signature = SigCentral;
    }
    const uint16_t flags = c.Flags;
    // Bit 0 of the flags marks an encrypted entry. Without an AES extra field that means
    // traditional encryption; with one, the field decides the method and key size.
    if (flags & 1)
      rec.Encryption = FReadExtra.HasAes ? AesMethodOf(FReadExtra.Aes) : emZip_V2;
    else
      rec.Encryption = emNone;
    rec.HeaderEncrypted = FReadEnciphered ? 1 : 0;
    rec.SizeHigh = static_cast<uint16_t>(static_cast<uint64_t>(FReadSize) >> 32);
    rec.PackedHigh = static_cast<uint16_t>(static_cast<uint64_t>(FReadPacked) >> 32);
    // Position 0 stands for no extra field. WriteCentralDirectory later reads the field again from
    // the old archive at this place, so the position refers to that file.
    rec.ExtraPosition = FReadExtraLength ? FReadExtraPos : 0;
    if (kind == hkLocal) {
      rec.LocalOffset = FReadStart;
    } else {
      // Stored offsets are shifted by OffsetDelta to give positions in the actual file: a stored 0
      // with a delta of 5000 becomes 5000. For local headers the position was found by reading and
      // needs no shift.
      rec.LocalOffset = FReadOffset + FOffsetDelta;
      rec.CommentLength = static_cast<uint16_t>(FReadComment.size());
      rec.Comment = FReadComment;
      if (FReadExtra.HasAes)
        StoreAesExtra(MakeAesExtra(FReadExtra.Aes.VendorVersion, FReadExtra.Aes.Strength, FReadExtra.Aes.Method),
                      rec.AesExtra);
    }
    // The 32-bit fields hold the low words; the high words stay with the record.
    c.CompressedSize = static_cast<uint32_t>(FReadPacked);
    c.UncompressedSize = static_cast<uint32_t>(FReadSize);
    StoreCentralCopy(rec.Directory, c);
    // Must follow StoreCentralCopy, because it edits the copy stored there; before that there
    // would be nothing to edit.
    SetCopyOffset(rec, rec.LocalOffset);

    // Entries are selected for removal only in a delete run. OpenForComments sets another switch
    // while it reads for this reason, so that its list keeps every entry. A name matching the
    // exclude list stays in the archive and is announced through OnExcludeFile.
    const bool del = FSwitch == swDelete && DeleteSelects(*this, name);
    bool excluded = false;
    if (del && !FExcludeSpec.empty() && StoredNameMatches(name, FExcludeSpec)) {
      excluded = true;
      if (OnExcludeFile) OnExcludeFile(this, name);
    }
    if (del && !excluded) {
      FFilesDeleted += 1;
      rec.Action = caDrop;
      rec.CommentLength = 0;
      rec.Comment.clear();
      rec.ExtraPosition = 0;
    } else {
      rec.Action = caKeep;
    }
    HeaderList.AddItem(rec, 0, name);
    // One raw name goes in for each record, dropped ones included, because WriteCentralDirectory
    // finds the raw name by the record's index. Skipping one here would give the entries after it
    // the wrong names.
    FRawNames.push_back(FReadRawName);
    if (left > 0 && --left == 0) break;
  } while (ReadNextHeader(name, Stream, kind));
}

// ---- kept and renamed entries -----------------------------------------------------------------

int TZipBase::DataDescriptorLength(TStream& Stream, uint32_t Crc, int64_t Packed, int64_t Size) {
  // Returns the length of the descriptor behind the data, or 0 if none matches. The format does
  // not say whether a signature is present or whether the sizes have 32 or 64 bits, so each form
  // is tried against the known CRC and sizes: 16 or 24 bytes with a signature, 12 or 20 without.
  const int64_t pos = Stream.Position();
  // Read as a record with its signature; without one the fields start 4 bytes earlier.
  uint8_t b[4 + DataDescriptor64::Size] = {};
  const int32_t got = Stream.Read(b + 4, DataDescriptor64::Size);
  Stream.SetPosition(pos);
  // The argument is 4 when the bytes read begin with a signature, otherwise 0. With 0 the record
  // is loaded from 4 bytes earlier, so its signature slot falls on the zeroed front of the buffer
  // and the fields line up. The returned length leaves that slot out: 16 - 4 + 0 = 12.
  const auto fits = [&](int signed4) {
    const uint8_t* at = b + signed4;  // the record as if it had a signature
    const int have = got + 4 - signed4;
    DataDescriptor d;
    DataDescriptor64 d64;
    if (have >= static_cast<int>(DataDescriptor::Size)) {
      d.Load(at);
      if (d.Crc == Crc && d.CompressedSize == static_cast<uint32_t>(Packed) &&
          d.UncompressedSize == static_cast<uint32_t>(Size))
        return static_cast<int>(DataDescriptor::Size) - 4 + signed4;
    }
    if (have >= static_cast<int>(DataDescriptor64::Size)) {
      d64.Load(at);
      if (d64.Crc == Crc && d64.CompressedSize == static_cast<uint64_t>(Packed) &&
          d64.UncompressedSize == static_cast<uint64_t>(Size))
        return static_cast<int>(DataDescriptor64::Size) - 4 + signed4;
    }
    return 0;
  };
  // A CRC can happen to equal the signature, so when the signed form does not fit, the unsigned
  // one is still tried.
  if (got >= 4 && GetU32(b + 4) == SigSpanMarker) {
    if (const int n = fits(4)) return n;
  }
  return fits(0);
}

// Returns how many bytes the entry at the current position takes, from local header to data
// descriptor, and leaves the position unchanged for the copy. The entry's offset is already set to
// the present position of Dest, so the copy has to start there.
int64_t TZipBase::GetStoredEntrySize(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record) {
  const int64_t pos = Source->Position();
  uint8_t h[30];
  bool enc = false;
  if (!ReadExact(*Source, h, 30) || ClassifyZipSignature(GetU32(h), zkLocal, enc) != zkLocal) {
    Source->SetPosition(pos);
    RaiseError(ArchiveFile(), CurrentFileName(), "0", ERR_INCONSISTENT_LOCAL_HEADER);
    return 0;
  }
  if (enc) DecryptZipHeaderRecord(h, zkLocal);
  LocalFileHeader l;
  l.Load(h);
  // The sizes come from the directory copy, because a local header may hold zeros when a
  // descriptor follows, or all ones with Zip64. A 30-byte header, an 8-byte name, 100 packed bytes
  // and a 16-byte descriptor add up to 154.
  const int64_t packed = CopyPacked(Record);
  const int64_t size = CopySize(Record);
  int64_t total = 30 + static_cast<int64_t>(l.NameLength) + l.ExtraLength + packed;
  if (l.Flags & 8) {
    // Keep the data descriptor that follows the data.
    Source->SetPosition(pos + total);
    total += DataDescriptorLength(*Source, LoadCentralCopy(Record.Directory).Crc, packed, size);
  }
  SetCopyOffset(Record, Dest->Position());
  Source->SetPosition(pos);
  return total;
}

// Copies an entry under the name it has in the list. Header and name are written anew, while the
// local extra field, the data and any descriptor are copied as they are, so nothing is packed
// again.
void TZipBase::CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  if (!rec) return;
  const std::string listName = HeaderList.Name(Index);
  std::string encoded = EncodeStoredName(listName);
  // Taken before anything is written, since this is the position the directory must give for the
  // local header.
  const int64_t newPos = Dest->Position();

  uint8_t h[30];
  bool enc = false;
  if (!ReadExact(*Source, h, 30) || ClassifyZipSignature(GetU32(h), zkLocal, enc) != zkLocal)
    RaiseError(ArchiveFile(), listName, "0", ERR_WRITING_FILE);
  if (enc) DecryptZipHeaderRecord(h, zkLocal);
  LocalFileHeader l;
  l.Load(h);
  // Skips the old name, leaving the source at the extra field. The length must be used before it
  // is replaced by that of the new name below.
  Source->Seek(l.NameLength, soFromCurrent);
  const uint16_t utf8 = GeneralPurposeFlagsForName(listName, 0);
  l.Flags = static_cast<uint16_t>((l.Flags & ~GeneralPurposeUtf8Flag) | utf8);
  l.NameLength = static_cast<uint16_t>(encoded.size());
  l.Store(h);
  const int64_t packed = CopyPacked(*rec);
  const int64_t size = CopySize(*rec);
  int64_t rest = l.ExtraLength + packed;
  if (l.Flags & 8) {
    // The descriptor's length can be found only by looking behind the data, so the source goes
    // there and then returns to the extra field, where the copy starts.
    const int64_t here = Source->Position();
    Source->SetPosition(here + rest);
    rest += DataDescriptorLength(*Source, LoadCentralCopy(rec->Directory).Crc, packed, size);
    Source->SetPosition(here);
  }
  // The header is enciphered again after its last change, and the new name with it, so an entry
  // with encrypted headers stays one.
  if (enc) {
    EncryptZipHeaderRecord(h, zkLocal);
    if (!encoded.empty()) EncryptHeaderBuffer(encoded.data(), encoded.size());
  }
  if (Dest->Write(h, 30) != 30 ||
      (!encoded.empty() && Dest->Write(encoded.data(), static_cast<int32_t>(encoded.size())) !=
                               static_cast<int32_t>(encoded.size())))
    RaiseError(ArchiveFile(), listName, "0", ERR_WRITING_FILE);
  // A stream error becomes -1, which cannot equal a positive rest, so it ends in the same report
  // as a short copy.
  int64_t copied = 0;
  try {
    if (rest > 0) copied = Dest->CopyFrom(*Source, rest);
  } catch (const EStreamError&) {
    copied = -1;
  }
  if (rest > 0 && copied != rest) RaiseError(ArchiveFile(), listName, "0", ERR_WRITING_FILE);

  // The record changes only after the copy is complete. Until then it describes the entry in the
  // old archive.
  SetCopyOffset(*rec, newPos);
  EditCentralCopy(rec->Directory, [&](CentralFileHeader& c) {
    RenamedEntryHost(c, listName);
    c.NameLength = static_cast<uint16_t>(encoded.size());
  });
}

// ---- directory and end records -----------------------------------------------------------------

bool TZipBase::WriteCentralDirectory(TStream32* NewStream, TStream32* OldStream, TCompressHeaderList& HeaderList,
                                     TDiskSpanObj* Span) {
  // Writes one central header per entry that is not dropped and records offset, size, disk and
  // count for the end records. With Span the output goes to the disks, otherwise to NewStream.
  // False means a write failed or a needed disk change did not succeed.
  auto put = [&](const void* p, std::size_t n) -> bool {
    if (n == 0) return true;
    if (Span) return Span->WriteSpanned(p, static_cast<int64_t>(n));
    return NewStream->Write(p, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
  };
  const auto diskIndex = [Span] { return Span ? Span->DiskIndex() : uint16_t{0}; };
  // The offset for a single file is the stream's size, so NewStream must stand at its end when
  // this is called, as FinishArchive ensures by seeking there.
  FDirOffset = Span ? Span->VolumePosition() : NewStream->Size();
  FDirDisk = diskIndex();
  FDirSize = 0;
  int64_t dropped = 0;
  uint16_t lastDisk = diskIndex();
  FEntriesOnLastDisk = 0;
  const int count = HeaderList.Count();
  // Looked up in advance because dropped entries may close the list. The last header actually
  // written must reserve room for the end records.
  int lastWritten = -1;
  for (int i = 0; i < count; ++i)
    if (HeaderList.GetItem(i)->Action != caDrop) lastWritten = i;
  bool firstWritten = true;
  for (int i = 0; i < count; ++i) {
    TCompressFileInfo* rec = HeaderList.GetItem(i);
    if (rec->Action == caDrop) {
      ++dropped;
      continue;
    }
    CentralFileHeader c = LoadCentralCopy(rec->Directory);
    // Untouched entries get back the exact name bytes read from the old archive, which avoids
    // encoding them again. Their flags and host stay as they were too; for the others these are
    // recomputed to suit the name.
    const bool keptAsIs = rec->Action == caKeep && static_cast<std::size_t>(i) < FRawNames.size();
    std::string name = keptAsIs ? FRawNames[static_cast<std::size_t>(i)] : EncodeStoredName(HeaderList.Name(i));
    if (rec->Action == caKeepRenamed) {
      RenamedEntryHost(c, HeaderList.Name(i));
    } else if (!keptAsIs) {
      const std::string display = HeaderList.Name(i);
      c.Flags = static_cast<uint16_t>((c.Flags & ~GeneralPurposeUtf8Flag) | GeneralPurposeFlagsForName(display, 0));
      c.VersionMadeBy = VersionMadeByForName(display, 0);
      c.ExternalAttributes = ExternalAttributesForHost(c.VersionMadeBy, c.ExternalAttributes);
    }
    const uint64_t size64 = (static_cast<uint64_t>(rec->SizeHigh) << 32) | c.UncompressedSize;
    const uint64_t packed64 = (static_cast<uint64_t>(rec->PackedHigh) << 32) | c.CompressedSize;
    const uint64_t off64 = (static_cast<uint64_t>(OffsetHigh(*rec)) << 32) | c.LocalHeaderOffset;

    std::vector<uint8_t> extra;
    // Kept entries take their extra field from the old archive, without the 64-bit blocks, since
    // new offsets may make those wrong. If it cannot be read, the entry goes on without it. The
    // old stream's position is put back afterwards.
    if (rec->Action == caKeep || rec->Action == caKeepRenamed) {
      if (rec->ExtraPosition > 0 && c.ExtraLength > 0 && OldStream) {
        std::vector<uint8_t> old(c.ExtraLength);
        const int64_t back = OldStream->Position();
        if (OldStream->Seek(rec->ExtraPosition, soFromBeginning) == rec->ExtraPosition &&
            ReadExact(*OldStream, old.data(), static_cast<int64_t>(old.size())))
          extra = StripSizeBlocks(old);
        OldStream->SetPosition(back);
      }
    } else if (AesExtra aes; LoadAesExtra(rec->AesExtra, aes)) {
      extra.assign(rec->AesExtra, rec->AesExtra + AesExtraLength);
    }
    // All ones is the mark for a value held elsewhere, so a value equal to 0xFFFFFFFF must move to
    // the Zip64 block as well.
    const bool bigSize = size64 >= kAll32, bigPacked = packed64 >= kAll32, bigOff = off64 >= kAll32;
    if (bigSize || bigPacked || bigOff) {
      std::vector<uint64_t> values;
      // The block lists only the values whose header field is all ones, in the fixed order size,
      // packed size, offset. Readers assign them by that order, so it must not change.
      if (bigSize) values.push_back(size64), c.UncompressedSize = kAll32;
      if (bigPacked) values.push_back(packed64), c.CompressedSize = kAll32;
      if (bigOff) values.push_back(off64), c.LocalHeaderOffset = kAll32;
      const std::vector<uint8_t> z = MakeZip64Extra(values);
      extra.insert(extra.end(), z.begin(), z.end());
      c.VersionNeeded = std::max<uint16_t>(c.VersionNeeded, 45);
      if ((c.VersionMadeBy & 0xFF) < 45) c.VersionMadeBy = static_cast<uint16_t>((c.VersionMadeBy & 0xFF00) | 45);
    }
    if (extra.size() > 0xFFFF) extra.resize(0xFFFF);
    c.Signature = rec->HeaderEncrypted ? SigCentralEnc : SigCentral;
    c.NameLength = static_cast<uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
    name.resize(c.NameLength);
    c.ExtraLength = static_cast<uint16_t>(extra.size());
    c.CommentLength = static_cast<uint16_t>(std::min<std::size_t>(rec->Comment.size(), rec->CommentLength));
    if (!Span && !FSpanning) c.DiskStart = 0;
    // The header is stored once its lengths are final and enciphered after that. Name and record
    // are enciphered, while the extra field and the comment go out readable.
    uint8_t buf[46];
    c.Store(buf);
    if (rec->HeaderEncrypted) {
      EncryptZipHeaderRecord(buf, zkCentral);
      if (!name.empty()) EncryptHeaderBuffer(name.data(), name.size());
    }
    if (Span) {
      // A header never straddles two disks, and the last one goes on with the end records:
      // a disk holding the end record alone has it at its first byte, where other tools do
      // not look for it. A fresh disk is never left for the next one.
      int64_t room = 46 + static_cast<int64_t>(name.size() + extra.size()) + c.CommentLength;
      if (i == lastWritten) room += SpannedEndRecordsSize();
      if (Span->FreeOnDisk() < room && Span->VolumePosition() > 0 && !Span->NextDisk()) return false;
      if (firstWritten) {
        // The directory starts where its first header does (not at the end of a full disk).
        FDirOffset = Span->VolumePosition();
        FDirDisk = diskIndex();
        lastDisk = FDirDisk;
      }
    }
    firstWritten = false;
    // The end record wants the number of headers on its own disk, so the count starts again with
    // each new disk. With 10 headers on one disk and 3 on the next it ends at 3.
    if (Span && diskIndex() != lastDisk) {
      lastDisk = diskIndex();
      FEntriesOnLastDisk = 0;
    }
    ++FEntriesOnLastDisk;
    if (!put(buf, 46) || !put(name.data(), name.size()) || !put(extra.data(), extra.size()) ||
        !put(rec->Comment.data(), c.CommentLength))
      return false;
    FDirSize += 46 + static_cast<int64_t>(name.size()) + static_cast<int64_t>(extra.size()) + c.CommentLength;
  }
  if (Span && diskIndex() != lastDisk) FEntriesOnLastDisk = 0;
  FDirEntries = count - dropped;
  return true;
}

// The single-file form: both disk numbers are 0 and the entries on this disk are the total. The
// stream's position is taken before writing, as that is where a Zip64 record would begin.
bool TZipBase::WriteEndRecords(TStream32* Stream, int64_t Entries, int64_t DirSize, int64_t DirOffset,
                               bool WithComment) {
  return WriteEndRecordsTo(
      [&](const void* p, std::size_t n) {
        return n == 0 || Stream->Write(p, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
      },
      Stream->Position(), Entries, DirSize, DirOffset, WithComment, 0, 0, Entries);
}

bool TZipBase::WriteEndRecordsTo(const std::function<bool(const void*, std::size_t)>& Put, int64_t EndPos,
                                 int64_t Entries, int64_t DirSize, int64_t DirOffset, bool WithComment,
                                 uint32_t ThisDisk, uint32_t DirDisk, int64_t EntriesThisDisk) {
  // One value that does not fit its field is enough for the Zip64 records, and FLargeArchive
  // forces them. The caller must have set that flag for the current archive, because it keeps its
  // value between runs.
  const bool z64 = FLargeArchive || Entries >= 0xFFFF || DirSize >= kAll32 || DirOffset >= kAll32;
  if (z64) {
    uint8_t b[Zip64EndOfCentralDir::Size + Zip64EndLocator::Size];
    Zip64EndOfCentralDir r;
    // The size field of this record does not count the signature and itself, 4 + 8 bytes, so a
    // 56-byte record states 44.
    r.RecordSize = Zip64EndOfCentralDir::Size - 12;
    r.VersionMadeBy = 45;
    r.VersionNeeded = 45;
    r.ThisDisk = ThisDisk;
    r.CentralDirDisk = DirDisk;
    r.EntriesThisDisk = static_cast<uint64_t>(EntriesThisDisk);
    r.EntriesTotal = static_cast<uint64_t>(Entries);
    r.CentralDirSize = static_cast<uint64_t>(DirSize);
    r.CentralDirOffset = static_cast<uint64_t>(DirOffset);
    r.Store(b);
    Zip64EndLocator l;
    l.Zip64EndDisk = ThisDisk;
    // EndPos is where this block starts, so the locator leads readers back to the Zip64 record
    // just in front of it. Both go out in one call.
    l.Zip64EndOffset = static_cast<uint64_t>(EndPos);
    l.TotalDisks = ThisDisk + 1;
    l.Store(b + Zip64EndOfCentralDir::Size);
    if (!Put(b, sizeof b)) return false;
  }
  EndOfCentralDir e;
  e.ThisDisk = static_cast<uint16_t>(std::min<uint32_t>(ThisDisk, 0xFFFF));
  e.CentralDirDisk = static_cast<uint16_t>(std::min<uint32_t>(DirDisk, 0xFFFF));
  // With Zip64 both counts are set to 0xFFFF even if they would fit, which sends readers to the
  // larger record. Directory size and offset are marked only if they are too big themselves.
  e.EntriesThisDisk = static_cast<uint16_t>(z64 ? 0xFFFF : EntriesThisDisk);
  e.EntriesTotal = static_cast<uint16_t>(z64 ? 0xFFFF : Entries);
  e.CentralDirSize = DirSize >= kAll32 ? kAll32 : static_cast<uint32_t>(DirSize);
  e.CentralDirOffset = DirOffset >= kAll32 ? kAll32 : static_cast<uint32_t>(DirOffset);
  const std::string comment = WithComment ? ArchiveCommentText() : std::string();
  e.CommentLength = static_cast<uint16_t>(std::min<std::size_t>(comment.size(), 0xFFFF));
  uint8_t b[22];
  e.Store(b);
  return Put(b, 22) && Put(comment.data(), e.CommentLength);
}

// Writes directory and end records behind the copied and new entries. True means NewStream is
// ready to become the archive; false is also the answer after a spanned set was written, in which
// case SpannedSetWritten tells Compress about the success.
bool TZipBase::FinishArchive(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) {
  if (GetCancel()) return false;
  if (FCurrentIndex <= 0) return false;
  int64_t dropped = 0;
  for (int i = 0; i < HeaderList.Count(); ++i)
    if (HeaderList.GetItem(i)->Action == caDrop) ++dropped;
  const int64_t entries = HeaderList.Count() - dropped;
  // More than 65534 list items, dropped ones included, or a stream of 4 GiB and above makes the
  // end records use Zip64.
  FLargeArchive = (static_cast<uint64_t>(NewStream->Size()) >> 32) != 0 || HeaderList.Count() > 0xFFFE;

  if (TargetIsSpanningDisk()) {
    // The directory copies as they stand before spanning rewrites their offsets (kept for a
    // rescue copy of the archive).
    std::vector<std::pair<std::vector<uint8_t>, uint16_t>> saved;
    saved.reserve(static_cast<std::size_t>(HeaderList.Count()));
    for (int i = 0; i < HeaderList.Count(); ++i) {
      TCompressFileInfo* r = HeaderList.GetItem(i);
      saved.emplace_back(r->Directory, OffsetHigh(*r));
    }
    TDiskSpanObj span(this, CancelPtr(), HeaderList, DiskManager(), NewStream, LeaveSpaceOnFirstDisk());
    span.WriteDirectory = [this, &HeaderList, NewStream](TDiskSpanObj& Span, TStream32* Old) {
      return WriteSpannedDirectory(Span, NewStream, Old, HeaderList);
    };
    if (OnSpanCreated) OnSpanCreated(span);
    // While this is set, WriteCentralDirectory keeps the disk number of each entry. It is cleared
    // on every way out, an exception included, as a later single-file directory must start from
    // disk 0.
    FSpanning = true;
    bool ok = false;
    try {
      ok = span.WriteSpannedArchive(OldStream);
    } catch (...) {
      FSpanning = false;
      throw;
    }
    FSpanning = false;
    if (!ok) {
      // The updated archive was deleted from the first disk: the new one is not lost with it.
      if (span.DeletedOriginal()) {
        // Spanning changed offsets and disk numbers to fit the set. The rescue copy is one file,
        // so the saved directory copies and high words go back and the disk numbers become 0.
        for (int i = 0; i < HeaderList.Count() && static_cast<std::size_t>(i) < saved.size(); ++i) {
          TCompressFileInfo* r = HeaderList.GetItem(i);
          r->Directory = saved[static_cast<std::size_t>(i)].first;
          SetOffsetHigh(*r, saved[static_cast<std::size_t>(i)].second);
          if (!r->Directory.empty()) EditCentralCopy(r->Directory, [](CentralFileHeader& c) { c.DiskStart = 0; });
        }
        const std::string kept = WriteRescueCopy(OldStream, NewStream, HeaderList);
        if (!kept.empty()) DoError(ArchiveFile(), "the new archive was kept as " + kept, "0", ERR_WRITING_FILE);
      }
      FFilesAdded = 0;
      HeaderList.ClearItems();
      RaiseError(ArchiveFile(), "", "0", ERR_WRITING_FILE);
    }
    // The set is on the disks; the temporary archive has served its purpose and must not be
    // put over the target.
    SpannedSetWritten = true;
    FSpanFilesAdded = FFilesAdded;
    return false;
  }

  // When a delete run leaves no entry, no directory is written, and the caller gets true with the
  // stream as it is.
  if (FSwitch == swDelete && entries == 0) return true;

  NewStream->Seek(0, soFromEnd);
  if (!WriteCentralDirectory(NewStream, OldStream, HeaderList)) {
    RaiseError(ArchiveFile(), "", "0", ERR_WRITING_FILE);
    return false;
  }
  if (!WriteEndRecords(NewStream, FDirEntries, FDirSize, FDirOffset, true)) {
    RaiseError(ArchiveFile(), "", "0", ERR_WRITING_FILE);
    return false;
  }
  return true;
}

int64_t TZipBase::SpannedEndRecordsSize() {
  // Room for the Zip64 records too, whether or not they are needed.
  return 22 + 76 + static_cast<int64_t>(std::min<std::size_t>(ArchiveCommentText().size(), 0xFFFF));
}

// Called back by the spanning object once the entries are placed. The directory goes first,
// because the end records need the totals and the disk that it leaves in the FDir members.
bool TZipBase::WriteSpannedDirectory(TDiskSpanObj& Span, TStream32* Source, TStream32* OldStream,
                                     TCompressHeaderList& HeaderList) {
  if (!WriteCentralDirectory(Source, OldStream, HeaderList, &Span)) return false;
  // The end records never straddle two disks. They count the headers on their own disk,
  // also when the directory began on an earlier one.
  const uint16_t headersDisk = Span.DiskIndex();
  if (Span.FreeOnDisk() < SpannedEndRecordsSize() && !Span.NextDisk()) return false;
  // If the end records had to move to a fresh disk, that disk holds no headers and the count
  // passed on is 0.
  const bool sameDisk = headersDisk == Span.DiskIndex();
  return WriteEndRecordsTo([&Span](const void* p, std::size_t n) { return Span.WriteOnDisk(p, static_cast<int64_t>(n)); },
                           Span.VolumePosition(), FDirEntries, FDirSize, FDirOffset, true, Span.DiskIndex(), FDirDisk,
                           sameDisk ? FEntriesOnLastDisk : 0);
}

// Saves the finished entries as a single archive after spanning has failed. It returns the new
// file's name, or an empty string if nothing was kept. The records in HeaderList must already be
// back to single-file offsets.
std::string TZipBase::WriteRescueCopy(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) {
  // In the writer's temporary folder when the user chose one, else in the home folder (the
  // process's private folder goes when the process ends).
  std::string folder = FTempDir;
  if (folder.empty() || !DirExists(folder)) {
    const char* home = std::getenv("HOME");
    folder = home && *home ? home : "/tmp";
  }
  if (folder.back() != '/') folder += '/';
  std::string base = ArchiveFile();
  const auto slash = base.find_last_of('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string name = folder + base + ".rescued-XXXXXX.zip";
  std::vector<char> tmpl(name.begin(), name.end());
  tmpl.push_back('\0');
  // The 4 is the length of the ".zip" ending, which must stay behind the six X that mkstemps
  // replaces. The call creates the file under a name not yet taken and writes that name into the
  // buffer, so it is read back from there.
  const int fd = mkstemps(tmpl.data(), 4);
  if (fd < 0) return {};
  name = tmpl.data();
  bool ok = false;
  {
    THandleStream32 out(fd);
    try {
      NewStream->SetPosition(0);
      const int64_t size = NewStream->Size();
      ok = out.CopyFrom(*NewStream, size) == size;
      FLargeArchive = (static_cast<uint64_t>(size) >> 32) != 0 || HeaderList.Count() > 0xFFFE;
      ok = ok && WriteCentralDirectory(&out, OldStream, HeaderList) &&
           WriteEndRecords(&out, FDirEntries, FDirSize, FDirOffset, true);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  // The close comes first in the condition so that the descriptor is released even when writing
  // failed. A close that fails counts as a failed copy, and the incomplete file is removed.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(name.c_str());
    return {};
  }
  return name;
}

// ---- comment editing -------------------------------------------------------------------------

int TZipBase::OpenForComments() {
  // Reads the directory into FCommentList and returns the number of entries. An archive without
  // entries gives 0 just as the early exits do, but it leaves a list, so its archive comment can
  // still be edited.
  FCommentList.reset();
  if (ArchiveFile().empty()) return 0;
  switch (FArcType) {
    case atJar: case atJarExe: case atZip: case atZipExe: break;
    default:
      DoError(ArchiveFile(), "", "0", ERR_UNSUPPORTED_OPERATION);
      return 0;
  }
  TFileStream32 file(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
  if (file.Handle < 0) {
    DoError(ArchiveFile(), "", "0", ERR_OPENING_FILE);
    return 0;
  }
  FArchiveSize = file.Size();
  auto list = std::make_unique<TCompressHeaderList>();
  // ReadExistingDirectory would drop selected entries in a delete run, so the switch is set to
  // adding for the read and restored afterwards, also when the read throws.
  const TSwitch saved = FSwitch;
  FSwitch = swAdd;
  // Must come before the read: with Changed still set, the archive's own comment would not be
  // loaded.
  FComment->Changed = false;
  FComment->Clear();
  try {
    ReadExistingDirectory(&file, *list);
  } catch (...) {
    FSwitch = saved;
    throw;
  }
  FSwitch = saved;
  // Sets spread over several volumes are not edited here.
  if (FDirInfo.EndDiskNumber() != 0) {
    DoError(ArchiveFile(), "", "0", ERR_UNSUPPORTED_OPERATION);
    return 0;
  }
  // Everything in front of this position is copied unchanged by CommitComments. An empty archive
  // has no directory, so its end record marks the place. With a negative position CommitComments
  // writes nothing.
  FCommentDirPos = FDirInfo.CentralDirPos;
  if (list->Count() == 0) FCommentDirPos = FDirInfo.EndRecordPos;
  // A private copy of the raw names, since any later ReadExistingDirectory clears FRawNames.
  // CommitComments puts it back so that the names match this list by index.
  FCommentRawNames = FRawNames;
  FCommentList = std::move(list);
  FCommentList->SetChanged(false);
  return FCommentList->Count();
}

void TZipBase::GetEntryComment(int Index, std::string& Name, int& Length, std::string& Comment) {
  TCompressFileInfo* rec = FCommentList ? FCommentList->GetItem(Index) : nullptr;
  if (!rec) {
    Name.clear();
    Comment.clear();
    Length = 0;
    return;
  }
  Name = FCommentList->Name(Index);
  Length = rec->CommentLength;
  Comment.assign(rec->Comment.begin(), rec->Comment.end());
}

// Changes a comment in memory; the archive stays as it is until CommitComments. An unknown index
// is ignored, a null pointer or negative length removes the comment, and longer text is cut to
// 65535 bytes, the limit of the 16-bit length field.
void TZipBase::SetEntryComment(int Index, const void* Comment, int Length) {
  TCompressFileInfo* rec = FCommentList ? FCommentList->GetItem(Index) : nullptr;
  if (!rec) return;
  if (Length < 0 || !Comment) Length = 0;
  Length = std::min(Length, 0xFFFF);
  const auto* p = static_cast<const uint8_t*>(Comment);
  // Lengths are compared first, so memcmp runs only when both comments have the same length.
  // Setting an identical comment does not mark the list as changed, which spares rewriting the
  // archive.
  const bool changed = Length != rec->CommentLength ||
                       (Length > 0 && std::memcmp(p, rec->Comment.data(), static_cast<std::size_t>(Length)) != 0);
  if (!changed) return;
  rec->CommentLength = static_cast<uint16_t>(Length);
  if (Length > 0)
    rec->Comment.assign(p, p + Length);
  else
    rec->Comment.clear();
  if (!rec->Directory.empty())
    EditCentralCopy(rec->Directory, [&](CentralFileHeader& c) { c.CommentLength = static_cast<uint16_t>(Length); });
  FCommentList->SetChanged(true);
}

bool TZipBase::CommentsChanged() { return (FCommentList && FCommentList->Changed()) || FComment->Changed; }

// Writes the edited comments if asked to and if there are any, then discards the list either way.
// After this call OpenForComments is needed before entries can be edited again.
bool TZipBase::CommitComments(bool Write) {
  bool result = true;
  if (Write && CommentsChanged() && FCommentList && FCommentDirPos >= 0) {
    // Entries are copied as they are; directory, end record and comment are written anew, and
    // the archive is replaced only when the new one is complete.
    result = RunOnTemporaryArchive([this](TStream32* Old, TStream32* New) {
      Old->SetPosition(0);
      const int64_t want = std::max<int64_t>(FCommentDirPos, 0);
      // The copy ends right at the old directory, so the new one begins at the same offset and the
      // entries keep their positions.
      if (want > 0 && New->CopyFrom(*Old, want) != want) return false;
      FRawNames = FCommentRawNames;
      // Clears what an earlier run may have left. The end records then turn to Zip64 only if the
      // count, size or offset calls for it.
      FLargeArchive = false;
      if (!WriteCentralDirectory(New, Old, *FCommentList) ||
          !WriteEndRecords(New, FDirEntries, FDirSize, FDirOffset, true)) {
        DoError(ArchiveFile(), "", "0", ERR_WRITING_FILE);
        return false;
      }
      return true;
    });
    // After a failure the flag stays set, so the archive comment still counts as unsaved.
    if (result) FComment->Changed = false;
  }
  FCommentList.reset();
  return result;
}
