/*
 * Builds a self-extracting program by copying a stub and then an archive into a temporary file,
 * which replaces the target once it is complete. BuildSfx drives the work: it settles the target
 * name, asks about an existing file, picks the stub and takes its length as the shift. For zip and
 * JAR the copied records are then corrected in place. RebaseCentralDirectory moves the end record
 * through RebaseEndRecord and walks the central headers; for JAR, FixJarLocalHeaders follows and
 * depends on the moved offsets.
 */
#include "engine/selfextract/MakeSfx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/zip/ZipKeeperFile.h"
#include "engine/records/ZipRecords.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/tempfiles.h"

namespace {

// A short write is a failure just like a failed seek, so true means that all Count bytes went to
// Pos.
bool WriteAt(TStream& S, int64_t Pos, const void* Buffer, int32_t Count) {
  return S.Seek(Pos, soFromBeginning) == Pos && S.Write(Buffer, Count) == Count;
}

// A negative Pos is refused before any seek, and getting fewer than Count bytes, as at the end of
// the stream, is a failure.
bool ReadAtStream(TStream& S, int64_t Pos, void* Buffer, int32_t Count) {
  return Pos >= 0 && S.Seek(Pos, soFromBeginning) == Pos && S.Read(Buffer, Count) == Count;
}

// The central header at Pos with its name: deciphered when enciphered. Rewrite puts both
// back after a change, enciphered again: the name's key stream follows the header's bytes,
// so it is enciphered anew whenever the header changes.
struct TCentralAt {
  int64_t Pos = 0;
  bool Enciphered = false;
  // Plain bytes once Read has succeeded, so fields can be taken by their offsets: 28 for the name
  // length, 42 for the local header's offset.
  uint8_t Raw[CentralFileHeader::Size] = {};
  // Filled only for enciphered headers; a plain header can be rewritten without touching its name.
  std::vector<uint8_t> Name;

  bool Read(TStream& S, int64_t At) {
    Pos = At;
    if (!ReadAtStream(S, Pos, Raw, sizeof Raw)) return false;
    if (ClassifyZipSignature(GetU32(Raw), zkCentral, Enciphered) != zkCentral) return false;
    if (!Enciphered) return true;
    DecryptZipHeaderRecord(Raw, zkCentral);
    Name.resize(GetU16(Raw + 28));
    if (!Name.empty() && !ReadAtStream(S, Pos + 46, Name.data(), static_cast<int32_t>(Name.size()))) return false;
    DecryptHeaderBuffer(Name.data(), Name.size());
    return true;
  }
  // Enciphers copies, so Raw stays plain and Next can still take the lengths from it after a
  // rewrite.
  bool Rewrite(TStream& S) {
    uint8_t out[CentralFileHeader::Size];
    std::memcpy(out, Raw, sizeof out);
    if (!Enciphered) return WriteAt(S, Pos, out, sizeof out);
    std::vector<uint8_t> name = Name;
    EncryptZipHeaderRecord(out, zkCentral);
    EncryptHeaderBuffer(name.data(), name.size());
    return WriteAt(S, Pos, out, sizeof out) &&
           (name.empty() || WriteAt(S, Pos + 46, name.data(), static_cast<int32_t>(name.size())));
  }
  // Valid only after a successful Read. At Pos 1500 with a name of 8 bytes, an extra field of 4
  // and no comment, the next record is at 1500 + 46 + 8 + 4 = 1558.
  int64_t Next() const { return Pos + 46 + GetU16(Raw + 28) + GetU16(Raw + 30) + GetU16(Raw + 32); }
};

// Where the end record is (with its directory offset as stored); -1 when there is none.
int64_t FindEndRecord(TStream& Stream, TZipDirInfo& Info) {
  FindCentralDirectory(Stream, Stream.Size(), 0, Info);
  // A Zip64 end record counts as none, because the callers change only the classic record with its
  // 32-bit directory offset.
  if (!Info.HeaderState.Contains(htEnding) || Info.EndRecordPos < 0 || IsLargeEndSignature(Info.EndSignature))
    return -1;
  return Info.EndRecordPos;
}

}  // namespace

