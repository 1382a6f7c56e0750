#include "engine/formats/lha/Lha.h"

#include <algorithm>
#include <cstring>

#include "crypto/core/qpprim.h"
#include "engine/base/DateTime.h"
#include "engine/base/DosNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/LzhEncode.h"
#include "engine/formats/lha/UnLha.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"
#include "engine/write/WriterSteps.h"

namespace {

constexpr std::size_t kMaxLevel0Name = 255 - 22;
// From this size on an entry's sizes may not fit 32 bits: level 2 with a 64-bit size header.
constexpr int64_t kLargeEntry = 0xFFFF0000LL;

void Append16(std::vector<uint8_t>& B, uint16_t V) {
  B.push_back(static_cast<uint8_t>(V));
  B.push_back(static_cast<uint8_t>(V >> 8));
}
void Append32(std::vector<uint8_t>& B, uint32_t V) {
  Append16(B, static_cast<uint16_t>(V));
  Append16(B, static_cast<uint16_t>(V >> 16));
}

int64_t DosToUnix(uint32_t DosDate) {
  try {
    return DateTimeToUnixTime(DosDateTimeToDateTime(DosDate));
  } catch (...) {
    return 315532800;  // 1980-01-01
  }
}

struct TExtHeader {
  uint8_t Type = 0;
  std::vector<uint8_t> Data;
};

// The extended headers of B from Pos on, the first of Next bytes; Width is the width of their
// size fields (2, or 4 in level 3).
bool SplitExtended(const std::vector<uint8_t>& B, std::size_t Pos, std::size_t Next,
                   std::vector<TExtHeader>& Out, std::size_t Width = 2) {
  while (Next != 0) {
    if (Next < 1 + Width || Next > B.size() || Pos + Next > B.size()) return false;
    Out.push_back({B[Pos], std::vector<uint8_t>(B.begin() + static_cast<std::ptrdiff_t>(Pos) + 1,
                                                B.begin() + static_cast<std::ptrdiff_t>(Pos + Next - Width))});
    Pos += Next;
    Next = Width == 2 ? GetU16(&B[Pos - 2]) : GetU32(&B[Pos - 4]);
  }
  return true;
}

// The chain as bytes; the first header's size goes to First.
std::vector<uint8_t> JoinExtended(const std::vector<TExtHeader>& Chain, uint32_t& First,
                                  std::size_t Width = 2) {
  std::vector<uint8_t> b;
  const auto size = [&](std::size_t I) { return static_cast<uint32_t>(1 + Width + Chain[I].Data.size()); };
  First = Chain.empty() ? 0 : size(0);
  for (std::size_t i = 0; i < Chain.size(); ++i) {
    b.push_back(Chain[i].Type);
    b.insert(b.end(), Chain[i].Data.begin(), Chain[i].Data.end());
    const uint32_t next = i + 1 < Chain.size() ? size(i + 1) : 0;
    if (Width == 2)
      Append16(b, static_cast<uint16_t>(next));
    else
      Append32(b, next);
  }
  return b;
}

// What follows a name's zero byte (a file comment of some writers) stays behind the new name.
std::string WithComment(std::string Name, const uint8_t* Old, std::size_t Length) {
  const auto* nul = static_cast<const uint8_t*>(std::memchr(Old, 0, Length));
  if (nul) Name.append(reinterpret_cast<const char*>(nul), Length - static_cast<std::size_t>(nul - Old));
  return Name;
}

// The header Old of a kept entry (levels 0 to 2) with only its name changed, so that all the
// other writer recorded (system, owner, permissions, times, comments) stays. Name is "/"
// separated (a folder ends with "/"), Link a Unix link's target. Empty where the name cannot
// stand in this header (the caller then makes a fresh one).
std::vector<uint8_t> RenamedLhaHeader(const std::vector<uint8_t>& Old, const TLhaHeader& H,
                                      const std::string& Name, const std::string& Link) {
  // Names of DOS writers are read in their code page.
  const bool dosNames = H.OsId == 'M' || (H.Level == 0 && H.OsId != 'U');
  if (dosNames && !IsPlainAscii(Name + Link)) return {};
  // A link's target goes with its name, and the folder ends at the last separator of both, as
  // Unix writers store them (lhasa takes no separator in the file name).
  std::string whole = Link.empty() ? Name : Name + "|" + Link;
  const std::size_t slash = whole.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : whole.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? whole : whole.substr(slash + 1);
  std::replace(whole.begin(), whole.end(), '/', '\\');
  // 0xFF separates a folder header's parts.
  if (folder.find('\xFF') != std::string::npos) return {};
  std::replace(folder.begin(), folder.end(), '/', '\xFF');
  auto withoutNames = [](std::vector<TExtHeader>& Chain, bool& HadNames) {
    const auto names = [](const TExtHeader& e) { return e.Type == 0x01 || e.Type == 0x02; };
    HadNames = std::any_of(Chain.begin(), Chain.end(), names);
    Chain.erase(std::remove_if(Chain.begin(), Chain.end(), names), Chain.end());
  };
  auto nameHeaders = [&](std::vector<TExtHeader>& Chain, bool WithFile) {
    if (WithFile) Chain.push_back({0x01, std::vector<uint8_t>(file.begin(), file.end())});
    if (!folder.empty()) Chain.push_back({0x02, std::vector<uint8_t>(folder.begin(), folder.end())});
  };
  auto basic = [&](const std::string& BasicName, std::size_t Total) {
    const std::size_t n = Old[21];
    std::vector<uint8_t> b(Old.begin(), Old.begin() + 22);
    const std::string stored = WithComment(BasicName, &Old[22], n);
    if (stored.size() > 0xFF) return std::vector<uint8_t>{};
    b[21] = static_cast<uint8_t>(stored.size());
    b.insert(b.end(), stored.begin(), stored.end());
    b.insert(b.end(), Old.begin() + static_cast<std::ptrdiff_t>(22 + n),
             Old.begin() + static_cast<std::ptrdiff_t>(Total));
    if (b.size() - 2 > 0xFF) return std::vector<uint8_t>{};
    b[0] = static_cast<uint8_t>(b.size() - 2);
    return b;
  };
  // A header CRC (type 0) covers the whole header as written, its own field zero.
  auto headerCrc = [](std::vector<uint8_t>& B, std::size_t At, const std::vector<TExtHeader>& Chain,
                      std::size_t Width = 2) {
    for (const TExtHeader& e : Chain) {
      if (e.Type == 0x00 && e.Data.size() >= 2) {
        B[At + 1] = B[At + 2] = 0;
        const uint16_t crc = qp::prim::Crc16Update(0, B.data(), B.size());
        B[At + 1] = static_cast<uint8_t>(crc);
        B[At + 2] = static_cast<uint8_t>(crc >> 8);
        return;
      }
      At += 1 + Width + e.Data.size();
    }
  };
  auto checksum = [](std::vector<uint8_t>& B) {
    uint8_t sum = 0;
    for (std::size_t i = 2; i < B.size(); ++i) sum = static_cast<uint8_t>(sum + B[i]);
    B[1] = sum;
  };
  switch (H.Level) {
    case 0: {
      std::vector<uint8_t> b = basic(whole, Old.size());
      if (!b.empty()) checksum(b);
      return b;
    }
    case 1: {
      const std::size_t total = Old[0] + 2u;
      if (total > Old.size() || total < 22u + Old[21] + 5u) return {};
      std::vector<TExtHeader> chain;
      if (!SplitExtended(Old, total, GetU16(&Old[total - 2]), chain)) return {};
      // The name stays where this writer put it: whole in the base header, or the file name
      // there and the folder in a header of its own.
      bool extNames = false;
      withoutNames(chain, extNames);
      if (extNames) nameHeaders(chain, false);
      std::vector<uint8_t> b = basic(extNames ? file : whole, total);
      if (b.empty()) return {};
      uint32_t first = 0;
      const std::vector<uint8_t> ext = JoinExtended(chain, first);
      b[b.size() - 2] = static_cast<uint8_t>(first);
      b[b.size() - 1] = static_cast<uint8_t>(first >> 8);
      // The packed size of level 1 counts the extended headers.
      const uint64_t packed = static_cast<uint64_t>(H.PackedSize) + ext.size();
      if (packed > 0xFFFFFFFFu) return {};
      PutU32(&b[7], static_cast<uint32_t>(packed));
      checksum(b);
      const std::size_t at = b.size();
      b.insert(b.end(), ext.begin(), ext.end());
      headerCrc(b, at, chain);
      return b;
    }
    case 2: {
      if (Old.size() < 26) return {};
      std::vector<TExtHeader> chain;
      if (!SplitExtended(Old, 26, GetU16(&Old[24]), chain)) return {};
      // A writer that counts its headers short (OS-9's by 2) is known to readers by its
      // system: the count stays short by as much.
      std::size_t oldChain = 0;
      for (const TExtHeader& e : chain) oldChain += 3 + e.Data.size();
      const std::size_t shortBy = 26 + oldChain > GetU16(Old.data()) ? 26 + oldChain - GetU16(Old.data()) : 0;
      bool hadNames = false;
      withoutNames(chain, hadNames);
      nameHeaders(chain, !file.empty() || hadNames);
      uint32_t first = 0;
      const std::vector<uint8_t> ext = JoinExtended(chain, first);
      std::vector<uint8_t> b(Old.begin(), Old.begin() + 26);
      b.insert(b.end(), ext.begin(), ext.end());
      // A total whose low byte is 0 would read as the end of the archive to level-0 readers.
      if (((b.size() - shortBy) & 0xFF) == 0) b.push_back(0);
      const std::size_t count = b.size() - shortBy;
      if (count > 0xFFFF) return {};
      b[0] = static_cast<uint8_t>(count);
      b[1] = static_cast<uint8_t>(count >> 8);
      b[24] = static_cast<uint8_t>(first);
      b[25] = static_cast<uint8_t>(first >> 8);
      headerCrc(b, 26, chain);
      return b;
    }
    case 3: {
      // Level 3: sizes of 32 bits, the word size (4) in front, the header's size at 24.
      if (Old.size() < 32) return {};
      std::vector<TExtHeader> chain;
      if (!SplitExtended(Old, 32, GetU32(&Old[28]), chain, 4)) return {};
      bool hadNames = false;
      withoutNames(chain, hadNames);
      nameHeaders(chain, !file.empty() || hadNames);
      uint32_t first = 0;
      const std::vector<uint8_t> ext = JoinExtended(chain, first, 4);
      std::vector<uint8_t> b(Old.begin(), Old.begin() + 32);
      b.insert(b.end(), ext.begin(), ext.end());
      PutU32(&b[24], static_cast<uint32_t>(b.size()));
      PutU32(&b[28], first);
      headerCrc(b, 32, chain, 4);
      return b;
    }
    default:
      return {};
  }
}

}  // namespace

