/*
 * Writes, rewrites and lists a chain of entries, each a fixed header followed by a name, optional
 * extra bytes and packed data. CompressData sends an entry either through the base class or
 * through FuseData. Both ways share FHeader: StartHeader clears and fills it, FinishLocalHeader
 * adds sizes, method and CRC, and AddCentralRecord then copies it into the entry's record, so that
 * order has to hold. The keys under ksData are shared too and change with the bytes they encipher.
 * ReadExistingDirectory turns an old archive into records, from which entries are measured or
 * renamed.
 */
#include "engine/formats/bh/BlakHole.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/LzhEncode.h"
#include "engine/crypt/Crypt.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"
#include "engine/write/WriterSteps.h"

namespace {

constexpr int32_t kCopyChunk = 65536;
// Method 3 as written: a 16 KB dictionary, which every BH reader's window holds.
constexpr TLzhParams kFuseWriter{14, 15, 5};

}  // namespace

TBlakHole::TBlakHole() : TCompBase(".BH"), FSeedDataKeys(std::make_unique<TSeedKeys>(ksData)) {
  SetAllowedMethods({cmStore, cmDeflate, cmFuse, cmBz2});
  FCompressMethod = cmDeflate;
  FArcType = atBh;
}

TBlakHole::~TBlakHole() = default;

void TBlakHole::SetArcType(TArcType) {
  FArcType = atBh;
  AddDefaultExt();
}

// The bytes not filled here stay zero until FinishLocalHeader. That includes the length at offset
// 4, where ReadBhHeader takes a zero for the end of the archive. The 8 at offset 10 is provisional
// and is overwritten later.
void TBlakHole::StartHeader(const TCompressFileInfo& Record) {
  std::memset(FHeader, 0, sizeof FHeader);
  PutU32(FHeader, BhSignature);
  FHeader[6] = BhFixedSize;
  FHeader[7] = static_cast<uint8_t>(VersionYear());
  FHeader[8] = static_cast<uint8_t>(VersionMonth());
  FHeader[10] = 8;
  PutU32(FHeader + 11, GetFileDate(Record.FileDate));
  PutU32(FHeader + 19, static_cast<uint32_t>(Record.FileSize));
  // A folder stores exactly 0x10 and a file loses that bit, so the two can't be confused: file
  // attributes of 0x30 are stored as 0x20.
  PutU16(FHeader + 27, static_cast<uint16_t>(Record.IsFolder ? 0x10 : Record.FileAttributes & 0xFFEF));
}

void TBlakHole::CompressFile(TStream32* Stream, int Index, bool& Done, TCompressHeaderList& HeaderList) {
  // The traditional cipher is the only one a BH entry knows.
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  if (rec && rec->Encryption != emNone) rec->Encryption = emZip_V2;
  FEntryWritten = false;
  TCompBase::CompressFile(Stream, Index, Done, HeaderList);
}

bool TBlakHole::CompressData(TStream32* Source, TStream32* Dest, int Index, TCompressHeaderList& HeaderList) {
  // The headers keep sizes in 32 bits: a larger file would go in with its size cut, an entry
  // no reader gets back. It is left out and said, as the cabinet writer does.
  if (Source->Size() > 0xFFFFFFFFll) {
    DoError(FFileName, "", "0", ERR_MAX_FILE_SIZE);
    return false;
  }
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  StartHeader(*rec);
  bool byType = false;
  const std::string ext = LowerCaseStr(GetFileExt(FFileName));
  for (const std::string& e : FStoreFilesOfType)
    if (!ext.empty() && LowerCaseStr(e) == ext) byType = true;
  // With LZH chosen, folders, empty files and listed extensions become stored entries of the
  // common path. A file without an extension matches nothing in the list.
  if (FCompressMethod != cmFuse || rec->IsFolder || Source->Size() == 0 || byType) {
    // Restores the method on return and on an exception alike. Without it, one folder or listed
    // file would leave the rest of the run on cmStore.
    struct TMethodGuard {
      TCompressMethod& M;
      TCompressMethod Saved;
      ~TMethodGuard() { M = Saved; }
    } guard{FCompressMethod, FCompressMethod};
    if (FCompressMethod == cmFuse) FCompressMethod = cmStore;
    return TCompBase::CompressData(Source, Dest, Index, HeaderList);
  }
  if (!FuseData(Source, Dest, *rec)) return false;
  AddCentralRecord(Index, rec->FileAttributes, HeaderList);
  return true;
}

