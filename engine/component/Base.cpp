/*
 * Holds the behaviour that archive components share: archive detection, passwords, error reports,
 * cancel, progress, timing, block reading with deciphering and CRC, and tar header parsing. Errors
 * pass through one filter that strips passwords and cuts texts before OnError fires; RaiseError
 * uses the same steps and then throws unless the run is cancelled. Cancel state is read through a
 * pointer, so a component can follow its owner's flag. ComponentDecodeHooks ties a decoder to all
 * this by routing its reads, progress and errors back into the component.
 */
#include "engine/component/Base.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string_view>

#include "crypto/core/qpprim.h"
#include "engine/base/EngineHost.h"
#include "engine/detect/ArcType.h"
#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/io/Streams.h"
#include "platform/paths.h"

std::string StoredNameBaseFolder;
std::string AddIntoFolderPrefix;
bool AddIntoFolderSet = false;

namespace {

// At most 255 characters (UTF-8 sequences are kept whole).
std::string CutTo255(const std::string& s) {
  std::size_t chars = 0, i = 0;
  while (i < s.size()) {
    // Characters are counted, not bytes: a text of 256 two-byte characters is cut at byte 510,
    // while one of exactly 255 leaves the loop and is returned whole.
    if (chars == 255) return s.substr(0, i);
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return s;
}

template <class T>
std::vector<T> FirstMasks(const std::vector<T>& v) {
  return std::vector<T>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), MaxSpecMasks)));
}
}  // namespace

// ---- TZipTimer ------------------------------------------------------------------------------

TZipTimer::TZipTimer()
    : TickCount([] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
      }) {}

void TZipTimer::Start() {
  FElapsedTime = 0;
  FStartTick = TickCount();
  FStarted = true;
  FPaused = false;
}

void TZipTimer::Stop() {
  if (!FStarted) return;
  FStopTick = TickCount();
  // Ticks are milliseconds and the result is seconds. Pauses are already left out, because Resume
  // moves the start tick.
  FElapsedTime = static_cast<float>(FStopTick - FStartTick) / 1000.0f;
  FStartTick = 0;
  FStarted = false;
  FPaused = false;
}

void TZipTimer::Pause() {
  if (!FStarted) return;
  FPauseTick = TickCount();
  FPaused = true;
}

void TZipTimer::Resume() {
  if (!FStarted || !FPaused) return;
  // Moving the start forward by the length of the pause hides it from Stop. Started at 1000,
  // paused at 3000 and resumed at 8000, the start becomes 6000, so a stop at 9000 gives 3 seconds.
  FStartTick += TickCount() - FPauseTick;
  FPaused = false;
}

// ---- TZipCommon -----------------------------------------------------------------------------

TZipCommon::TZipCommon() {
  FVersionYear = EngineVersion().Year;
  FVersionMonth = EngineVersion().Month;
  // The hooks call virtual methods at the time of use, so they reach a derived class's override
  // even though the base constructor binds them.
  ProgressHook = [this](uint8_t ByFile, uint8_t ByArchive) { ProgressCallback(ByFile, ByArchive); };
  ReadBlockHook = [this](TStream& Stream, void* Buffer, int32_t Count, bool Decrypt, int CrcKind) {
    return ReadDecryptBlock(Stream, Buffer, Count, Decrypt, CrcKind);
  };
  FolderWritableProbe = [](const std::string& Folder) { return IsFolderWritable(Folder); };
  // A virtual call inside a constructor runs this class's own version, so an override in a derived
  // class does not see it.
  SetEncryptionMethod(emNone);
}

TZipCommon::~TZipCommon() {
  // The bytes must be overwritten before the string members are destroyed, since releasing their
  // memory does not clear it.
  WipeSecret(FPassword);
  for (std::string& p : FPasswords) WipeSecret(p);
}

