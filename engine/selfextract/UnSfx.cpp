/*
 * Takes the archive back out of a self-extracting program. SetArchiveFile has to come first: it
 * detects the type and derives the output name, which SetOutFilename may then replace.
 * ExtractArchive checks the names, asks about an existing output and then chooses the way:
 * CopyPlain copies everything from the archive's start offset, while RebuildZip, for zip and JAR,
 * copies entry by entry and writes a new directory, since stored offsets may count the stub. Both
 * write to a temporary file beside the output and replace the output only after success.
 */
#include "engine/selfextract/UnSfx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/zip/ZipKeeperFile.h"
#include "engine/records/ZipRecords.h"
#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace {

// Also serves as the test for supported types: nullptr means that nothing can be taken out of this
// kind of file.
const char* OutExtension(TArcType Type) {
  switch (Type) {
    case atAceExe: return ".ACE";
    case atArcExe: return ".ARC";
    case atArjExe: return ".ARJ";
    case atBhExe: return ".BH";
    case atJarExe: return ".JAR";
    case atLhaExe: return ".Lha";
    case atLzhExe: return ".Lzh";
    case atPakExe: return ".PAK";
    case atRarExe: return ".RAR";
    case atZipExe: return ".ZIP";
    default: return nullptr;
  }
}

// A Count of zero succeeds without a write, so empty names, extra fields and comments need no test
// by the callers.
bool WriteAll(TKeeperFile& Out, const void* Buffer, std::size_t Count) {
  return Count == 0 || Out.Write(Buffer, static_cast<int32_t>(Count)) == static_cast<int32_t>(Count);
}

// Copies Count bytes from In's position to Out; false when fewer arrive.
bool CopyBytes(TKeeperFile& In, TKeeperFile& Out, int64_t Count, std::vector<uint8_t>& Buffer, const bool* Cancel) {
  // Buffer must not be empty, or Count would never shrink. With a buffer of 1 MiB, 2.5 MiB take
  // three rounds (1, 1 and 0.5), and Cancel is looked at before each. A Count of zero or less
  // copies nothing and succeeds.
  while (Count > 0) {
    if (Cancel && *Cancel) return false;
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(Buffer.size())));
    if (In.Read(Buffer.data(), n) != n || !WriteAll(Out, Buffer.data(), static_cast<std::size_t>(n))) return false;
    Count -= n;
  }
  return true;
}

// Whether both names lead to one existing file, however they are spelt or linked: the
// archive written out would replace the executable it comes from.
bool SameExistingFile(const std::string& A, const std::string& B) {
  struct stat a {}, b{};
  // Device and inode together identify a file. If either name does not exist the answer is false,
  // so a new output name passes.
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the archive ends: before the data blocks that the self-extractor builder appends
// (digest, blocks, the same digest again, their total length last), which a long start-up
// message makes longer than the end record search looks back.
int64_t ArchiveEnd(TKeeperFile& In) {
  const int64_t size = In.Size();
  uint8_t tail[24], head[20];
  if (size < 46 || !In.ReadAt(size - 24, tail, 24)) return size;
  // The last 24 bytes are a 20-byte digest and the 4-byte total, which counts the whole appended
  // part. For a file of 10000 bytes and a total of 500, the first digest must be at 9500, and 9500
  // is returned. If the total is out of range or the digests differ, nothing is taken as appended
  // and the full size stands.
  const int64_t total = GetU32(tail + 20);
  if (total < 46 || total > size || !In.ReadAt(size - total, head, 20) || std::memcmp(head, tail, 20) != 0)
    return size;
  return size - total;
}

}  // namespace

TUnSfx::TUnSfx() = default;
TUnSfx::~TUnSfx() = default;

void TUnSfx::SetArchiveFile(const std::string& Value) {
  ResetRunState();
  if (Value.empty()) {
    FArchiveFile.clear();
    FArcType = atNA;
    return;
  }
  FOutFilename = BackslashToSlash(Value);
  SetZipCmntBufSize(32000);
  TZipCommon::SetArchiveFile(BackslashToSlash(Value));
  // The base call may leave the name empty; it is put back so that the error below and
  // ExtractArchive have a file to name.
  if (FArchiveFile.empty()) FArchiveFile = BackslashToSlash(Value);
  const char* ext = OutExtension(FArcType);
  if (!ext) {
    // Without a supported type no output name is offered, but FArchiveFile stays set.
    FOutFilename.clear();
    DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    return;
  }
  const std::string name = GetFileName(FOutFilename);
  // The name is cut at its first dot, not its last: "setup.v2.exe" detected as zip becomes
  // "setup.ZIP" in the same folder. A name without a dot is kept whole.
  FOutFilename = GetFilePath(FOutFilename) + name.substr(0, name.find('.')) + ext;
}