std::string LhaLevel0Name(const std::string& Name) {
  if (Name.empty() || Name.size() > kMaxLevel0Name || !IsPlainAscii(Name)) return {};
  std::string n = Name;
  std::replace(n.begin(), n.end(), '/', '\\');
  return n;
}

std::vector<uint8_t> MakeLhaHeader(const std::string& Name, char Method, int64_t PackedSize,
                                   int64_t Size, uint32_t DosDate, int64_t UnixTime,
                                   uint8_t Attributes, uint16_t Crc, uint16_t UnixMode) {
  const char method[5] = {'-', 'l', 'h', Method, '-'};
  std::vector<uint8_t> b;
  const std::string l0 = Size < kLargeEntry && UnixMode == 0 ? LhaLevel0Name(Name) : std::string();
  if (!l0.empty()) {
    const auto n = static_cast<uint8_t>(l0.size());
    b.push_back(static_cast<uint8_t>(22 + n));
    b.push_back(0);
    b.insert(b.end(), method, method + 5);
    Append32(b, static_cast<uint32_t>(PackedSize));
    Append32(b, static_cast<uint32_t>(Size));
    Append32(b, DosDate);
    b.push_back(Attributes);
    b.push_back(0);
    b.push_back(n);
    b.insert(b.end(), l0.begin(), l0.end());
    Append16(b, Crc);
    uint8_t sum = 0;
    for (std::size_t i = 2; i < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
    b[1] = sum;
    return b;
  }
  // Level 2: the file name and the folder (0xFF separated, ending with one) in extended
  // headers of their own, the name's bytes (UTF-8 or not) under the Unix system byte.
  const std::size_t slash = Name.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : Name.substr(0, slash + 1);
  // 0xFF separates the folder header's parts: a folder name holding that byte would come back
  // as other folders, so such a name is refused.
  if (folder.find('\xFF') != std::string::npos) return {};
  const std::string file = slash == std::string::npos ? Name : Name.substr(slash + 1);
  std::replace(folder.begin(), folder.end(), '/', '\xFF');
  std::vector<std::pair<uint8_t, std::string>> parts;
  if (!file.empty()) parts.push_back({0x01, file});
  if (!folder.empty()) parts.push_back({0x02, folder});
  const bool large = PackedSize >= kLargeEntry || Size >= kLargeEntry;
  if (large) {
    std::string sizes(16, '\0');
    PutU64(reinterpret_cast<uint8_t*>(sizes.data()), static_cast<uint64_t>(PackedSize));
    PutU64(reinterpret_cast<uint8_t*>(sizes.data()) + 8, static_cast<uint64_t>(Size));
    parts.push_back({0x42, sizes});
  }
  if (UnixMode != 0)
    parts.push_back(
        {0x50, std::string{static_cast<char>(UnixMode & 0xFF), static_cast<char>(UnixMode >> 8)}});
  std::size_t total = 26;
  for (const auto& p : parts) total += 3 + p.second.size();
  // A total whose low byte is 0 would read as the end of the archive to level-0 readers.
  const bool pad = (total & 0xFF) == 0;
  total += pad ? 1 : 0;
  if (total > 0xFFFF) return {};
  Append16(b, static_cast<uint16_t>(total));
  b.insert(b.end(), method, method + 5);
  Append32(b, large ? 0xFFFFFFFFu : static_cast<uint32_t>(PackedSize));
  Append32(b, large ? 0xFFFFFFFFu : static_cast<uint32_t>(Size));
  // The field holds 32 bits: a later date keeps the last one it can (not a date of 1970).
  Append32(b, static_cast<uint32_t>(std::clamp<int64_t>(UnixTime, 0, 0xFFFFFFFF)));
  b.push_back(Attributes);
  b.push_back(2);
  Append16(b, Crc);
  b.push_back('U');
  Append16(b, parts.empty() ? 0 : static_cast<uint16_t>(3 + parts[0].second.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    b.push_back(parts[i].first);
    b.insert(b.end(), parts[i].second.begin(), parts[i].second.end());
    Append16(b, i + 1 < parts.size() ? static_cast<uint16_t>(3 + parts[i + 1].second.size()) : 0);
  }
  if (pad) b.push_back(0);
  return b;
}

// ---- TLha
// ------------------------------------------------------------------------------------------

TLha::TLha() : TCompBase(".LHA") {
  SetAllowedMethods({cmStore, cmFrozen5, cmFrozen6});
  FCompressMethod = cmFrozen6;
  FArcType = atLha;
  FEncryptionMethod = emNone;
}

TLha::~TLha() = default;

void TLha::SetArcType(TArcType) {
  FArcType = atLha;
  AddDefaultExt();
}

TLhaEntryRecord TLha::RecordOf(const TCompressFileInfo& Record) {
  TLhaEntryRecord r;
  if (Record.Directory.size() >= sizeof r) std::memcpy(&r, Record.Directory.data(), sizeof r);
  return r;
}

void TLha::SetRecord(TCompressFileInfo& Record, const TLhaEntryRecord& Entry) {
  Record.Directory.resize(sizeof Entry);
  std::memcpy(Record.Directory.data(), &Entry, sizeof Entry);
}

void TLha::UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) {
  TLhaEntryRecord r = RecordOf(Record);
  r.Size = NewInfo.Size;
  r.DosDate = static_cast<uint32_t>(NewInfo.Time);
  r.Attributes = NewInfo.Attr;
  SetRecord(Record, r);
}

void TLha::GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) {
  const TLhaEntryRecord r = RecordOf(Record);
  Out = TCompressEntryInfo{};
  Out.Size = r.Size;
  Out.PackedSize = r.PackedSize;
  Out.Date = r.DosDate;
  Out.Attributes = r.Attributes & (0x01u | 0x02u | 0x04u | 0x08u | 0x10u | 0x20u | 0x80u);
}