void TZipCommon::SetArchiveFile(const std::string& Value) {
  TArcDetection d;
  // A failed detection is reported but does not stop the assignment: the fields below are still
  // taken from d, so none of them keeps a value of the previous archive.
  if (!DetectArchiveFile(Value, d) && OnError) DoError(Value, "", "0", ERR_OPENING_FILE);
  FArchiveFile = d.FileName;
  FArcType = d.ArcType;
  FArcStartOffset = d.StartOffset;
  FArchiveSize = d.ArchiveSize;
  FDetectFlags = d.Flags;
  FArcDate = d.ArcDate;
  FExtLetter = d.VolumeLetter;
}

void TZipCommon::SetArcType(TArcType Value) {
  if (FArchiveFile.empty()) {
    FArcType = Value;
    return;
  }
  TArcDetection d;
  // On failure only the type changes; offset, size, flags and date keep the values of the last
  // detection.
  if (!DetectArchiveFile(FArchiveFile, d)) {
    FArcType = atFileOpenErr;
    return;
  }
  FArcType = d.ArcType;
  FArcStartOffset = d.StartOffset;
  FArchiveSize = d.ArchiveSize;
  FDetectFlags = d.Flags;
  FArcDate = d.ArcDate;
  FExtLetter = d.VolumeLetter;
}

void TZipCommon::SetFileSpec(const std::vector<std::string>& Value) { FFileSpec = FirstMasks(Value); }

void TZipCommon::SetExcludeSpec(const std::vector<std::string>& Value) { FExcludeSpec = FirstMasks(Value); }

void TZipCommon::SetExtractDir(const std::string& Value) { FExtractDir = Value; }

std::string TZipCommon::TempDir() {
  // The stored folder is checked on each call, so one that was deleted in the meantime is replaced
  // by the private temporary folder.
  if (!FTempDir.empty() && DirExists(FTempDir)) return FTempDir;
  std::string dir;
  GetTempDirectory(dir);
  FTempDir = AppendBackslash(dir);
  return FTempDir;
}

void TZipCommon::SetTempDir(const std::string& Value) {
  std::string dir = Value;
  if (dir.empty() || !DirExists(dir)) GetTempDirectory(dir);
  FTempDir = AppendBackslash(dir);
}

void WipeSecret(std::string& Secret) {
  // clear() only resets the length and would leave the characters in memory, so the overwrite has
  // to come first.
  qp::prim::SecureZero(Secret.data(), Secret.size());
  Secret.clear();
}

void TZipCommon::SetPassword(const std::string& Value) {
  // Password() returns a reference to this member. Without the test, passing it back would wipe
  // the value before it could be copied.
  if (&Value == &FPassword) return;
  WipeSecret(FPassword);
  FPassword = Value;
  if (!Value.empty()) qp::platform::KeepSecretsOutOfCoreDumps();
  if (Value.empty())
    SetEncryptionMethod(emNone);
  else if (FEncryptionMethod == emNone)
    SetEncryptionMethod(emZip_V2);
}

void TZipCommon::SetPasswords(const std::vector<std::string>& Value) {
  if (&Value == &FPasswords) return;
  std::vector<std::string> fresh(Value);  // copied first: Value may hold our own strings
  for (std::string& p : FPasswords) WipeSecret(p);
  // The swap leaves the already wiped strings in fresh, which releases them on return.
  FPasswords.swap(fresh);
  for (const std::string& p : FPasswords)
    if (!p.empty()) qp::platform::KeepSecretsOutOfCoreDumps();
}

void TZipCommon::AddPasswordInFront(const std::string& Value) {
  std::vector<std::string> list;
  // Reserving the full size first avoids a reallocation, which could leave characters of short
  // passwords behind in released memory.
  list.reserve(FPasswords.size() + 1);
  list.push_back(Value);
  list.insert(list.end(), FPasswords.begin(), FPasswords.end());
  SetPasswords(list);
  // SetPasswords made its own copy, so this temporary list has to be wiped separately.
  for (std::string& p : list) WipeSecret(p);
}

void TZipCommon::SetEncryptionMethod(TEncryptionMethod Value) { FEncryptionMethod = Value; }