std::string SfxStubNameForType(TArcType Type) {
  switch (Type) {
    case atAce: return "vov_Ace.sfx";
    case atArj: return "vov_Arj.sfx";
    case atBh: return "vov_Bh.sfx";
    case atJar: return "vov_Jar.sfx";
    case atLha: case atLzh: return "vov_Lha.sfx";
    case atRar: return "vov_Rar.sfx";
    case atZip: return "vov_Zip.sfx";
    default: return {};
  }
}

TMakeSFX::TMakeSFX() = default;

void TMakeSFX::SetArchiveFile(const std::string& Value) {
  TZipCommon::SetArchiveFile(Value);
  (void)TargetSfx();
}

std::string TMakeSFX::TargetSfx() {
  // The first default sticks: a.zip gives a.run, and setting b.zip afterwards still leaves a.run
  // until SetTargetSfx changes it.
  if (FTargetSfx.empty() && !FArchiveFile.empty() && PathExists(FArchiveFile))
    FTargetSfx = ChangeExtension(FArchiveFile, ".run");
  return FTargetSfx;
}

std::string TMakeSFX::SfxStubPath() const {
  if (!FSfxStubPath.empty() && DirExists(FSfxStubPath)) return AppendBackslash(FSfxStubPath);
  return qp::platform::ProgramDir();
}

// Each call adds Shift to whatever is stored, so it must not be combined with
// RebaseCentralDirectory, which already calls it.
bool TMakeSFX::RebaseEndRecord(TStream& Stream, int64_t Shift) {
  if (Stream.Size() <= 0) return false;
  TZipDirInfo info;
  const int64_t at = FindEndRecord(Stream, info);
  if (at < 0) return false;
  uint8_t rec[EndOfCentralDir::Size];
  if (!ReadAtStream(Stream, at, rec, sizeof rec)) return false;
  bool enc = false;
  if (ClassifyZipSignature(GetU32(rec), zkEnd, enc) != zkEnd) return false;
  if (enc) DecryptZipHeaderRecord(rec, zkEnd);
  // A stored directory offset of 500 behind a stub of 1000 bytes becomes 1500. The sum is cut to
  // 32 bits; BuildSfx refuses archives that would pass that limit before it gets here.
  PutU32(rec + 16, static_cast<uint32_t>(GetU32(rec + 16) + Shift));
  if (enc) EncryptZipHeaderRecord(rec, zkEnd);
  return WriteAt(Stream, at, rec, sizeof rec);
}

bool TMakeSFX::RebaseCentralDirectory(TStream& Stream, int64_t Shift) {
  if (!RebaseEndRecord(Stream, Shift)) return false;
  TZipDirInfo info;
  // Searched again so that info holds the moved offset, which is now the directory's real position
  // in Stream.
  const int64_t endAt = FindEndRecord(Stream, info);
  if (endAt < 0) return false;
  int64_t pos = info.End.CentralDirOffset;
  const int64_t size = Stream.Size();
  TCentralAt c;
  while (pos >= 0 && pos + 46 <= size && c.Read(Stream, pos)) {
    // An entry whose local header opened the archive at 0 now points to 1000 behind a 1000-byte
    // stub.
    PutU32(c.Raw + 42, static_cast<uint32_t>(GetU32(c.Raw + 42) + Shift));
    if (!c.Rewrite(Stream)) return false;
    pos = c.Next();
  }
  uint8_t sig[4];
  bool enc = false;
  // The walk stops at the first record that is not a central header, and that must be the end
  // record itself; anything lying between them gives false. Headers passed by then are already
  // changed, so a caller has to discard the stream on failure, as BuildSfx does.
  return pos == endAt && ReadAtStream(Stream, pos, sig, 4) && ClassifyZipSignature(GetU32(sig), zkEnd, enc) == zkEnd;
}