bool TBlakHole::CopySource(TStream32* Source, TStream32* Dest, bool Encrypt, uint32_t& Crc) {
  const int64_t size = Source->Size();
  std::vector<uint8_t> buf(kCopyChunk);
  uint32_t reg = 0xFFFFFFFFu;
  int64_t done = 0;
  Source->SetPosition(0);
  while (done < size) {
    EngineHost().ProcessMessages();
    if (GetCancel()) return false;
    const int32_t n = Source->Read(buf.data(), static_cast<int32_t>(std::min<int64_t>(kCopyChunk, size - done)));
    if (n <= 0) return false;
    // The CRC covers the plain bytes, so it is taken before EncryptBuffer changes them in place.
    // An empty source gives 0, because the untouched register is inverted at the end.
    reg = qp::prim::Crc32Raw(reg, buf.data(), static_cast<std::size_t>(n));
    if (Encrypt) EncryptBuffer(ksData, buf.data(), static_cast<std::size_t>(n));
    Dest->WriteBuffer(buf.data(), n);
    done += n;
    FBytesRemaining -= n;
    EntryDone = done;
    EntryProgress(nullptr);
  }
  Crc = reg ^ 0xFFFFFFFFu;
  return true;
}

// Writes header, name and data, then goes back to patch the header. The CRC is gathered as the
// encoder reads, except for an encrypted entry, whose source is read once beforehand. If coding
// doesn't pay, the data is cut off and written again as a stored copy.
bool TBlakHole::FuseData(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record) {
  const int64_t size = Source->Size();
  const bool encrypted = Record.Encryption == emZip_V2 && !FPassword.empty();
  if (!encrypted) Record.Encryption = emNone;
  EntrySize = size;
  SetEntryTotal(size);
  EntryDone = 0;
  const int64_t headerStart = Dest->Position();
  Dest->WriteBuffer(FHeader, BhFixedSize);
  WriteEntryName(Dest);
  const int64_t dataStart = Dest->Position();
  // An encrypted entry's header needs the CRC of the whole source first.
  uint32_t crc = 0;
  uint8_t cryptHeader[12] = {};
  TSeedKeyRecord dataKeys{};
  if (encrypted) {
    if (!SourceCrc32(Source, crc)) return false;
    MakeEncryptionHeader(FPassword, crc, cryptHeader);
    // Keeps the key state that follows the encryption header, since the stored copy may have to
    // restart the cipher from this point.
    dataKeys = GetWorkingKeys(ksData);
    Dest->WriteBuffer(cryptHeader, 12);
    EntryDone = 0;
  }
  const int64_t remaining = FBytesRemaining;
  uint32_t reg = 0xFFFFFFFFu;
  TLzhIO io;
  io.Read = [&](uint8_t* Buffer, int32_t Count) {
    const int32_t got = Source->Read(Buffer, Count);
    if (got > 0) {
      reg = qp::prim::Crc32Raw(reg, Buffer, static_cast<std::size_t>(got));
      EntryDone += got;
      FBytesRemaining -= got;
      EntryProgress(nullptr);
    }
    return got;
  };
  std::vector<uint8_t> copy;
  io.Write = [&](const uint8_t* Buffer, int32_t Count) {
    if (!encrypted) return Dest->Write(Buffer, Count) == Count;
    copy.assign(Buffer, Buffer + Count);
    EncryptBuffer(ksData, copy.data(), copy.size());
    return Dest->Write(copy.data(), Count) == Count;
  };
  io.Cancel = FCancelPtr;
  Source->SetPosition(0);
  const TLzhResult r = LzhEncodeStream(kFuseWriter, io);
  if (r == TLzhResult::Cancelled || GetCancel()) return false;
  if (r == TLzhResult::WriteFailed) RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
  if (r == TLzhResult::Ok) SourceUnchanged(Source, size);
  uint8_t method = 3;
  // The 12 encryption bytes count as data here. A plain file of 1000 bytes stays method 3 with at
  // most 999 coded bytes, an encrypted one with at most 987, since 987 + 12 = 999. An encoder
  // result that is neither success, cancellation nor a write failure also leads to the stored
  // copy.
  if (r != TLzhResult::Ok || Dest->Position() - dataStart >= size) {
    // Not smaller: stored, behind the same encryption header.
    method = 0;
    // Cutting the stream matters when coding made the file grow: 1100 coded bytes replaced by 1000
    // stored ones would leave 100 stale bytes after the entry.
    Dest->SetSize(dataStart);
    Dest->SetPosition(dataStart);
    FBytesRemaining = remaining;
    EntryDone = 0;
    if (encrypted) {
      Dest->WriteBuffer(cryptHeader, 12);
      // Encoding has moved the keys on. The same header goes out again, so the data after it must
      // start from the key state saved with it, or it can't be deciphered.
      SetWorkingKeys(ksData, dataKeys);
    }
    uint32_t storedCrc = 0;
    if (!CopySource(Source, Dest, encrypted, storedCrc)) {
      if (!GetCancel()) DoError(FFileName, "", "0", ERR_READING_FILE);
      return false;
    }
    SourceUnchanged(Source, size);
    if (!encrypted) crc = storedCrc;
  } else if (!encrypted) {
    crc = reg ^ 0xFFFFFFFFu;
  }
  // FinishLocalHeader reads these three members, so they are set before the call. The packed size
  // passed to it includes the encryption header, because dataStart lies before that.
  FRunCrc = crc;
  HeaderMethod = method;
  EntryEncrypted = encrypted;
  FinishLocalHeader(Dest->Position() - dataStart, size);
  const int64_t end = Dest->Position();
  Dest->SetPosition(headerStart);
  Dest->WriteBuffer(FHeader, BhFixedSize);
  Dest->SetPosition(end);
  return true;
}