void TZipCommon::SetAttribute(int Value, bool Include) {
  // Ordinals outside 0 to 15 are ignored before the cast, so no undefined attribute value reaches
  // the set.
  if (Value < 0 || Value > 15) return;
  const auto a = static_cast<TvovFileAttribute>(Value);
  Include ? FAttributes.Include(a) : FAttributes.Exclude(a);
}

void TZipCommon::SetAttributeEx(int Value, bool Include) {
  if (Value < 0 || Value > 15) return;
  const auto a = static_cast<TvovFileAttribute>(Value);
  Include ? FAttributesEx.Include(a) : FAttributesEx.Exclude(a);
}

// ---- errors ---------------------------------------------------------------------------------

std::string TZipCommon::SafeExtendedMsg(const std::string& ExtendedMsg, int ECode) const {
  if (ExtendedMsg.empty()) return ExtendedMsg;
  // A rejected password is never shown, logged or listed; only the cancel text may pass.
  if ((ECode == ERR_INVALID_PASSWORD || ECode == ERR_PASSWORD_FAILED) &&
      ExtendedMsg != LoadEngineMessage(ERR_USER_CANCELED))
    return {};
  // Any text that is, or carries, one of the component's passwords is dropped whole (short
  // passwords only when they are the whole text, so ordinary words survive).
  const auto carries = [&](const std::string& p) {
    return !p.empty() && (ExtendedMsg == p || (p.size() >= 4 && ExtendedMsg.find(p) != std::string::npos));
  };
  if (carries(FPassword)) return {};
  for (const std::string& p : FPasswords)
    if (carries(p)) return {};
  return ExtendedMsg;
}

void TZipCommon::FireOnError(const std::string& FileName, const std::string& Ext, const std::string& Vol,
                             int ECode) {
  // The guard resumes the timer when the scope ends, also when the handler throws.
  const auto resume = PausedTimer();
  if (OnError) OnError(this, FileName, Ext, Vol, ECode);
}

void TZipCommon::DoError(const std::string& FileName, const std::string& ExtendedMsg,
                         const std::string& VolumeID, int ECode) {
  // The order matters twice. The password filter must see the original id, because the cancel id
  // set below would not trigger its rule for rejected passwords. It must also run before the cut,
  // which could leave part of a password that no longer matches.
  const std::string ext = CutTo255(SafeExtendedMsg(ExtendedMsg, ECode));
  const std::string vol = CutTo255(VolumeID);
  if (GetCancel() && ECode != ERR_ACCESS_PERMISSIONS && ECode != ERR_REGISTRY_PERMISSIONS)
    ECode = ERR_USER_CANCELED;
  FireOnError(FileName, ext, vol, ECode);
}

bool TZipCommon::ReportForRaise(const std::string& FileName, const std::string& ExtendedMsg,
                                const std::string& VolumeID, int ECode) {
  const std::string ext = CutTo255(SafeExtendedMsg(ExtendedMsg, ECode));
  const std::string vol = CutTo255(VolumeID);
  // The flag is read before the handler runs. A handler that cancels during the report therefore
  // does not suppress the exception for this error.
  const bool cancelled = GetCancel();
  if (cancelled) ECode = ERR_USER_CANCELED;
  FireOnError(FileName, ext, vol, ECode);
  return !cancelled;
}

void TZipCommon::RaiseWriteError() { RaiseError(FOutFileName, "", "0", ERR_WRITING_FILE); }

void TZipCommon::ReportRequiredEvent(const std::string& EventName, const std::string& FileName,
                                     const std::string& VolumeID) {
  DoError(FileName, EventName, VolumeID, ERR_REQUIRED_EVENT);
}

// ---- cancel ---------------------------------------------------------------------------------

void TZipCommon::SetCancel(bool Value) {
  *FCancelPtr = Value;
  if (Value) DoError(FArchiveFile, "", "0", ERR_USER_CANCELED);
}