bool TMakeSFX::FixJarLocalHeaders(TStream& Stream) {
  TZipDirInfo info;
  const int64_t endAt = FindEndRecord(Stream, info);
  if (endAt < 0) return false;
  int64_t pos = info.End.CentralDirOffset;
  TCentralAt c;
  while (c.Read(Stream, pos)) {
    // Used as an absolute position in Stream, so the offsets must have been rebased first.
    const int64_t localAt = GetU32(c.Raw + 42);
    uint8_t local[LocalFileHeader::Size];
    bool enc = false;
    if (!ReadAtStream(Stream, localAt, local, sizeof local) ||
        ClassifyZipSignature(GetU32(local), zkLocal, enc) != zkLocal)
      return false;
    if (enc) DecryptZipHeaderRecord(local, zkLocal);
    // Only CRC and sizes are taken over: flags and the lengths of name and extra field stay
    // as this header has them (the central header's extra field may differ in length).
    if (GetU32(local + 18) == 0 && GetU32(c.Raw + 20) != 0) {
      // Twelve bytes cover the CRC, compressed size and uncompressed size, which lie in the same
      // order in both records: 16 to 27 in the central header, 14 to 25 in the local one.
      std::memcpy(local + 14, c.Raw + 16, 12);
      if (enc) {
        // Only plain local headers are changed: an enciphered one's name follows its key stream.
      } else if (!WriteAt(Stream, localAt, local, sizeof local)) {
        return false;
      }
    }
    pos = c.Next();
  }
  uint8_t sig[4];
  bool enc = false;
  return pos == endAt && ReadAtStream(Stream, pos, sig, 4) && ClassifyZipSignature(GetU32(sig), zkEnd, enc) == zkEnd;
}

