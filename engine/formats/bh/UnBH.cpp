/*
 * Parses the header chain, fills the directory reader's entry fields and extracts entries.
 * ReadBhHeader serves both uses, and its NextOffset carries a walk from entry to entry. ExtractAll
 * first collects the offsets and totals of the matching entries, then hands them to ExtractEntry,
 * which deals with password, folder and output before DecodeData unpacks the data. Success travels
 * as a CRC register: Crc32Val holds the inverted CRC, and DoEndFile gets the stored value to
 * compare with it. The password check and the cipher share the keys under ksData, so the check
 * must come before the decoding.
 */
#include "engine/formats/bh/UnBH.h"

#include <algorithm>
#include <cstring>

#include "engine/base/Err_Msgs.h"
#include "engine/base/DosNames.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/Inflate.h"
#include "engine/codecs/Inflate64.h"
#include "engine/codecs/LzhDecode.h"
#include "engine/crypt/Crypt.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/bzip2/UnBZip.h"
#include "engine/read/ArcDir.h"
#include "engine/records/ZipRecords.h"

namespace {

constexpr std::size_t kMaxListedName = 32767;

// BH method 1 as written; method 3 with the window its 15 dictionary bits need.
constexpr TLzhParams kBhMethod1{13, 14, 4};
constexpr TLzhParams kBhMethod3{15, 16, 5};

bool ReadAt(TStream& S, int64_t Pos, void* Buffer, int64_t Count) {
  if (Count <= 0) return true;
  return S.Seek(Pos, soFromBeginning) == Pos && S.Read(Buffer, static_cast<int32_t>(Count)) == Count;
}

// A register that fails the end step's comparison with Expected.
uint32_t FailingCrc(uint32_t Expected) { return ~Expected ^ 1u; }

}  // namespace

// Bad means damage, End a regular stop. Fewer bytes left than a fixed header is an End, so a short
// tail after the last entry is accepted, while a wrong signature is Bad.
TBhHeaderResult ReadBhHeader(TStream& Stream, int64_t Offset, int64_t ArchiveSize, TBhHeader& H) {
  H = TBhHeader{};
  H.Offset = Offset;
  if (Offset < 0 || ArchiveSize - Offset < BhFixedSize) return TBhHeaderResult::End;
  uint8_t* b = H.Raw;
  if (!ReadAt(Stream, Offset, b, BhFixedSize)) return TBhHeaderResult::Bad;
  if (GetU32(b) != BhSignature) return TBhHeaderResult::Bad;
  if (GetU16(b + 4) == 0) return TBhHeaderResult::End;
  H.VersionYear = b[7];
  H.VersionMonth = b[8];
  H.Flags = b[9];
  H.Method = b[10];
  H.DosDate = GetU32(b + 11);
  H.PackedSize = GetU32(b + 15);
  H.UnpackedSize = GetU32(b + 19);
  H.Crc = GetU32(b + 23);
  H.Attributes = GetU16(b + 27);
  H.NameLength = GetU16(b + 33);
  H.ExtraLength = GetU16(b + 35);
  H.DataOffset = Offset + BhFixedSize + H.NameLength + H.ExtraLength;
  H.NextOffset = H.DataOffset + H.PackedSize;
  // The header, name and extra bytes must lie inside the archive, but the packed data may run past
  // it: NextOffset is then beyond the end, and the caller decides what that means.
  if (H.DataOffset > ArchiveSize) return TBhHeaderResult::Bad;
  std::string raw(H.NameLength, '\0');
  if (!ReadAt(Stream, Offset + BhFixedSize, raw.data(), H.NameLength)) return TBhHeaderResult::Bad;
  // When there is no zero byte, find gives npos and min falls to the length or the limit. An
  // 8-byte field holding a 5-character name, a zero and two more bytes is cut to 5.
  raw.resize(std::min({raw.size(), raw.find('\0'), kMaxListedName}));
  H.Name = BackslashToSlash(DosEraNameToUtf8(raw, false));
  return TBhHeaderResult::Ok;
}

// ---- directory reader ----------------------------------------------------------------------------