void TZipCommon::ResetRunState() {
  FFilesDone = 0;
  FEntriesSeen = 0;
  FMaxFileDate = 0;
  FFilePercent = 0;
  FArchivePercent = 0;
  // Only the component's own flag is cleared. When FCancelPtr points at an owner's flag, starting
  // a subordinate run does not undo the owner's cancel.
  FCancel = false;
}

// ---- progress and time ----------------------------------------------------------------------

void TZipCommon::DoProgress(int64_t RunTotal, int64_t EntryTotal, int64_t EntryDone) {
  try {
    FFilePercent = PercentOf(EntryTotal, EntryDone);
    // The done part is what is no longer remaining: with a run total of 200 and 50 bytes left it
    // is 150.
    FArchivePercent = PercentOf(RunTotal, RunTotal - FBytesRemaining);
    if (ProgressHook) ProgressHook(FFilePercent, FArchivePercent);
  } catch (...) {
    // A failing progress display must not end the run.
  }
}

void TZipCommon::ProgressCallback(uint8_t ByFile, uint8_t ByArchive) {
  EngineHost().ProcessMessages();
  if (OnProgress) OnProgress(this, ByFile, ByArchive);
}

void TZipCommon::ReportStreamProgress(TStream& Stream) {
  if (OnProgress) DoProgress(FRunTotal, FEntryTotal, Stream.Position());
}

void TZipCommon::PauseTimer() {
  if (OnElapsedTime) FTimer.Pause();
}

void TZipCommon::ResumeTimer() {
  if (OnElapsedTime) FTimer.Resume();
}

// ---- CRC and entry data ---------------------------------------------------------------------

void TZipCommon::UpdateCrc(int Kind, const void* Buffer, std::size_t Count) {
  if (Count == 0 || Buffer == nullptr) return;
  if (Kind == 32) {
    Crc32Val = qp::prim::Crc32Raw(Crc32Val, Buffer, Count);
  } else if (Kind == 16) {
    Crc16Val = qp::prim::Crc16Update(static_cast<uint16_t>(Crc16Val), Buffer, Count);
  }
}

int32_t TZipCommon::ReadDecryptBlock(TStream& Stream, void* Buffer, int32_t Count, bool Decrypt, int CrcKind) {
  if (Count <= 0) return 0;
  int32_t n = 0;
  try {
    n = Stream.Read(Buffer, Count);
  } catch (...) {
    n = 0;
  }
  if (n <= 0) return 0;
  // Deciphering comes before the CRC, so the checksum covers the plain bytes, and both steps
  // handle just the n bytes actually read.
  if (Decrypt) AesCryptBlock(static_cast<uint8_t*>(Buffer), n, false);
  UpdateCrc(CrcKind, Buffer, static_cast<std::size_t>(n));
  return n;
}

void TZipCommon::AesCryptBlock(uint8_t* Buffer, int32_t Count, bool Encrypt) {
  if (Count <= 0) return;
  switch (FArcType) {
    case atArj:
    case atArjExe: {
      if (FPassword.empty()) return;
      const auto len = static_cast<int>(FPassword.size());
      // The position survives from block to block, but the password may have been replaced by a
      // shorter one, so a position outside it restarts at 1.
      if (FArjPasswordPos < 1 || FArjPasswordPos > len) FArjPasswordPos = 1;
      for (int32_t i = 0; i < Count; ++i) {
        Buffer[i] ^= static_cast<uint8_t>(FPassword[static_cast<std::size_t>(FArjPasswordPos - 1)]);
        // The position runs from 1 to len and wraps: with a length of 3 it goes 1, 2, 3 and, as 3
        // % 3 + 1 is 1, back to the start. XOR is its own inverse, which is why Encrypt plays no
        // part here.
        FArjPasswordPos = FArjPasswordPos % len + 1;
      }
      return;
    }
    case atBh:
    case atBhExe:
    case atJar:
    case atJarExe:
    case atZip:
    case atZipExe:
    case atZipDS:
    case atZipMV:
      // Without an installed cipher the block stays as it was read.
      if (EntryCipher) EntryCipher(Buffer, Count, Encrypt);
      return;
    default:
      return;
  }
}