int64_t TLha::GetStoredEntrySize(TStream32*, TStream32*, TCompressFileInfo& Record) {
  return RecordOf(Record).EntryLength;
}

void TLha::DoEndFile() {
  if (OnEnd) OnEnd(this, CurrentFileName(), FEntryWritten);
  FEntryWritten = false;
}

void TLha::RewriteHeader(TStream32* Dest, int64_t Position, const std::vector<uint8_t>& Header) {
  const int64_t end = Dest->Position();
  Dest->SetPosition(Position);
  if (Dest->Write(Header.data(), static_cast<int32_t>(Header.size())) !=
      static_cast<int32_t>(Header.size()))
    RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
  Dest->SetPosition(end);
}

bool TLha::CompressData(TStream32* Source, TStream32* Dest, int Index,
                        TCompressHeaderList& HeaderList) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  FEntryWritten = false;
  rec->Encryption = emNone;
  const int64_t headerPos = Dest->Position();
  const uint32_t dos = GetFileDate(rec->FileDate);
  const int64_t unixTime = DosToUnix(dos);
  if (rec->IsFolder) {
    if (!FStoreEmptySubDirs || !IsFolderEmpty(HeaderList.Name(Index))) return false;
    FFileName = AppendBackslash(BackslashToSlash(FFileName));
    // In a folder entry "|" comes before a link's target: a folder of such a name would read
    // back as a link.
    const std::vector<uint8_t> h = FFileName.find('|') == std::string::npos
                                       ? MakeLhaHeader(FFileName, 'd', 0, 0, dos, unixTime, 0x10, 0)
                                       : std::vector<uint8_t>{};
    if (h.empty()) {
      DoError(FFileName, "", "0", ERR_INVALID_FILE_NAME);
      return false;
    }
    Dest->WriteBuffer(h.data(), static_cast<int32_t>(h.size()));
    SetRecord(*rec, {0, 0, dos, 0x10, 0, 'd', h[20], static_cast<int64_t>(h.size())});
    FEntryWritten = true;
    return true;
  }
  const auto attributes = static_cast<uint8_t>(rec->FileAttributes & 0xEF);
  const int64_t size = Source->Size();
  char method = FCompressMethod == cmFrozen5 ? '5' : FCompressMethod == cmFrozen6 ? '6' : '0';
  const std::string ext = LowerCaseStr(GetFileExt(FFileName));
  for (const std::string& e : FStoreFilesOfType)
    if (!ext.empty() && LowerCaseStr(e) == ext) method = '0';
  if (size == 0) method = '0';
  std::vector<uint8_t> header =
      MakeLhaHeader(FFileName, method, 0, size, dos, unixTime, attributes, 0);
  if (header.empty()) {
    DoError(FFileName, "", "0", ERR_INVALID_FILE_NAME);
    return false;
  }
  Dest->WriteBuffer(header.data(), static_cast<int32_t>(header.size()));
  const int64_t dataStart = Dest->Position();
  EntrySize = size;
  SetEntryTotal(size);
  EntryDone = 0;
  Crc16Val = 0;
  Source->SetPosition(0);
  if (method != '0') {
    const int64_t remaining = FBytesRemaining;
    TLzhIO io;
    io.Read = [&](uint8_t* Buffer, int32_t Count) {
      const int32_t got = Source->Read(Buffer, Count);
      if (got > 0) {
        UpdateCrc(16, Buffer, static_cast<std::size_t>(got));
        EntryDone += got;
        FBytesRemaining -= got;
        EntryProgress(nullptr);
      }
      return got;
    };
    io.Write = [&](const uint8_t* Buffer, int32_t Count) {
      return Dest->Write(Buffer, Count) == Count;
    };
    io.Cancel = FCancelPtr;
    const TLzhResult r = LzhEncodeStream(method == '5' ? LzhParamsLh5 : LzhParamsLh6, io);
    if (r == TLzhResult::Cancelled || GetCancel()) return false;
    if (r == TLzhResult::WriteFailed) RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
    if (r == TLzhResult::Ok) SourceUnchanged(Source, size);
    if (r != TLzhResult::Ok || Dest->Position() - dataStart >= size) {
      // The packed form is not smaller: the file is stored.
      method = '0';
      Dest->SetSize(dataStart);
      Dest->SetPosition(dataStart);
      FBytesRemaining = remaining;
      EntryDone = 0;
    }
  }
  if (method == '0' && size > 0) {
    Source->SetPosition(0);
    Crc16Val = 0;
    if (!StoreEntryData(Source, Dest, *rec, 16)) {
      if (!GetCancel()) DoError(FFileName, "", "0", ERR_READING_FILE);
      return false;
    }
    SourceUnchanged(Source, size);
  }
  const auto crc = static_cast<uint16_t>(Crc16Val);
  const int64_t packed = Dest->Position() - dataStart;
  header = MakeLhaHeader(FFileName, method, packed, size, dos, unixTime, attributes, crc);
  RewriteHeader(Dest, headerPos, header);
  SetRecord(*rec, {packed, size, dos, attributes, crc, method, header[20],
                   static_cast<int64_t>(header.size()) + packed});
  FEntryWritten = true;
  return true;
}