void TUnSfx::SetOutFilename(const std::string& Value) {
  // An output name is accepted only once an archive is set; before that, the call just clears it.
  if (FArchiveFile.empty()) {
    FOutFilename.clear();
    return;
  }
  const std::string v = BackslashToSlash(Value);
  std::string folder = GetFileDir(v);
  // A bare file name goes to the archive's folder, and to the current folder if the archive was
  // given without one either.
  if (folder.empty()) folder = GetFileDir(FArchiveFile);
  if (folder.empty()) GetCurrentDir(folder);
  FOutFilename = AppendBackslash(folder) + GetFileName(v);
}

void TUnSfx::ExtractArchive() {
  *CancelPtr() = false;
  if (FArchiveFile.empty()) throw E_RAISE(ERR_FILE_NOT_FOUND);
  // The text comparison also catches equal names of a file that does not exist, for which the
  // comparison by inode gives false.
  if (FArchiveFile == FOutFilename || SameExistingFile(FArchiveFile, FOutFilename)) throw E_RAISE(ERR_SAME_INPUT_OUTPUT);
  struct stat st {};
  // lstat also finds a link with no destination, so that is asked about as well.
  if (::lstat(FOutFilename.c_str(), &st) == 0) {
    TOverwriteMode mode = omOverwrite;
    if (!OnFileExists) {
      // Nothing is written; the caller hears why.
      ReportRequiredEvent("OnFileExists", FOutFilename);
      return;
    }
    const int32_t age = GetFileAge(FOutFilename);
    {
      auto paused = PausedTimer();
      // An age of -1 is shown to the handler as the lowest date instead of being converted.
      OnFileExists(this, FOutFilename, DosDateToDateTimeV(age == -1 ? DosDateFloor : static_cast<uint32_t>(age)), mode);
    }
    if (mode != omOverwrite || GetCancel()) return;
  }
  // Tested again because SetArchiveFile keeps the file name for an unsupported type, and an output
  // name can still be set by hand after that.
  if (!OutExtension(FArcType)) {
    DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    return;
  }
  if (OnElapsedTime) Timer().Start();
  if (FArcType == atZipExe || FArcType == atJarExe) {
    int64_t written = 0;
    RebuildZip(written);
  } else {
    CopyPlain();
  }
  if (Timer().Started()) {
    Timer().Stop();
    OnElapsedTime(this, Timer().ElapsedTime());
  }
}

bool TUnSfx::CopyPlain() {
  TKeeperFile in;
  if (!in.OpenRead(FArchiveFile)) {
    DoError(FArchiveFile, "", "0", ERR_OPENING_FILE);
    return false;
  }
  // A negative start offset is taken as 0, which copies the file from its beginning.
  const int64_t start = std::max<int64_t>(FArcStartOffset, 0);
  std::string temp;
  const int fd = CreateTempBeside(FOutFilename, temp);
  if (fd < 0) {
    DoError(FOutFilename, "", "0", ERR_OPENING_FILE);
    return false;
  }
  TKeeperFile out;
  out.Adopt(fd, temp);
  std::vector<uint8_t> buffer(1 << 20);
  // The steps run in order and stop at the first failure; the data is synced before the file can
  // take the output's name.
  const bool ok = in.Seek(start, soFromBeginning) == start &&
                  CopyBytes(in, out, in.Size() - start, buffer, CancelPtr()) && qp::platform::SyncFd(out.Handle);
  out.Close();
  if (ok && qp::platform::ReplaceFile(temp, FOutFilename)) {
    qp::platform::ForgetTempFile(temp);
    return true;
  }
  ::unlink(temp.c_str());
  qp::platform::ForgetTempFile(temp);
  // A cancelled copy is cleaned up like a failed one but reports no error.
  if (!GetCancel()) DoError(FOutFilename, "", "0", ERR_WRITING_FILE);
  return false;
}