int TZipCommon::OpenExistingFile(const std::string& Name) {
  // The caller owns the descriptor and must close it. O_CLOEXEC keeps it from passing to programs
  // the process starts.
  const int fd = ::open(Name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) DoError(Name, "", "0", ERR_OPENING_FILE);
  return fd;
}

int TZipCommon::OpenFileForAce(const std::string& Name) {
  // Unlike OpenExistingFile, a failure is not reported here; the caller sees it from the result of
  // -1.
  const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  FArchiveSize = fd < 0 ? 0 : GetHandleFileSize(fd);
  return fd;
}

bool TZipCommon::ReadTarEntryHeader(TStream& Stream, const uint8_t* Header, bool& LongNamePending,
                                    int64_t& NextOffset) {
  if (!IsValidTarHeader(Header)) return false;
  const uint64_t size = OctalStrToInt(std::string_view(reinterpret_cast<const char*>(Header) + 124, 12));
  // Data blocks behind the header, rounded up to whole blocks; huge values end the listing.
  const auto blocksOf = [](uint64_t n) -> int64_t {
    // The limit keeps the rounding below from wrapping and its result within int64_t. The value -1
    // tells the callers that no next offset can be computed.
    if (n > (uint64_t{1} << 62)) return -1;
    // Sizes 1 and 512 both give 512, 513 gives 1024 and 0 stays 0.
    return static_cast<int64_t>((n + 511) / 512 * 512);
  };
  if (Header[156] == 'L') {
    // The long name fills the data of this record; the next header follows that data.
    const int64_t dataStart = Stream.Position();
    const int64_t span = blocksOf(size);
    // At most 65,536 bytes of the name are read, while span keeps the full recorded size, so the
    // next header is still found behind a longer name record.
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size, 65536));
    std::string name(want, '\0');
    int32_t got = 0;
    if (want && Stream.Seek(dataStart, soFromBeginning) == dataStart)
      got = Stream.Read(name.data(), static_cast<int32_t>(want));
    // A failed seek or a short read shrinks the name to what arrived. The next line then cuts it
    // at the first zero byte; when there is none, find gives npos and the minimum keeps the whole
    // name.
    name.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    name.resize(std::min(name.size(), name.find('\0')));
    FFileName = name;
    LongNamePending = true;
    // The sum is tested by subtraction first, because a signed overflow would be undefined. Any
    // failure points the next offset at the archive's end, which finishes the listing.
    NextOffset = (span < 0 || dataStart < 0 || dataStart > INT64_MAX - span) ? FArchiveSize : dataStart + span;
    return true;
  }
  const char* rawName = reinterpret_cast<const char*>(Header);
  // A name that fills all 100 bytes has no closing zero, so the length must be bounded.
  const std::string ownName(rawName, strnlen(rawName, 100));
  if (LongNamePending) {
    // A pending name that does not begin with this header's name belongs to another entry.
    if (ownName != std::string_view(FFileName).substr(0, 100)) FFileName = ownName;
  } else {
    FFileName = ownName;
  }
  // A long name serves one header only; left pending, it would be compared with the following
  // entry too.
  LongNamePending = false;
  const bool hasChecksum = OctalStrToInt(std::string_view(reinterpret_cast<const char*>(Header) + 148, 8)) != 0;
  const int64_t span = blocksOf(size);
  const int64_t pos = Stream.Position();
  // A header of size 0 ends the listing when it has no name or its checksum field reads as zero. A
  // size other than 0 moves on past the data even then.
  if (((!FFileName.empty() && hasChecksum) || size != 0) && span >= 0 && pos >= 0 && pos <= INT64_MAX - span)
    NextOffset = pos + span;
  else
    NextOffset = FArchiveSize;
  return true;
}

// ---- dates ----------------------------------------------------------------------------------