// ---- reading and carrying over the old archive -------------------------------------------------

void TLha::ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) {
  const int64_t size = Stream->Size();
  int64_t pos = LhaFirstHeader(*Stream, Stream->Position(), size, false);
  // A file whose first bytes only happen to parse as a header (a program's own header) is no
  // archive: they would be kept as an entry and everything behind them dropped.
  if (TLhaHeader first;
      ReadLhaHeader(*Stream, pos, size, first) == TLhaHeaderResult::Ok &&
      (first.Method[0] != '-' || first.Method[4] != '-' || !LhaHeaderChecksumOk(*Stream, first)))
    RaiseError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
  for (;;) {
    TLhaHeader h;
    const TLhaHeaderResult r = ReadLhaHeader(*Stream, pos, size, h);
    if (r == TLhaHeaderResult::End) break;
    // A damaged archive is never rewritten: what follows the damage would be lost.
    if (r == TLhaHeaderResult::Bad || h.NextOffset > size)
      RaiseError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
    TCompressFileInfo rec;
    rec.LocalOffset = pos;
    rec.Encryption = emNone;
    SetRecord(rec, {h.PackedSize, h.UnpackedSize, h.DosDate,
                    h.IsFolder() ? h.Attributes | 0x10u : h.Attributes, h.Crc, h.MethodChar(),
                    static_cast<uint8_t>(h.Level), h.NextOffset - pos});
    std::string name = h.Name;
    if (FSwitch == swDelete && DeleteSelects(*this, RemoveBackslash(name))) {
      ++FFilesDeleted;
      rec.Action = caDrop;
    } else {
      rec.Action = caKeep;
    }
    HeaderList.AddItem(rec, 0, name);
    if (h.NextOffset <= pos) break;
    pos = h.NextOffset;
  }
}