void BhDirStart(TArcDir& Dir) {
  Dir.FReadPos = std::max<int64_t>(Dir.ArcStartOffset(), 0);
  Dir.FFixedSize = BhFixedSize;
}

void BhDirHeader(TArcDir& Dir) {
  TBhHeader h;
  const TBhHeaderResult read = ReadBhHeader(*Dir.FStream, Dir.FHeaderOffset, Dir.ArchiveSize(), h);
  if (read != TBhHeaderResult::Ok) {
    if (read == TBhHeaderResult::Bad) Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  Dir.FReadPos = h.NextOffset;
  Dir.ClearView();
  Dir.SetCurrentFileName(h.Name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, h.Name);
  const bool isDir = h.IsFolder();
  if (!Dir.PassesEntry(h.Name, isDir, true)) return;
  if (!isDir) {
    Dir.FTotalPackedSize += h.DataSize();
    Dir.FTotalUnpackedSize += h.UnpackedSize;
  }
  Dir.FEntryName = h.Name;
  Dir.FEntryDosDate = h.DosDate;
  Dir.FEntryDate = Dir.DosDateToDateTimeV(h.DosDate);
  Dir.FVersionMadeBy = h.VersionYear;
  Dir.FVersionNeeded = h.VersionMonth;
  Dir.FEncrypted = h.Encrypted();
  // The packed size is shown without the 12 encryption bytes, so 112 becomes 100; a value below 12
  // is shown as it is instead of wrapping round.
  Dir.FPackedSize = h.Encrypted() && h.PackedSize > 11 ? h.PackedSize - 12 : h.PackedSize;
  Dir.FUnpackedSize = h.UnpackedSize;
  Dir.FEntryCrc = h.Crc;
  Dir.FMethodId = h.Method;
  Dir.FMethodName = GetMethodName(Dir.ArcType(), h.Method, h.Flags & 0x07, isDir);
  Dir.FExternalAttr = Dir.FInternalAttr = h.Attributes;
  Dir.FRatio = static_cast<uint8_t>(CompressionRatio(h.UnpackedSize, Dir.FPackedSize));
  Dir.DoRead(h.Offset);
}

// ---- TUnBh ---------------------------------------------------------------------------------------

TUnBh::TUnBh() : FSeedDataKeys(std::make_unique<TSeedKeys>(ksData)) { SetArcType(atBh); }

TUnBh::~TUnBh() = default;

bool TUnBh::CheckPassword(const uint8_t* EncryptionHeader) {
  if (Password().empty()) return false;
  // The writer builds the header from the CRC (no data descriptor flag here).
  return CheckEncryptionHeader(EncryptionHeader, 0, FExpectedCrc, Password(), 0);
}

void TUnBh::ExtractAll(TStream* Stream, int /*Mode*/) {
  if (!Stream) return;
  const int64_t size = Stream->Size();
  std::vector<int64_t> items;
  int64_t total = 0;
  uint32_t newest = 0;
  // First pass: the progress totals must be known before the first entry is extracted. Damage is
  // reported and ends the search, but the entries found before it are still extracted.
  for (int64_t pos = std::max<int64_t>(FArcStartOffset, 0); !GetCancel();) {
    TBhHeader h;
    const TBhHeaderResult read = ReadBhHeader(*Stream, pos, size, h);
    if (read == TBhHeaderResult::Bad) DoError(ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
    if (read != TBhHeaderResult::Ok) break;
    std::string name = h.Name;
    if (h.IsFolder() && !name.empty() && name.back() == '/') name.pop_back();
    if (FileSpecMatch(name)) {
      items.push_back(pos);
      total += h.UnpackedSize;
      newest = std::max(newest, h.DosDate);
    }
    pos = h.NextOffset;
  }
  NoteFileDate(newest);
  SetRunTotal(total);
  SetBytesRemaining(total);
  EntryCipher = [](uint8_t* Buffer, int32_t Count, bool Encrypt) {
    if (Encrypt)
      EncryptBuffer(ksData, Buffer, static_cast<std::size_t>(Count));
    else
      DecryptBuffer(ksData, Buffer, static_cast<std::size_t>(Count));
  };
  for (const int64_t pos : items) {
    if (GetCancel() || RunStopped()) break;
    TBhHeader h;
    if (ReadBhHeader(*Stream, pos, size, h) != TBhHeaderResult::Ok) break;
    ExtractEntry(*Stream, h);
  }
  EntryCipher = nullptr;
}

void TUnBh::ExtractEntry(TStream& Stream, const TBhHeader& H) {
  const bool folder = H.IsFolder();
  SetCurrentFileName(H.Name);
  TUnBaseEntryRecord& e = CurrentEntry();
  e.Flags = H.Flags;
  e.Method = H.Method == 2 ? 8 : H.Method;
  e.PackedSize = H.PackedSize;
  e.UnpackedSize = H.UnpackedSize;
  e.RunTotal = RunTotal();
  FExpectedCrc = H.Crc;
  SetEntryAttributes(folder ? H.Attributes | 0x10u : H.Attributes);
  SetEntryHostByte(0);
  const bool encrypted = H.Encrypted() && !folder;
  SetEntryEncryption(encrypted ? emZip_V2 : emNone);
  if (!DoBeginFile(folder)) {
    SkipEntryProgress(H.UnpackedSize);
    return;
  }
  // ReadPassword reads at the stream's position, so the seek has to come first. Once a password
  // has failed, later encrypted entries are skipped without asking.
  Stream.Seek(H.DataOffset, soFromBeginning);
  const bool passwordAsked = encrypted && !PasswordFailed();
  if (encrypted && (!passwordAsked || !ReadPassword(Stream))) {
    // Without the password the entry is skipped (and the following encrypted ones with it).
    UncountEntry();
    SkipEntryProgress(H.UnpackedSize);
    EndEntryWithoutPassword(passwordAsked);
    return;
  }
  if (folder) {
    bool ok = true;
    if (WritesFiles() && CreateStoredDirs()) {
      ok = CreateOutputFolder(OutFileName());
      if (ok) {
        TUnBaseOutput none;
        SetOutputFileTime(none, OutFileName(), EntryAttributes(), H.DosDate);
      }
    }
    // A folder has no data to check, so the register is set to give the result: ~H.Crc makes the
    // comparison succeed, and FailingCrc differs from it in the lowest bit.
    Crc32Val = ok ? ~H.Crc : FailingCrc(H.Crc);
    DoEndFile(32, H.Crc);
    return;
  }
  const uint8_t m = H.Method;
  if (m != 0 && m != 1 && m != 2 && m != 3 && m != 8 && m != 12) {
    DoError(CurrentFileName(), "", "0", ERR_UNSUPPORTED_METHOD);
    SkipEntryProgress(H.UnpackedSize);
    Crc32Val = FailingCrc(H.Crc);
    DoEndFile(32, H.Crc);
    return;
  }
  TUnBaseOutput out;
  if (!OpenEntryOutput(out, OutFileName(), CurrentFileName())) {
    SkipEntryProgress(H.UnpackedSize);
    return;
  }
  // Entries of the oldest writers (version byte below 3): keys from the password alone, and
  // stored data that was never enciphered.
  bool decrypt = encrypted;
  // Has to follow ReadPassword, so that the keys set from the password replace those the header
  // check left behind.
  if (encrypted && H.VersionYear < 3) {
    InitDataKeys(Password());
    if (m == 0) decrypt = false;
  }
  Crc32Val = 0xFFFFFFFFu;
  SetEntryTotal(H.UnpackedSize);
  const bool complete = DecodeData(Stream, out, H, decrypt);
  if (RunStopped()) {
    CloseOutputStream(out);
    return;
  }
  SetOutputFileTime(out, OutFileName(), EntryAttributes(), H.DosDate);
  // Incomplete data must not pass by chance. With a stored CRC of 0 and nothing decoded, the
  // register is still 0xFFFFFFFF and its inverse matches; flipping the lowest bit makes the
  // comparison fail.
  if (!complete && ~Crc32Val == H.Crc) Crc32Val ^= 1u;
  DoEndFile(32, H.Crc);
}

bool TUnBh::DecodeData(TStream& Stream, TUnBaseOutput& Out, const TBhHeader& H, bool Decrypt) {
  const int64_t dataSize = H.DataSize();
  const int64_t size = H.UnpackedSize;
  if (H.Method == 0) {
    TUnBaseEntryRecord& e = CurrentEntry();
    const TEncryptionMethod kept = EntryEncryption();
    // UnstoreEntry goes by the entry's encryption mode, so data that was never enciphered needs
    // emNone for the length of the call.
    if (!Decrypt) SetEntryEncryption(emNone);
    e.PackedSize = std::min(dataSize, size);
    const bool ok = UnstoreEntry(Stream, Out, 32) == 0 && dataSize >= size;
    SetEntryEncryption(kept);
    return ok;
  }
  // The other methods read through the block reader (which deciphers) and write through one
  // writer, never past the entry's size; damaged data fails the entry, not the run.
  int64_t written = 0, remaining = dataSize;
  bool overrun = false;
  TDecodeHooks hooks =
      ComponentDecodeHooks(*this, Decrypt, &remaining, [&](TStream*, const uint8_t* Buffer, uint32_t Count) -> uint32_t {
        // A block that would pass the entry's size is refused whole: with a size of 100 and 90
        // written, a block of 20 writes nothing. The flag keeps the entry failed even if the
        // decoder reports success.
        if (written + Count > size) {
          overrun = true;
          return 0;
        }
        const int32_t w = WriteOutputBlock(Out, Buffer, true, static_cast<int32_t>(Count), 32);
        if (w > 0) {
          written += w;
          SetBytesRemaining(BytesRemaining() - w);
        }
        DoProgress(RunTotal(), size, written);
        return w < 0 ? 0 : static_cast<uint32_t>(w);
      });
  hooks.Error = nullptr;
  bool ok = false;
  switch (H.Method) {
    case 1:
    case 3:
      ok = LzhDecodeEntry(H.Method == 1 ? kBhMethod1 : kBhMethod3, LzhIOFromHooks(hooks, &Stream, nullptr), dataSize,
                          size) == TLzhResult::Ok;
      break;
    case 12:
      ok = DecodeBZip2(Stream, hooks, dataSize);
      break;
    // Methods 2 and 8 end up here, as ExtractEntry has turned away the unknown ones. The CRC
    // register handed over is a local that is not read afterwards.
    default: {
      TDecodeEntry d;
      d.Flags = H.Flags;
      d.CompressedSize = dataSize;
      d.UncompressedSize = size;
      d.RunTotal = RunTotal();
      uint32_t reg = 0;
      d.CrcRegister = &reg;
      TStream* none = nullptr;
      ok = InflateFile(&Stream, none, hooks, 32, d);
      break;
    }
  }
  // A stream that ends early can still look correct to its decoder, so the written count must
  // equal the entry's size as well.
  return ok && !overrun && written == size;
}

bool TUnBh::DecodeBZip2(TStream& Stream, const TDecodeHooks& Hooks, int64_t DataSize) {
  if (DataSize <= 0) return false;
  try {
    TBzDecompressStream bz(this, Hooks.Progress, 0, 0, DataSize, nullptr, &Stream);
    bz.CountComponentBytes = false;
    bz.Reader = [&](void* Buffer, int32_t Count) -> int32_t {
      return static_cast<int32_t>(Hooks.BlockReader(&Stream, static_cast<uint8_t*>(Buffer), static_cast<uint32_t>(Count)));
    };
    std::vector<uint8_t> buf(Bz2BufferSize);
    for (;;) {
      if (GetCancel()) return false;
      const int32_t n = bz.Read(buf.data(), Bz2BufferSize);
      if (n > 0 && Hooks.BlockWriter(nullptr, buf.data(), static_cast<uint32_t>(n)) != static_cast<uint32_t>(n))
        return false;
      // Checked after the write, so what was decoded before the damage still reaches the output.
      if (bz.DataError()) return false;
      if (bz.Finished() || n <= 0) break;
    }
    // A read of nothing also ends the loop, so a cut-off stream is told from a finished one here.
    return bz.StreamEnded();
  } catch (const Ebz2libError&) {
    return false;
  }
}