bool TBlakHole::EncodeEntryMethod(TCompressMethod Method, TStream32* Source, TStream32* Dest, int BlockSize) {
  if (Method != cmBz2) return TCompBase::EncodeEntryMethod(Method, Source, Dest, BlockSize);
  const TCompressFileInfo* rec = CurrentEntryInfo();
  const bool encrypted = rec && rec->Encryption == emZip_V2;
  const int64_t size = Source->Size();
  if (size == 0) {  // stored: no data, CRC 0
    if (!encrypted) SetRunCrc(0);
    return true;
  }
  // The bzip2 stream enciphers by the component's method: the entry's, for this call.
  const TEncryptionMethod kept = FEncryptionMethod;
  FEncryptionMethod = encrypted ? emZip_V2 : emNone;
  uint32_t crc = 0xFFFFFFFFu;
  bool ok = false;
  try {
    Source->SetPosition(0);
    ok = CompressBZip2Stream(this, nullptr, *Source, ProgressHook, crc, BlockSize, size, *Dest) && !GetCancel();
  } catch (const E_RAISE&) {
    FEncryptionMethod = kept;
    throw;
  } catch (...) {
    ok = false;
  }
  FEncryptionMethod = kept;
  if (ok) SourceUnchanged(Source, size);
  if (ok && !encrypted) SetRunCrc(crc);
  return ok;
}

void TBlakHole::FinishLocalHeader(int64_t PackedSize, int64_t Size) {
  uint32_t crc = FRunCrc;
  // An empty entry may still hold the start value of the CRC register; it is stored as 0, the
  // CRC-32 of no data.
  if (Size == 0 && crc == 0xFFFFFFFFu) crc = 0;
  uint8_t flags = EntryEncrypted && Size > 0 ? 1 : 0;
  uint8_t method = 0;
  switch (HeaderMethod) {
    case 3:
      method = 3;
      if (flags) flags = static_cast<uint8_t>(DeflateFlagBits(flags));
      break;
    case 8:
    case 12:
      method = static_cast<uint8_t>(HeaderMethod);
      flags = static_cast<uint8_t>(DeflateFlagBits(flags));
      break;
    default:
      break;
  }
  if (Size == 0 || CompressMethod() == cmStore) method = 0;
  const auto nameLength = static_cast<uint16_t>(EncodedName.size());
  // The length at offset 4 covers the fixed part and the name: a 5-byte name gives BhFixedSize +
  // 5. The name's own length goes to offset 33, and no extra bytes are declared.
  PutU16(FHeader + 4, static_cast<uint16_t>(BhFixedSize + nameLength));
  FHeader[9] = flags;
  FHeader[10] = method;
  PutU32(FHeader + 15, static_cast<uint32_t>(PackedSize));
  PutU32(FHeader + 19, static_cast<uint32_t>(Size));
  PutU32(FHeader + 23, crc);
  PutU16(FHeader + 33, nameLength);
  PutU16(FHeader + 35, 0);
}

void TBlakHole::AddCentralRecord(int Index, uint32_t, TCompressHeaderList& HeaderList) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  rec->Directory.assign(FHeader, FHeader + BhFixedSize);
  FEntryWritten = true;
}

void TBlakHole::DoEndFile() {
  if (OnEnd) OnEnd(this, CurrentFileName(), FEntryWritten);
  FEntryWritten = false;
}

void TBlakHole::UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) {
  // Gives even an empty record a zeroed header to write into. Both size fields then take the
  // file's size, so GetEntryInfo reports the packed size as equal to it.
  Record.Directory.resize(BhFixedSize, 0);
  uint8_t* d = Record.Directory.data();
  PutU32(d + 11, static_cast<uint32_t>(NewInfo.Time));
  PutU32(d + 15, static_cast<uint32_t>(NewInfo.Size));
  PutU32(d + 19, static_cast<uint32_t>(NewInfo.Size));
  PutU16(d + 27, static_cast<uint16_t>(NewInfo.Attr));
}