bool TMakeSFX::BuildSfx() {
  ResetRunState();
  if (!IsArchiveType(FArcType)) {
    DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    return false;
  }
  const std::string target = TargetSfx();
  // Compared after TargetSfx() has filled in the default, because an archive already named ".run"
  // would get its own name as the target.
  if (FTargetSfx == FArchiveFile) throw E_RAISE(ERR_SAME_INPUT_OUTPUT);
  if (target.empty()) {
    DoError(FArchiveFile, "", "0", ERR_CREATING_FILE);
    return false;
  }

  // A pipe, a socket or a device under the program's name is neither asked about nor replaced.
  if (IsNoFileNorFolder(target)) {
    DoError(target, "", "0", ERR_OPENING_FILE);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a link whose destination is gone still counts as an existing
  // target.
  if (::lstat(target.c_str(), &st) == 0) {
    // A handler that leaves mode alone thereby agrees to the replacement.
    TOverwriteMode mode = omOverwrite;
    if (OnFileExists) {
      const uint32_t age = static_cast<uint32_t>(GetFileAge(target));
      auto paused = PausedTimer();
      OnFileExists(this, target, DosDateToDateTimeV(GetFileAge(target) == -1 ? DosDateFloor : age), mode);
    } else {
      // With nobody to ask, the run is cancelled and the test below returns before anything is
      // written.
      ReportRequiredEvent("OnFileExists", target);
      *CancelPtr() = true;
    }
    // The old program stays until the new one is complete.
    if (GetCancel() || mode != omOverwrite) return false;
  }

  // The stub.
  std::string stub;
  // A stub file given with a folder is taken as it stands; neither the stub folder nor the stub
  // type is then consulted.
  if (!GetFileDir(FSfxStubFile).empty()) {
    stub = FSfxStubFile;
    if (!PathExists(stub)) {
      DoError(stub, "", "0", ERR_FILE_NOT_FOUND);
      return false;
    }
  } else {
    const std::string folder = SfxStubPath();
    if (folder.empty() || !DirExists(folder)) {
      DoError(folder, "", "0", ERR_INVALID_DIRECTORY);
      return false;
    }
    stub = folder + (FSfxType == stThirdParty ? FSfxStubFile : SfxStubNameForType(FArcType));
    if (!PathExists(stub)) {
      DoError(stub, "", "0", ERR_FILE_NOT_FOUND);
      return false;
    }
  }

  std::string temp;
  TKeeperFile out;
  const int fd = CreateTempBeside(target, temp);
  if (fd < 0) {
    DoError(target, "", "0", ERR_CREATING_FILE);
    return false;
  }
  out.Adopt(fd, temp);
  // The early returns from here until ReplaceFile go through this, so that the temporary file is
  // closed, removed and forgotten before the error is reported. It returns false to let callers
  // write "return fail(...)".
  auto fail = [&](const std::string& Name, int Id) {
    out.Close();
    ::unlink(temp.c_str());
    qp::platform::ForgetTempFile(temp);
    DoError(Name, "", "0", Id);
    return false;
  };

  TKeeperFile in;
  // Opened only to tell an unreadable stub from a failed write; the copy below takes the path, not
  // this handle.
  if (!in.OpenRead(stub)) return fail(stub, ERR_OPENING_FILE);
  if (qp::platform::CopyFileToFd(stub, out.Handle) < 0) return fail(target, ERR_WRITING_FILE);
  in.Close();
  if (!in.OpenRead(FArchiveFile)) return fail(FArchiveFile, ERR_OPENING_FILE);
  // Must be taken between the two copies: at this point the size is the stub's length, which is
  // where the archive will begin.
  const int64_t shift = out.Size();
  const int64_t archiveSize = in.Size();
  in.Close();

  if (FArcType == atZip || FArcType == atJar) {
    // Offsets are 32-bit in the records this moves: Zip64 archives are refused whole.
    TKeeperFile probe;
    TZipDirInfo info;
    std::vector<TZipCentralEntry> entries;
    if (probe.OpenRead(FArchiveFile)) {
      FindCentralDirectory(probe, probe.Size(), 0, info);
      ReadCentralEntries(probe, info, FArcType, entries);
    }
    // The limit applies to the finished program: an archive of 4294967000 bytes fits in 32 bits
    // alone, but with a stub of 1000 bytes it comes to 4294968000, above 4294967295, and is
    // refused.
    bool large = info.HeaderState.Contains(htLocator) || IsLargeEndSignature(info.EndSignature) ||
                 archiveSize + shift > 0xFFFFFFFFll;
    for (const TZipCentralEntry& e : entries)
      large = large || e.Header.LocalHeaderOffset == 0xFFFFFFFFu || e.Header.CompressedSize == 0xFFFFFFFFu;
    if (large) return fail(FArchiveFile, ERR_UNSUPPORTED_OPERATION);
  }
  // Compared with the size measured earlier, so a copy that ends short fails too.
  if (qp::platform::CopyFileToFd(FArchiveFile, out.Handle) != archiveSize) return fail(target, ERR_WRITING_FILE);

  if ((FArcType == atZip || FArcType == atJar) && !RebaseCentralDirectory(out, shift))
    return fail(FArchiveFile, ERR_BAD_LOCAL_OFFSET);
  if (FArcType == atJar) FixJarLocalHeaders(out);

  // Mode and contents are settled on the temporary file, so the target's name never leads to a
  // program that is incomplete or not executable.
  if (::fchmod(out.Handle, 0755) != 0 || !qp::platform::SyncFd(out.Handle)) return fail(target, ERR_WRITING_FILE);
  out.Close();
  if (!qp::platform::ReplaceFile(temp, target)) {
    ::unlink(temp.c_str());
    qp::platform::ForgetTempFile(temp);
    DoError(target, "", "0", ERR_CREATING_FILE);
    return false;
  }
  qp::platform::ForgetTempFile(temp);
  return true;
}