TDateTime TZipCommon::DosDateToDateTimeV(uint32_t DosDateTime) {
  if (DosDateTime < DosDateFloor) DosDateTime = DosDateFloor;
  const int year = 1980 + static_cast<int>(DosDateTime >> 25);
  const int month = static_cast<int>((DosDateTime >> 21) & 0x0F);
  const int day = static_cast<int>((DosDateTime >> 16) & 0x1F);
  const int hour = static_cast<int>((DosDateTime >> 11) & 0x1F);
  const int minute = static_cast<int>((DosDateTime >> 5) & 0x3F);
  // Seconds are stored in steps of two, so a field of 29 means 58.
  const int second = static_cast<int>(DosDateTime & 0x1F) * 2;
  try {
    return EncodeDateTimeParts(year, month, day, hour, minute, second);
  } catch (const std::range_error&) {
    // The bit fields can hold values that no calendar has, such as month 15, so a refused date
    // falls back to the floor value.
    return EncodeDateTimeParts(1980, 1, 1, 0, 1, 0);
  }
}

uint32_t TZipCommon::GetFileDate(uint32_t Date) const {
  switch (FDateAttribute) {
    case daSysDate:
      return NowDosDateTime();
    case daMaxFileDate:
      // Zero means that NoteFileDate has recorded nothing in this run, so the entry's own date is
      // used.
      return FMaxFileDate != 0 ? FMaxFileDate : Date;
    default:
      return Date;
  }
}

void TZipCommon::NoteFileDate(uint32_t Date) {
  // The year sits in the highest bits, followed by month, day and time, so a plain unsigned
  // comparison orders packed values by time.
  if (Date > FMaxFileDate) FMaxFileDate = Date;
}

// ---- names and attributes -------------------------------------------------------------------

std::string TZipCommon::GetAttrString(uint32_t Attributes, char Fill) const {
  // This range test depends on the order of the TArcType values: a type placed outside it gets an
  // empty text.
  if (FArcType <= atUnknown || FArcType > atZoo) return {};
  const bool unixStyle = FEntryHostByte == 3 && (FArcType == atAce || FArcType == atRar || FArcType == atRarExe);
  if (!unixStyle) {
    std::string s(5, Fill);
    if (Attributes & 0x20) s[0] = 'a';
    // Later tests overwrite earlier ones in the same position: a directory's 'd' replaces 'a', and
    // 'e' below replaces 'h'. With '-' as Fill, 0x21 gives "ar---".
    if (Attributes & 0x10) s[0] = 'd';
    if (Attributes & 0x01) s[1] = 'r';
    if (Attributes & 0x04) s[2] = 's';
    if (Attributes & 0x02) s[3] = 'h';
    if (Attributes & 0x4000) s[3] = 'e';
    return s;
  }
  std::string s(10, Fill);
  // The bits are those of a Unix mode word: 0x41ED with '-' as Fill gives "drwxr-xr-x".
  if (Attributes & 0x4000) s[0] = 'd';
  if (Attributes & 0x100) s[1] = 'r';
  if (Attributes & 0x80) s[2] = 'w';
  // The set-user-ID bit shares the position of the execute bit: 's' when both are set, 'S' when
  // execute is missing. The group position below works the same way.
  if (Attributes & 0x40) s[3] = (Attributes & 0x800) ? 's' : 'x';
  else if (Attributes & 0x800) s[3] = 'S';
  if (Attributes & 0x20) s[4] = 'r';
  if (Attributes & 0x10) s[5] = 'w';
  if (Attributes & 0x08) s[6] = (Attributes & 0x400) ? 's' : 'x';
  else if (Attributes & 0x400) s[6] = 'S';
  if (Attributes & 0x04) s[7] = 'r';
  if (Attributes & 0x02) s[8] = 'w';
  if (Attributes & 0x01) s[9] = 'x';
  return s;
}

// ---- the drive ------------------------------------------------------------------------------