void TBlakHole::GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) {
  Out = TCompressEntryInfo{};
  if (Record.Directory.size() < BhFixedSize) return;
  const uint8_t* d = Record.Directory.data();
  Out.Date = GetU32(d + 11);
  Out.PackedSize = GetU32(d + 15);
  Out.Size = GetU32(d + 19);
  // Keeps the low attribute bits except 0x40, so 0x0160 comes out as 0x20.
  Out.Attributes = GetU16(d + 27) & (0x01u | 0x02u | 0x04u | 0x08u | 0x10u | 0x20u | 0x80u);
}

// ---- the old archive --------------------------------------------------------------------------------

void TBlakHole::ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) {
  const int64_t size = Stream->Size();
  // Follows NextOffset from the stream's current position until a zero length field or too few
  // bytes for a fixed header. An entry whose data runs past the archive counts as damaged here,
  // though its header is readable.
  for (int64_t pos = Stream->Position();;) {
    TBhHeader h;
    const TBhHeaderResult r = ReadBhHeader(*Stream, pos, size, h);
    if (r == TBhHeaderResult::End) break;
    // A damaged archive is never rewritten: what follows the damage would be lost.
    if (r == TBhHeaderResult::Bad || h.NextOffset > size) RaiseError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
    TCompressFileInfo rec;
    rec.LocalOffset = pos;
    rec.Encryption = h.Encrypted() ? emZip_V2 : emNone;
    rec.Directory.assign(h.Raw, h.Raw + BhFixedSize);
    if (FSwitch == swDelete && DeleteSelects(*this, RemoveBackslash(h.Name))) {
      ++FFilesDeleted;
      rec.Action = caDrop;
    } else {
      rec.Action = caKeep;
    }
    HeaderList.AddItem(rec, 0, h.Name);
    pos = h.NextOffset;
  }
}

int64_t TBlakHole::GetStoredEntrySize(TStream32*, TStream32*, TCompressFileInfo& Record) {
  if (Record.Directory.size() < BhFixedSize) return 0;
  const uint8_t* d = Record.Directory.data();
  return BhFixedSize + int64_t{GetU16(d + 33)} + GetU16(d + 35) + GetU32(d + 15);
}

// LocalOffset is first the entry's place in the old archive and then its place in the new one, so
// the old header must be read before the field is changed.
void TBlakHole::CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  TBhHeader h;
  if (ReadBhHeader(*Source, rec->LocalOffset, Source->Size(), h) != TBhHeaderResult::Ok)
    RaiseError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
  std::string name = BackslashToSlash(HeaderList.Name(Index));
  if (h.IsFolder() && (h.Attributes & 0x10) == 0) name = AppendBackslash(name);
  const std::string encoded = AnsiToOemName(false, name);
  uint8_t header[BhFixedSize];
  std::memcpy(header, h.Raw, BhFixedSize);
  PutU16(header + 33, static_cast<uint16_t>(encoded.size()));
  // The extra bytes are kept, so they stay in the total: a new name of 8 bytes with 4 extra bytes
  // gives BhFixedSize + 12.
  PutU16(header + 4, static_cast<uint16_t>(BhFixedSize + encoded.size() + h.ExtraLength));
  rec->LocalOffset = Dest->Position();
  if (Dest->Write(header, BhFixedSize) != BhFixedSize ||
      (!encoded.empty() &&
       Dest->Write(encoded.data(), static_cast<int32_t>(encoded.size())) != static_cast<int32_t>(encoded.size())))
    RaiseError(DisplayName, name, "0", ERR_WRITING_FILE);
  const int64_t rest = int64_t{h.ExtraLength} + h.PackedSize;
  Source->SetPosition(h.Offset + BhFixedSize + h.NameLength);
  // A count of 0 would copy the whole old archive: an empty file or a folder has no data.
  int64_t copied = 0;
  try {
    if (rest > 0) copied = Dest->CopyFrom(*Source, rest);
  } catch (const EStreamError&) {
    copied = -1;
  }
  if (rest > 0 && copied != rest) RaiseError(DisplayName, name, "0", ERR_WRITING_FILE);
  rec->Directory.assign(header, header + BhFixedSize);
}

bool TBlakHole::ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList&, int& Kind) {
  Kind = hkLocal;
  DirectoryPosition = std::max<int64_t>(0, FArcStartOffset);
  return ReadHeader(Stream, Name, Kind);
}

// DirectoryPosition is the cursor of this walk, set by ReadFirstHeader and moved on by each header
// read. Damage and the regular end both return false and reset it to 0.
bool TBlakHole::ReadHeader(TStream32* Stream, std::string& Name, int) {
  TBhHeader h;
  if (ReadBhHeader(*Stream, DirectoryPosition, Stream->Size(), h) != TBhHeaderResult::Ok) {
    DirectoryPosition = 0;
    return false;
  }
  Name = h.Name;
  DirectoryPosition = h.NextOffset;
  return true;
}

void TBlakHole::AfterAdd(TCompressHeaderList& HeaderList) { ReportAddedEntries(*this, HeaderList); }