void TLha::CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList,
                            int Index) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  TLhaHeader h;
  if (ReadLhaHeader(*Source, rec->LocalOffset, Source->Size(), h) != TLhaHeaderResult::Ok)
    RaiseError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
  std::string name = BackslashToSlash(HeaderList.Name(Index));
  if (h.IsFolder()) name = AppendBackslash(name);
  // A folder's or link's name holds no "|": that marks where a link's target starts.
  if (h.IsLhMethod() && h.MethodChar() == 'd' && name.find('|') != std::string::npos)
    RaiseError(DisplayName, name, "0", ERR_INVALID_FILE_NAME);
  std::vector<uint8_t> old(static_cast<std::size_t>(std::max<int64_t>(0, h.DataOffset - h.Offset)));
  Source->SetPosition(h.Offset);
  if (old.empty() || Source->Read(old.data(), static_cast<int32_t>(old.size())) != static_cast<int32_t>(old.size()))
    RaiseError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
  std::vector<uint8_t> header = RenamedLhaHeader(old, h, name, h.LinkTarget);
  if (header.empty()) {
    // Other tools know a link by its Unix permissions: without them "name|target" is a folder.
    uint16_t mode = h.UnixMode;
    if (!h.LinkTarget.empty()) {
      name += "|" + h.LinkTarget;
      if ((mode & 0xF000) != 0xA000) mode = 0xA1FF;
    }
    header = MakeLhaHeader(name, h.MethodChar(), h.PackedSize, h.UnpackedSize, h.DosDate,
                           h.HasUnixTime ? h.UnixTime : DosToUnix(h.DosDate), h.Attributes, h.Crc, mode);
  }
  if (header.empty()) RaiseError(DisplayName, name, "0", ERR_INVALID_FILE_NAME);
  rec->LocalOffset = Dest->Position();
  if (Dest->Write(header.data(), static_cast<int32_t>(header.size())) !=
      static_cast<int32_t>(header.size()))
    RaiseError(DisplayName, name, "0", ERR_WRITING_FILE);
  Source->SetPosition(h.DataOffset);
  // A count of 0 would copy the whole old archive: an empty file, a folder or a link has no data.
  int64_t copied = 0;
  try {
    if (h.PackedSize > 0) copied = Dest->CopyFrom(*Source, h.PackedSize);
  } catch (const EStreamError&) {
    copied = -1;
  }
  if (h.PackedSize > 0 && copied != h.PackedSize)
    RaiseError(DisplayName, name, "0", ERR_WRITING_FILE);
  TLhaEntryRecord r = RecordOf(*rec);
  r.EntryLength = static_cast<int64_t>(header.size()) + h.PackedSize;
  SetRecord(*rec, r);
}

bool TLha::ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList&, int& Kind) {
  Kind = hkLocal;
  DirectoryPosition =
      LhaFirstHeader(*Stream, std::max<int64_t>(0, FArcStartOffset), Stream->Size(), false);
  return ReadHeader(Stream, Name, Kind);
}

bool TLha::ReadHeader(TStream32* Stream, std::string& Name, int) {
  TLhaHeader h;
  if (ReadLhaHeader(*Stream, DirectoryPosition, Stream->Size(), h) != TLhaHeaderResult::Ok) {
    DirectoryPosition = 0;
    return false;
  }
  Name = h.Name;
  DirectoryPosition = h.NextOffset > DirectoryPosition ? h.NextOffset : 0;
  return true;
}

void TLha::AfterAdd(TCompressHeaderList& HeaderList) { ReportAddedEntries(*this, HeaderList); }