bool TZipCommon::CheckArchiveDrive(const std::string& Path) {
  const auto report = [this](const std::string& F, const std::string& E, const std::string& V, int C) {
    DoError(F, E, V, C);
  };
  // Reported only: the callers end their run on a refusal themselves.
  return FDiskManager->CheckDisk(Path, OnDiskInDrvErr, OnDiskWriteProtectErr, report, report);
}

// ---- write access and renames ---------------------------------------------------------------

bool TZipCommon::CheckWriteAccess(std::string& Folder) {
  if (!WritesFiles()) return true;
  for (;;) {
    // A folder offered by the handler comes back to this probe, so it is accepted only once it
    // proves writable.
    if (FolderWritableProbe && FolderWritableProbe(Folder)) return true;
    if (!OnLimitedUser) {
      ReportRequiredEvent("OnLimitedUser/Permissions", FArchiveFile);
      return false;
    }
    std::string userDir;
    // The handler receives the cancel flag itself and can end the loop by setting it.
    OnLimitedUser(this, Folder, userDir, *FCancelPtr);
    if (GetCancel()) {
      // This id is one of the two that DoError keeps while the run is cancelled, so the handler
      // learns the cause and not just the cancel.
      DoError(Folder, "", "0", ERR_ACCESS_PERMISSIONS);
      return false;
    }
    userDir = AppendBackslash(userDir);
    if (userDir.empty() || !DirExists(userDir)) {
      DoError(Folder, "", "0", ERR_INVALID_DIRECTORY);
      continue;
    }
    if (userDir != Folder) Folder = userDir;
  }
}

bool TZipCommon::AskRenameEntry(const std::string& Name,
                                const std::function<bool(const std::string&)>& InEntryList,
                                std::string& NewName) {
  if (!OnRenameFile) return false;
  for (;;) {
    // The reply starts as the current name, so a handler that leaves it untouched declines the
    // rename.
    std::string reply = Name;
    {
      // The inner scope ends the pause right after the handler, so the list check below counts as
      // run time.
      const auto resume = PausedTimer();
      OnRenameFile(this, Name, reply);
    }
    if (GetFileName(reply).empty() || CompareNames(reply, Name) == 0) return false;
    if (InEntryList && InEntryList(reply)) continue;
    NewName = reply;
    return true;
  }
}

// ---- decoder hooks ---------------------------------------------------------------------------

TDecodeHooks ComponentDecodeHooks(TZipCommon& Component, bool Decrypt, int64_t* Remaining,
                                  std::function<uint32_t(TStream*, const uint8_t*, uint32_t)> Writer) {
  TDecodeHooks h;
  // The hooks keep plain pointers to the component and the counter, so both must outlive every use
  // of the returned record.
  TZipCommon* c = &Component;
  h.BlockReader = [c, Decrypt](TStream* Input, uint8_t* Buffer, uint32_t Count) -> uint32_t {
    if (!Input || Count == 0) return 0;
    int32_t n = c->ReadBlockHook ? c->ReadBlockHook(*Input, Buffer, static_cast<int32_t>(Count), Decrypt, 0)
                                 : c->ReadDecryptBlock(*Input, Buffer, static_cast<int32_t>(Count), Decrypt, 0);
    // Zero or a negative count becomes 0, which TLegacyIO takes as the end of the input.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
  };
  h.BlockWriter = std::move(Writer);
  h.Progress = [c](uint8_t ByFile, uint8_t ByArchive) {
    if (c->ProgressHook) c->ProgressHook(ByFile, ByArchive);
  };
  h.Remaining = Remaining;
  // The pointer is fetched once. A later SetCancelPtr does not reach hooks already made, so the
  // flag has to be chosen before this call.
  h.CancelFlag = Component.CancelPtr();
  // RaiseError returns normally when the run is cancelled, so a decoder must still leave with its
  // own failure result after calling this hook. The file name is read at the time of the error.
  h.Error = [c](int MessageId) { c->RaiseError(c->CurrentFileName(), "", "0", MessageId); };
  return h;
}