bool TUnSfx::RebuildZip(int64_t& Written) {
  TKeeperFile in;
  if (!in.OpenRead(FArchiveFile)) throw E_RAISE(ERR_OPENING_FILE);
  std::string temp;
  const int fd = CreateTempBeside(FOutFilename, temp);
  if (fd < 0) throw E_RAISE(ERR_OPENING_FILE);
  TKeeperFile out;
  out.Adopt(fd, temp);
  bool committed = false;
  // Runs on every way out from here, exceptions included. Until committed is set, the temporary
  // file is deleted.
  auto cleanUp = OnScopeExit([&] {
    out.Close();
    if (!committed) ::unlink(temp.c_str());
    qp::platform::ForgetTempFile(temp);
  });

  std::vector<uint8_t> buffer(1 << 20);
  // The new directory is gathered in memory while entry data goes straight to the file, because it
  // has to follow the last entry.
  std::vector<uint8_t> dir;
  auto put = [&dir](const void* P, std::size_t N) {
    const auto* b = static_cast<const uint8_t*>(P);
    dir.insert(dir.end(), b, b + N);
  };
  int64_t count = 0;
  std::string comment;

  TZipDirInfo info;
  // The search starts at the archive's real end, so that appended blocks do not push the end
  // record out of its reach.
  FindCentralDirectory(in, ArchiveEnd(in), 0, info);
  std::vector<TZipCentralEntry> entries;
  if (info.HeaderState.Contains(htCentral)) ReadCentralEntries(in, info, atZip, entries);
  if (!entries.empty()) {
    // Offsets are 32-bit in the records rebuilt here: Zip64 archives are refused whole.
    bool large = info.HeaderState.Contains(htLocator) || IsLargeEndSignature(info.EndSignature);
    for (const TZipCentralEntry& e : entries)
      large = large || e.Header.LocalHeaderOffset == 0xFFFFFFFFu || e.Header.CompressedSize == 0xFFFFFFFFu ||
              e.Header.UncompressedSize == 0xFFFFFFFFu;
    if (large) {
      DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
      return false;
    }
    const int64_t commentAt = info.EndRecordPos + 22;
    // The stored comment length is limited to the bytes left in the file: a length of 100 with 40
    // bytes remaining gives 40, and an end record at the very end gives 0.
    comment.resize(static_cast<std::size_t>(std::clamp<int64_t>(in.Size() - commentAt, 0, info.End.CommentLength)));
    if (!comment.empty() && !in.ReadAt(commentAt, comment.data(), static_cast<int32_t>(comment.size())))
      comment.clear();

    for (const TZipCentralEntry& e : entries) {
      if (GetCancel()) return false;
      // Stored offsets may or may not count the stub; the directory search knows which.
      const int64_t at = static_cast<int64_t>(e.LocalHeaderOffset) + info.OffsetDelta;
      uint8_t raw[LocalFileHeader::Size], plain[LocalFileHeader::Size];
      bool enc = false;
      if (!in.ReadAt(at, raw, sizeof raw) || ClassifyZipSignature(GetU32(raw), zkLocal, enc) != zkLocal) {
        DoError(e.Name, "", "0", ERR_BAD_LOCAL_OFFSET);
        // An entry whose local header is not found is reported and left out of the new directory,
        // and the others are still written. A failed copy further down gives up the whole output
        // instead.
        continue;
      }
      // raw is written out unchanged, enciphered or not, so a name enciphered after it stays
      // readable; plain serves only to read the lengths and flags.
      std::memcpy(plain, raw, sizeof raw);
      if (enc) DecryptZipHeaderRecord(plain, zkLocal);
      LocalFileHeader local;
      local.Load(plain);
      const int64_t newOffset = out.Position();
      // Entries with a data descriptor leave their sizes to the central header.
      const int64_t data = static_cast<int64_t>(e.CompressedSize);
      // The copy goes on from just behind the fixed header read above, so nothing may move the
      // input position in between. Name, extra field and data pass through in one run.
      if (!WriteAll(out, raw, sizeof raw) ||
          !CopyBytes(in, out, static_cast<int64_t>(local.NameLength) + local.ExtraLength + data, buffer, CancelPtr())) {
        DoError(e.Name, "", "0", GetCancel() ? ERR_USER_CANCELED : ERR_WRITING_FILE);
        return false;
      }
      if (local.Flags & 0x0008) {
        uint8_t d[16];
        const int32_t got = in.Read(d, 16);
        // The descriptor may or may not begin with a 4-byte signature, giving 16 or 12 bytes.
        // Reading 4 bytes too many does no harm, as the next entry is read at its own position.
        const int32_t len = got >= 4 && GetU32(d) == SigSpanMarker ? 16 : 12;
        if (got < len || !WriteAll(out, d, static_cast<std::size_t>(len))) {
          DoError(e.Name, "", "0", ERR_WRITING_FILE);
          return false;
        }
      }
      CentralFileHeader c = e.Header;
      // The new offset changes the header's bytes, which is why an enciphered header and its name
      // are enciphered afresh below, header first.
      c.LocalHeaderOffset = static_cast<uint32_t>(newOffset);
      c.DiskStart = 0;
      uint8_t rec[CentralFileHeader::Size];
      c.Store(rec);
      std::string name = e.StoredName;
      if (e.Enciphered) {
        EncryptZipHeaderRecord(rec, zkCentral);
        EncryptHeaderBuffer(name.data(), name.size());
      }
      std::vector<uint8_t> tail(static_cast<std::size_t>(e.Header.ExtraLength) + e.Header.CommentLength);
      // Extra field and comment follow the name in the old directory record and are carried over
      // as they are.
      if (!tail.empty() && !in.ReadAt(e.RecordPos + 46 + e.Header.NameLength, tail.data(),
                                      static_cast<int32_t>(tail.size()))) {
        DoError(e.Name, "", "0", ERR_BAD_FILE_HEADER);
        return false;
      }
      put(rec, sizeof rec);
      put(name.data(), name.size());
      put(tail.data(), tail.size());
      ++count;
    }
  } else {
    // No directory: the local headers are walked and a directory is made for them.
    bool enc = false;
    const int64_t first = FindEmbeddedZipOffset(in, enc);
    int64_t pos = first;
    while (pos >= 0) {
      if (GetCancel()) return false;
      uint8_t raw[LocalFileHeader::Size], plain[LocalFileHeader::Size];
      bool e = false;
      // The first position without a local header ends the walk; entries gathered so far are kept.
      if (!in.ReadAt(pos, raw, sizeof raw) || ClassifyZipSignature(GetU32(raw), zkLocal, e) != zkLocal) break;
      std::memcpy(plain, raw, sizeof raw);
      if (e) DecryptZipHeaderRecord(plain, zkLocal);
      LocalFileHeader local;
      local.Load(plain);
      std::vector<uint8_t> name(local.NameLength), extra(local.ExtraLength);
      if ((!name.empty() && in.Read(name.data(), local.NameLength) != local.NameLength) ||
          (!extra.empty() && in.Read(extra.data(), local.ExtraLength) != local.ExtraLength))
        break;
      // Taken before the header is written, since this is the position the new central header has
      // to store.
      const int64_t newOffset = out.Position();
      if (!WriteAll(out, raw, sizeof raw) || !WriteAll(out, name.data(), name.size()) ||
          !WriteAll(out, extra.data(), extra.size()) || !CopyBytes(in, out, local.CompressedSize, buffer, CancelPtr()))
        break;
      uint8_t rec[CentralFileHeader::Size] = {};
      PutU32(rec, SigCentral);
      PutU16(rec + 4, 20);
      PutU16(rec + 6, 20);
      // From the flags to the extra field's length, both records have the same 24 bytes in the
      // same order, starting at 6 in the local header and at 8 in the central one. The comment
      // length at 32 stays zero.
      std::memcpy(rec + 8, plain + 6, 24);
      PutU16(rec + 36, 0x0080);
      PutU32(rec + 38, 0x00000080);
      PutU32(rec + 42, static_cast<uint32_t>(newOffset));
      put(rec, sizeof rec);
      put(name.data(), name.size());
      put(extra.data(), extra.size());
      ++count;
      // After the data has been copied, the input stands where the next local header should begin.
      pos = in.Position();
    }
  }

  // Skipped entries are not counted, so this also catches a directory in which no entry could be
  // used.
  if (count == 0 || dir.size() < 46) {
    DoError(FArchiveFile, "", "0", ERR_BAD_LOCAL_OFFSET);
    return false;
  }
  // A fresh end record: counts, size and offset of the directory as written here.
  EndOfCentralDir end;
  // The field has 16 bits, so the count is capped: 70000 entries are stored as 65535.
  end.EntriesThisDisk = end.EntriesTotal = static_cast<uint16_t>(std::min<int64_t>(count, 0xFFFF));
  end.CentralDirSize = static_cast<uint32_t>(dir.size());
  // Must be read before the directory is written, while the output position is still the end of
  // the last entry.
  end.CentralDirOffset = static_cast<uint32_t>(out.Position());
  end.CommentLength = static_cast<uint16_t>(comment.size());
  uint8_t rec[EndOfCentralDir::Size];
  end.Store(rec);
  if (!WriteAll(out, dir.data(), dir.size()) || !WriteAll(out, rec, sizeof rec) ||
      !WriteAll(out, comment.data(), comment.size()) || !qp::platform::SyncFd(out.Handle)) {
    DoError(FOutFilename, "", "0", ERR_WRITING_FILE);
    return false;
  }
  // Set only once everything is written and synced; on earlier exits the caller's value stays as
  // it was.
  Written = out.Position();
  out.Close();
  if (!qp::platform::ReplaceFile(temp, FOutFilename)) {
    DoError(FOutFilename, "", "0", ERR_WRITING_FILE);
    return false;
  }
  // Set only after the replacement has succeeded, since from then on the temporary file must not
  // be deleted by the clean-up.
  committed = true;
  ++FFilesDone;
  return true;
}
