/*
 * Runs an extraction or test over one archive and carries an entry from its stored name to a
 * finished output. ExtractWithMode opens the archive, and RunExtract resets the state, settles the
 * target folder, calls ExtractAll (empty here) and ends with DoEndRun. For one entry the steps
 * build on each other: SetCurrentFileName, DoBeginFile, ReadPassword if encrypted, CreateOutput,
 * the write calls, SetOutputFileTime, DoEndFile. They share FOutFileName, the CRC registers, the
 * entry count and FPendingOutput, which holds a closed file until its check has passed.
 * FOutputMode picks the target: files, a caller's stream, a memory buffer or nothing. Folders are
 * reached through descriptors, component by component, so that links in the way are not followed.
 */
#include "engine/read/UnBase.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/base/EngineHost.h"
#include "engine/crypt/AES.h"
#include "engine/crypt/Crypt.h"
#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"

namespace {

// A file stream over a descriptor the driver opened beneath the target folder.
class TOutputFileStream : public TFileStream32 {
 public:
  // Handle is set directly instead of opening by name, so the bytes go to the very file that the
  // openat calls chose.
  explicit TOutputFileStream(int Fd) { Handle = Fd; }
};

// Empty parts are kept: "a//b" gives "a", "", "b" and "a/" gives "a", "". An empty path gives one
// empty part, so the result is never empty and OutputFolderOf may call back() on it.
std::vector<std::string> SplitPath(const std::string& Path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= Path.size()) {
    std::size_t j = Path.find('/', i);
    if (j == std::string::npos) j = Path.size();
    parts.push_back(Path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Stored entries of these types are decrypted while they are read: UnstoreEntry passes this answer
// to ReadDecryptBlock.
bool IsArjType(TArcType T) { return T == atArj || T == atArjExe; }
// Stored entries of these types are read as they are and decrypted later, in WriteStoredBlock. A
// type must not be in both lists, or its data would be decrypted twice.
bool IsCipheredStoreType(TArcType T) {
  switch (T) {
    case atBh: case atBhExe: case atJar: case atJarExe: case atZip: case atZipExe: case atZipDS: case atZipMV:
      return true;
    default:
      return false;
  }
}
// A range test: it relies on the AES values standing together in the enumeration. A value inserted
// between the two ends would count as AES.
bool IsAesMethod(TEncryptionMethod M) { return M >= emAes1_128 && M <= emAes2_256; }

// Read once per run (a program may change its mask between runs). /proc shows it without
// the set-and-restore that would briefly change it for other threads.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    // The field is octal, hence %o: "0022" is read as 022, which is 18 in decimal.
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  // Reached when /proc cannot be opened or shows no Umask line. umask() tells the old value only
  // in exchange for a new one, so 022 stands for a moment.
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// Upper limit of one read in UnstoreEntry. It also keeps the narrowing of the remaining 64-bit
// size to int32_t within range.
constexpr int32_t kStoreBlock = 32768;

}  // namespace

// ---- construction ---------------------------------------------------------------------------

TDecompressClass::TDecompressClass() {
  FCreateStoredDirs = false;
  FAsciiTranslation = false;
  FDateAttribute = daFileDate;
  FRecurseDirs = true;
  FRestoreFileAttr = true;
  // The lambda holds this object's address. A memberwise copy of the object would have a hook that
  // still reports to the source.
  SkipEntryHook = [this](int64_t PackedSize) { SkipEntryProgress(PackedSize); };
}

TDecompressClass::~TDecompressClass() = default;

// Runs at the start of a run, so the counters of the last run stay readable until the next one
// begins. It comes after OpenArchive and therefore leaves FArchiveSize and FOutputMode alone.
void TDecompressClass::ResetRunState() {
  TZipCommon::ResetRunState();
  // A cancel left over from the last run would make DoBeginFile and the copy loops give up at
  // once.
  SetCancel(false);
  FFilesDone = 0;
  FEntryEncryption = emNone;
  FRunPosition = 0;
  FCounter1 = 0;
  FCounter2 = 0;
  FMaxFileDate = 0;
  FTotalUnpacked = 0;
  FTotalPacked = 0;
  FVolumeNumber = -1;
  FPasswordFailed = false;
  FArchivePercent = 0;
  FBytesRemaining = 0;
  FEntry = TUnBaseEntryRecord{};
  FFolderStamps.clear();
  FBaseFolder.clear();
  if (FCpuType == cpt80486) FCpuType = cptAuto;
  FVolumeName = FArchiveFile;
  FRunStopped = false;
  FEntryCounted = false;
  FNameRefused = false;
  FPendingCR = false;
  // Kept descriptors may belong to folders that were moved or deleted since the last run, or to
  // another target.
  ForgetOutputFolders();
  FOutputTimes.clear();  // the time zone may have changed between runs
  // Tracking has to be switched on after this point, during the run. Without it FRunOutputs stays
  // empty and MakeOutputHardLink refuses its targets.
  FTrackRunOutputs = false;
  FRunOutputs.clear();
}

// Hands over what is known about the archive, but no options, target folder or passwords.
// ResetRunState sets FVolumeNumber and FVolumeName anew, so these two copies last until the next
// run starts.
void TDecompressClass::CopyDetectionFrom(const TDecompressClass& Source) {
  FArchiveFile = Source.FArchiveFile;
  FArcType = Source.FArcType;
  FArchiveSize = Source.FArchiveSize;
  FArcStartOffset = Source.FArcStartOffset;
  FArcDate = Source.FArcDate;
  FDetectFlags = Source.FDetectFlags;
  FVolumeNumber = Source.FVolumeNumber;
  FVolumeName = Source.FVolumeName;
  FExtLetter = Source.FExtLetter;
}

// ---- public operations ------------------------------------------------------------------------

int TDecompressClass::Extract() { return ExtractWithMode(0); }

// Mode 7 creates no files: WriteOutputBlock just feeds the CRC, or hands the bytes to TestSink
// when one is set.
int TDecompressClass::Test() { return ExtractWithMode(7); }

// Returns the number of entries done. An archive that cannot be opened gives 0 before RunExtract
// is entered, so OnActivate and OnDeactivate are not raised then.
int TDecompressClass::ExtractWithMode(uint8_t Mode) {
  FOutputMode = Mode;
  std::unique_ptr<TStream> stream;
  if (!OpenArchive(stream)) return 0;
  int result = 0;
  // RunExtract swallows what ExtractAll throws, but its reset and its final DoEndRun lie outside
  // that handler. The archive is closed through CloseArchive on this way out too.
  try {
    result = RunExtract(stream.get());
  } catch (...) {
    CloseArchive(stream);
    throw;
  }
  CloseArchive(stream);
  return result;
}

// True means that the run may go on, not that Stream is set.
bool TDecompressClass::OpenArchive(std::unique_ptr<TStream>& Stream) {
  Stream.reset();
  if (FArchiveFile.empty()) {
    DoError("", "", "", ERR_FILE_NOT_FOUND);
    return false;
  }
  // A split or spanned set: the drive that holds it must answer first.
  if (FArcType == atZipDS || FArcType == atZipMV) {
    // A hook, when set, replaces the built-in drive check altogether. A refusal is not reported at
    // this point.
    const bool accepted = AcceptArchiveDrive ? AcceptArchiveDrive() : CheckArchiveDrive(GetFilePath(ExpandName(FArchiveFile)));
    if (!accepted) return false;
  }
  // For these types no stream is opened: ExtractAll receives a null pointer, and FArchiveSize
  // keeps the value it had.
  switch (FArcType) {
    case atAce: case atAceExe: case atCab: case atCabExe: case atRar: case atRarExe:
      return true;
    default:
      break;
  }
  auto file = std::make_unique<TBufferedReadStream32>(FArchiveFile, fmOpenRead | fmShareDenyWrite);
  if (file->Handle < 0) {
    DoError(FArchiveFile, "", FArchiveFile, ERR_OPENING_FILE);
    return false;
  }
  // Must be known before RunExtract, which copies it to FFirstVolumeSize.
  FArchiveSize = file->GetSize();
  Stream = std::move(file);
  return true;
}

void TDecompressClass::CloseArchive(std::unique_ptr<TStream>& Stream) { Stream.reset(); }

void TDecompressClass::ExtractAll(TStream* /*Stream*/, int /*Arg*/) {}

// Refuses whatever it is given. ReadPassword calls it for emZip_V2 entries with a fresh copy of
// the 12-byte header, after the password to try has been put into FPassword.
bool TDecompressClass::CheckPassword(const uint8_t* /*EncryptionHeader*/) { return false; }

// The result is what DoBeginFile counted less what UncountEntry took back. A full disk sets it to
// 0.
int TDecompressClass::RunExtract(TStream* Stream) {
  ResetRunState();
  FUmask = CurrentUmask();
  // Put back after the run, so that a name changed during ExtractAll does not become the archive
  // of the next run.
  const std::string savedArchive = FArchiveFile;
  try {
    if (OnActivate) OnActivate(this);
    if (OnElapsedTime) FTimer.Start();
    FOutFileName.clear();
    FFirstVolumeSize = FArchiveSize;
    // Line-end translation is kept for the two gzip types alone. For the others the option is
    // cleared for good, not just for this run.
    if (FArcType != atGZip && FArcType != atMsGZ) FAsciiTranslation = false;
    // An empty target means the current folder here. The separator appended next is needed later:
    // SetOutputFileTime compares a folder name with FExtractDir as it stands.
    if (FExtractDir.empty()) GetCurrentDir(FExtractDir);
    FExtractDir = AppendBackslash(FExtractDir);
    bool folderReady = true;
    // A target folder that cannot be made stops the run: files never go elsewhere.
    if (WritesFiles() && !DirExists(FExtractDir) && !CreateDirPath(FExtractDir)) {
      DoError(FExtractDir, "ExtractDir", "0", ERR_CREATING_DIR);
      folderReady = false;
    }
    if (folderReady) {
      // FExtractDir is replaced only when the check returns true. A false result skips ExtractAll
      // and the run ends with no entries done.
      std::string dir = FExtractDir;
      if (CheckWriteAccess(dir)) {
        FExtractDir = AppendBackslash(dir);
        ExtractAll(Stream, FOutputMode);
      }
    }
  } catch (...) {
    // Raised errors were reported before they were raised; anything else ends the run
    // without a report.
  }
  // Reached after an exception and after a failed folder too, so OnDeactivate still follows
  // OnActivate.
  DoEndRun();
  FArchiveFile = savedArchive;
  return FFilesDone;
}

// The order matters. Giving the last file its name changes the time of its folder, so folder
// stamps come after it; the stamps in turn use the kept folder descriptors, which are dropped
// last.
void TDecompressClass::DoEndRun() {
  SettlePendingOutput(true);
  SettleFolderStamps();
  ForgetOutputFolders();
  // Two separate try blocks: a handler that throws in the first neither stops the second event nor
  // loses the run's result.
  try {
    if (OnElapsedTime) {
      FTimer.Stop();
      OnElapsedTime(this, FTimer.ElapsedTime());
    }
  } catch (...) {
  }
  try {
    if (OnDeactivate) OnDeactivate(this);
  } catch (...) {
  }
}

// ---- masks ------------------------------------------------------------------------------------

bool TDecompressClass::ExcludeMatch(const std::vector<std::string>& Exclude, const std::string& Folder,
                                    const std::string& FileName) {
  std::string folder = LowerCaseStr(RemoveBackslash(BackslashToSlash(Folder)));
  if (folder.empty() || folder[0] != '/') folder = "/" + folder;
  for (const std::string& raw : Exclude) {
    const std::string mask = BackslashToSlash(raw);
    if (mask.empty()) continue;
    if (mask.find('/') != std::string::npos) {
      std::string part = LowerCaseStr(GetFileDir(mask));
      while (!part.empty() && part.back() == ' ') part.pop_back();
      while (!part.empty() && part.front() == ' ') part.erase(0, 1);
      const bool rooted = (part.size() >= 2 && part[1] == ':') || (!part.empty() && part[0] == '/');
      const std::string tail = rooted ? part : "/" + part;
      const bool folderOk = folder.size() >= tail.size() &&
                            folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
      if (folderOk && MaskMatchesOrNone(FileName, GetFileName(mask))) return true;
    } else if (MaskMatchesOrNone(FileName, mask)) {
      return true;
    }
  }
  return false;
}

// Uses the object's own masks and options; the overload below does the work for any set.
bool TDecompressClass::FileSpecMatch(const std::string& Name) {
  return FileSpecMatch(Name, FFileSpec, FRecurseDirs, FExcludeSpec);
}

// Masks are tried in order and the first match wins. Exclusion is tested inside the loop, so a
// Spec without a usable mask selects nothing and raises no OnExcludeFile.
bool TDecompressClass::FileSpecMatch(const std::string& Name, std::vector<std::string>& Spec, bool Recurse,
                                     const std::vector<std::string>& Exclude) {
  if (Name.empty()) return false;
  // "*" alone selects every entry (when recursing, or at the top level); the usual whole
  // selection is answered without building the name's parts.
  if (Exclude.empty()) {
    // Looks at the first non-empty mask and no further: the break ends the loop whether or not it
    // was "*".
    for (const std::string& m : Spec) {
      if (m.empty()) continue;
      if (m == "*" && (Recurse || Name.find_first_of("/\\") == std::string::npos)) return true;
      break;
    }
  }
  const std::string name = BackslashToSlash(Name);
  const std::string nameFolder = GetFilePath(name);
  const std::string nameFile = GetFileName(name);
  for (std::string& specMask : Spec) {
    if (specMask.empty()) continue;
    if (!Exclude.empty()) {
      // Without recursion the whole name is passed as the file name with an empty folder, so a
      // mask without a folder is matched against the full stored path.
      const bool excluded = Recurse ? ExcludeMatch(Exclude, nameFolder, nameFile) : ExcludeMatch(Exclude, "", name);
      if (excluded) {
        if (OnExcludeFile) OnExcludeFile(this, Name);
        return false;
      }
    }
    const std::string mask = BackslashToSlash(specMask);
    // Tried before the mask is read as a pattern, so a name that itself holds wildcard characters
    // can still be selected.
    if (CompareNames(mask, name) == 0) return true;
    const std::string maskFolder = GetFilePath(mask);
    bool folderOk;
    // A mask folder at least as long as the entry's can fit only by being equal, and two empty
    // folders are equal. A shorter one, such as "docs/" against "docs/old/", is left to
    // FolderMatches.
    if (maskFolder.size() >= nameFolder.size()) {
      folderOk = CompareNames(maskFolder, nameFolder) == 0;
    } else {
      std::string matched;
      folderOk = !maskFolder.empty() && FolderMatches(nameFolder, maskFolder, matched, Recurse);
    }
    // A mask without a folder selects by file name in every folder when recursing.
    if (!folderOk && !(Recurse && maskFolder.empty())) continue;
    const std::string subject = Recurse || folderOk ? nameFile : name;
    std::string maskPart = GetFileName(mask);
    if (MaskMatchesOrNone(subject, maskPart)) return true;
    // "*." and the like select names without an extension: retry with dots appended.
    const std::string dotted = subject.find('.') == std::string::npos ? subject + "." : subject;
    if (maskPart.find('.') == std::string::npos) {
      maskPart += ".";
      specMask += ".";
    }
    if (MaskMatchesOrNone(dotted, maskPart)) return true;
  }
  return false;
}

// One matching mask is enough; the exclude masks can then veto it, which raises OnExcludeFile.
bool TDecompressClass::MatchesStoreTypes(const std::string& Name, const std::vector<std::string>& Masks,
                                         const std::vector<std::string>& ExcludeMasks) {
  bool matched = false;
  for (const std::string& mask : Masks) {
    // A mask with a dot could not fit a name without one, so the name gets a dot at its end:
    // "README" is tested as "README." and fits "*.".
    const std::string subject =
        (mask.find('.') != std::string::npos && Name.find('.') == std::string::npos) ? Name + "." : Name;
    if (MaskMatchesOrNone(subject, mask)) {
      matched = true;
      break;
    }
  }
  if (!matched) return false;
  for (const std::string& mask : ExcludeMasks) {
    if (MaskMatchesOrNone(Name, mask)) {
      if (OnExcludeFile) OnExcludeFile(this, Name);
      return false;
    }
  }
  return true;
}

// ---- names ------------------------------------------------------------------------------------

void TDecompressClass::SetExtractDir(const std::string& Value) {
  // An empty value means the folder of the archive. With no archive set either, FExtractDir stays
  // empty and RunExtract falls back to the current folder.
  if (Value.empty()) {
    FExtractDir = FArchiveFile.empty() ? std::string() : GetFilePath(ExpandName(FArchiveFile));
    return;
  }
  FExtractDir = AppendBackslash(Value);
  // A folder that cannot be made is reported here; the run then stops rather than writing
  // somewhere else.
  if (!DirExists(FExtractDir) && !CreateDirPath(FExtractDir))
    DoError(FExtractDir, "ExtractDir", "0", ERR_CREATING_DIR);
}

// Builds FOutFileName below FExtractDir from the stored name. A name that cannot be placed there
// sets FNameRefused and leaves the output name empty; DoBeginFile then turns the entry away in
// writing modes. The quick path may accept only names that the general path would leave unchanged,
// so a new rule in one has to be matched in the other.
void TDecompressClass::SetCurrentFileName(const std::string& Name) {
  FNameRefused = false;
  FFileName = Name;
  if (Name.empty()) {
    FOutFileName.clear();
    return;
  }
  // Most names need no rewriting: relative, "/" separators only, no empty, ".", ".." or
  // dotted or spaced-out folder, no ":". One pass decides; the rest is the general path.
  {
    // Eight characters at a time: a mask marks those that are "/", "\\", ":" or NUL (exactly:
    // no borrow from one byte to the next), and only they are looked at.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = kOnes * 0x7F;
    const auto marked = [](uint64_t w) {
      // Sets the top bit of exactly those bytes that are zero. Adding 0x7F to the low seven bits
      // reaches the top bit unless they are all 0: 0x2F gives 0xAE, 0x00 gives 0x7F. The sum is at
      // most 0xFE, so nothing carries into the next byte.
      const auto zero = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v) & ~kLow7; };
      // XOR with a character repeated eight times turns the bytes equal to it into zero, which
      // reduces each search to the same zero test.
      return zero(w) | zero(w ^ (kOnes * '/')) | zero(w ^ (kOnes * '\\')) | zero(w ^ (kOnes * ':'));
    };
    const auto load = [](const unsigned char* p) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      // The first character must sit in the lowest byte, because the bit index below is turned
      // into a position in the name.
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
      return w;
    };
    bool plain = Name[0] != '/';
    // part is where the current component starts; after the loop it is the start of the file name.
    // lastSlash stays npos for a name without folders.
    std::size_t part = 0, lastSlash = std::string::npos;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(Name.data());
    const std::size_t n = Name.size();
    for (std::size_t at = 0; plain && at < n;) {
      // The last word overlaps the one before (its first bytes are masked off); a name
      // shorter than a word is gathered byte by byte.
      std::size_t base = at;
      uint64_t w = 0, keep = ~uint64_t{0};
      if (n - at >= 8) {
        w = load(bytes + at);
      } else if (n >= 8) {
        // With n = 11 the second word starts at 3, not 8. Its first five bytes were seen already,
        // so keep moves up by 40 bits. The shift stays between 8 and 56.
        base = n - 8;
        w = load(bytes + base);
        keep <<= 8 * (at - base);
      } else {
        // Only reached with n from 1 to 7. Without keep the unfilled bytes of w, being zero, would
        // be marked as NUL characters and no short name would pass as plain.
        for (std::size_t k = 0; k < n; ++k) w |= uint64_t{bytes[k]} << (8 * k);
        keep = (uint64_t{1} << (8 * n)) - 1;
      }
      // Clearing the lowest set bit visits the marks from left to right. A mark is bit 7 of its
      // byte, so the one in byte 2 is bit 23, and 23 >> 3 gives 2 again.
      for (uint64_t m = marked(w) & keep; m != 0; m &= m - 1) {
        const std::size_t i = base + (static_cast<std::size_t>(__builtin_ctzll(m)) >> 3);
        if (bytes[i] != '/') {
          plain = false;
          break;
        }
        // Looks at the last character of the folder that ends here. An empty folder counts as ".",
        // so "a//b", "a/../b", "a./b" and "a /b" all leave the quick path.
        const char last = i > part ? Name[i - 1] : '.';
        if (last == '.' || last == ' ') {
          plain = false;
          break;
        }
        part = i + 1;
        lastSlash = i;
      }
      // After the overlapping word this is n, and after a short name it is 8, so the loop ends in
      // both cases.
      at = base + 8;
    }
    const std::string_view file(Name.data() + part, Name.size() - part);
    // The last part has no slash behind it and was not checked in the loop. It is empty for a
    // folder name such as "a/b/".
    if (plain && file != "." && file != "..") {
      // RunExtract has filled FExtractDir by then; this serves names set outside a run. The
      // archive's folder is tried first, then the current one.
      if (FExtractDir.empty()) {
        SetExtractDir("");
        if (FExtractDir.empty()) GetCurrentDir(FExtractDir);
      }
      FOutFileName.assign(FExtractDir);
      if (!FOutFileName.empty() && FOutFileName.back() != '/') FOutFileName += '/';
      // Without stored folders "a/b.txt" is written as "b.txt" straight into the target.
      if (FUseStoredDirs || lastSlash == std::string::npos)
        FOutFileName += Name;
      else
        FOutFileName.append(file);
      return;
    }
  }
  // A stored "\" is a separator (archives made on DOS and Windows), decided before any check.
  std::string& n = FNameWork;
  n = Name;
  std::replace(n.begin(), n.end(), '\\', '/');
  // System calls end a name at the first NUL, so the file opened would not be the one whose name
  // was checked.
  bool refused = n.find('\0') != std::string::npos;
  // A drive ("x:") or a network server and share is dropped, as the stored name would be
  // on the system that made it; what follows lies below the target folder.
  if (n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':') {
    n.erase(0, 2);
    while (!n.empty() && n[0] == '/') n.erase(0, 1);
  } else if (n.size() >= 2 && n[0] == '/' && n[1] == '/') {
    // Skips two components, server and share: in "//srv/share/dir/a" p goes from 2 to 6 to 12,
    // leaving "dir/a". A name that ends with the share leaves nothing.
    std::size_t p = n.find_first_not_of('/');
    for (int skip = 0; skip < 2 && p != std::string::npos; ++skip) {
      const std::size_t q = n.find('/', p);
      p = q == std::string::npos ? n.size() : q + 1;
    }
    n = p == std::string::npos || p >= n.size() ? std::string() : n.substr(p);
  } else if (!n.empty() && n[0] == '/') {
    refused = true;  // absolute on this host
  }
  // The folder components in place (this runs once per entry of every run, test runs too).
  std::string& folder = FFolderWork;
  folder.clear();
  std::size_t at = 0;
  for (std::size_t slash; (slash = n.find('/', at)) != std::string::npos; at = slash + 1) {
    std::size_t end = slash;
    // Tested before the trimming below, which would reduce ".." to nothing and let the name pass
    // without it. Empty and "." components are just left out.
    if (end - at == 2 && n[at] == '.' && n[at + 1] == '.') refused = true;
    if (end == at || (end - at == 1 && n[at] == '.')) continue;
    while (end > at && (n[end - 1] == ' ' || n[end - 1] == '.')) --end;
    // A folder made of dots and spaces alone, such as "...", has been trimmed away: "a/.../b"
    // becomes "a/b".
    if (end == at) continue;
    // Limits the ":" replacement to the component just added. The file name itself is not changed.
    const std::size_t from = folder.size();
    folder.append(n, at, end - at);
    std::replace(folder.begin() + static_cast<std::ptrdiff_t>(from), folder.end(), ':', '_');
    folder += '/';
  }
  const std::string_view file(n.data() + at, n.size() - at);
  if (file == ".." || file == ".") refused = true;
  if (refused) {
    FNameRefused = true;
    FOutFileName.clear();
    DoError(Name, "", "0", ERR_INVALID_FILE_NAME);
    return;
  }
  if (FExtractDir.empty()) {
    SetExtractDir("");
    if (FExtractDir.empty()) GetCurrentDir(FExtractDir);
  }
  FOutFileName.assign(FExtractDir);
  if (!FOutFileName.empty() && FOutFileName.back() != '/') FOutFileName += '/';
  if (FUseStoredDirs) FOutFileName += folder;
  FOutFileName += file;
}

// ---- begin of an entry ----------------------------------------------------------------------

bool TDecompressClass::DoBeginFile(bool IsFolder) {
  // Cleared first, so that an UncountEntry for this entry cannot take back the count of the one
  // before.
  FEntryCounted = false;
  if (FRunStopped) return false;
  // A refused name matters only where something is written; a test run goes on under the stored
  // name.
  if (FNameRefused && WritesFiles()) return false;
  // Folder entries return true without being added to FFilesDone.
  if (IsFolder) {
    if (!OnBegin) return true;
    if (WritesFiles() && !FUseStoredDirs) return true;
    bool extract = true;
    {
      // The inner block sets the life of this guard: the clock behind OnElapsedTime rests while
      // the host's handlers run.
      const auto resume = PausedTimer();
      if (!WritesFiles()) {
        OnBegin(this, FFileName, FFilesDone + 1, extract);
      } else {
        if (OnRenameFile) {
          std::string reply;
          OnRenameFile(this, FOutFileName, reply);
          // An entry without bit 0x10 takes any non-empty reply. With the bit set, a reply counts
          // only if folders are to be created and it ends in "/".
          if (!(FEntryAttributes & 0x10)) {
            if (!reply.empty()) FOutFileName = reply;
          } else if (FCreateStoredDirs && !reply.empty() && LastChar(reply) == '/') {
            FOutFileName = reply;
          }
        }
        OnBegin(this, FOutFileName, FFilesDone + 1, extract);
      }
    }
    return true;
  }

  bool extract = true;
  if (OnBegin) {
    {
      const auto resume = PausedTimer();
      if (WritesFiles()) {
        // Asked before OnBegin, so that OnBegin already shows the name the file will get.
        if (OnRenameFile) {
          std::string reply;
          OnRenameFile(this, FOutFileName, reply);
          if (!reply.empty()) {
            FOutFileName = reply;
            const std::string dir = GetFileDir(reply);
            if (!dir.empty()) CreateDirPath(dir);
          }
        }
        OnBegin(this, FOutFileName, FFilesDone + 1, extract);
      } else {
        OnBegin(this, FFileName, FFilesDone + 1, extract);
      }
    }
  }
  if (GetCancel() || !extract) return false;
  // The single way to accept a file entry. Setting the flag together with the count lets a later
  // failure take back exactly this entry.
  const auto count = [this] {
    ++FFilesDone;
    FEntryCounted = true;
    return true;
  };
  // The remaining checks concern existing files, which do not matter when nothing is written under
  // the output name.
  if (!WritesFiles()) return count();

  // Anything at the output name but a folder counts as existing (a link included: it is
  // replaced, never written through).
  const auto exists = [](const std::string& Path, struct stat& St) {
    return !Path.empty() && ::lstat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
  };
  struct stat st {};
  if (!exists(FOutFileName, st)) return count();
  const struct stat first = st;

  if (FConfirmOverwrites) {
    // Confirmation was asked for but nobody can give it: the entry is skipped, and the mode is
    // left at omSkip.
    if (!OnFileExists) {
      ReportRequiredEvent("OnFileExists", FOutFileName);
      FOverwriteMode = omSkip;
      return false;
    }
    {
      const auto resume = PausedTimer();
      // Asks again as long as the host answers with another name that exists too. For "/out/a.txt"
      // the reply "b.txt" becomes "/out/b.txt"; if that is there as well, the next round asks
      // about it.
      do {
        std::string reply;
        OnFileExists(this, FOutFileName, reply, FOverwriteMode);
        if (GetCancel()) break;
        if (!reply.empty() && GetFileDir(reply).empty()) reply = GetFilePath(FOutFileName) + reply;
        // A new name given while the mode still says skip means that the file is wanted under that
        // name. The mode is a member, so the answer is also what the next call of the handler
        // starts from.
        if (!reply.empty() && CompareNamesExact(reply, FOutFileName) != 0 && FOverwriteMode == omSkip)
          FOverwriteMode = omOverwrite;
        if (reply.empty()) reply = FOutFileName;
        if (FOverwriteMode == omOverwrite) {
          const std::string dir = GetFileDir(reply);
          if (!dir.empty()) CreateDirPath(dir);
        }
        // The same name again, or an empty reply, settles the question; looping on would ask it
        // forever.
        if (CompareNames(reply, FOutFileName) == 0) break;
        FOutFileName = reply;
      } while (!GetCancel() && FOverwriteMode != omSkip && exists(FOutFileName, st));
    }
    if (!GetCancel() && FOverwriteMode != omSkip) {
      // Devices, fifos and sockets are never replaced.
      if (!S_ISREG(first.st_mode) && !S_ISLNK(first.st_mode)) {
        DoError(FOutFileName, "", "0", ERR_UNSUPPORTED_ATTR_OVERWRITE);
        return false;
      }
    }
    if (!GetCancel() && FOverwriteMode == omOverwrite && !FOutFileName.empty()) return count();
    return false;
  }
  // Without confirmation the mode decides; a skipped file keeps its read-only state (the
  // replaced one is made anew by CreateOutput).
  if (FOverwriteMode != omOverwrite) return false;
  if (!S_ISREG(first.st_mode) && !S_ISLNK(first.st_mode)) {
    DoError(FOutFileName, "", "0", ERR_UNSUPPORTED_ATTR_OVERWRITE);
    return false;
  }
  return count();
}

// The flag makes repeated calls count once: several failures in one entry lower FFilesDone by one.
void TDecompressClass::UncountEntry() {
  if (FEntryCounted && FFilesDone > 0) --FFilesDone;
  FEntryCounted = false;
}

// ---- passwords --------------------------------------------------------------------------------

bool TDecompressClass::ReadPassword(TStream& Stream) {
  // Tries the current password first, then the list, then asks the host up to FPasswordAttempts
  // times. On failure the entry is uncounted and FPasswordFailed is set, which makes CreateOutput
  // pass over it. EndEntryWithoutPassword uses the two flags cleared here to decide what is left
  // to report.
  bool ok = false;
  FPasswordReported = false;
  FEncryptionUnreadable = false;
  {
    const auto resume = PausedTimer();
    const bool aes = IsAesMethod(FEntryEncryption);
    // Just the AES methods, with a context present, and emZip_V2 can be tried. For anything else
    // the result is false without a question to the host.
    bool usable = FEntryEncryption != emUnsupported && FEntryEncryption != emNone &&
                  (aes || FEntryEncryption == emZip_V2);
    if (usable && aes && !FAesContext) usable = false;
    if (usable && !aes) {
      // The header is read once; every attempt starts from the original bytes.
      uint8_t header[12];
      // A short read means damaged data rather than a wrong password. No password is tried then,
      // and EndEntryWithoutPassword reports a failed check instead.
      if (ReadDecryptBlock(Stream, header, 12, false, 0) == 12)
        std::memcpy(FEncHeader, header, sizeof header);
      else
        FEncryptionUnreadable = true;
      usable = !FEncryptionUnreadable;
    }
    // Tests what FPassword holds at the moment, so SetPassword has to come before each call.
    const auto attempt = [&]() -> bool {
      if (aes) {
        int64_t overhead = 0;
        return FAesContext->BeginDecrypt(FPassword.c_str(), static_cast<int>(FPassword.size()), FEntry.PackedSize,
                                         overhead, FAesStrength);
      }
      uint8_t copy[12];
      std::memcpy(copy, FEncHeader, sizeof copy);
      return CheckPassword(copy);
    };
    if (usable) {
      ok = attempt();
      if (!ok) {
        // Walking a copy keeps the loop valid should FPasswords change meanwhile. The copy holds
        // readable passwords, so it is wiped on every way out of this block.
        std::vector<std::string> tried(FPasswords);
        const auto wipeTried = OnScopeExit([&tried] {
          for (std::string& p : tried) WipeSecret(p);
        });
        for (const std::string& p : tried) {
          if (GetCancel()) break;
          SetPassword(p);
          if ((ok = attempt())) break;
        }
      }
      const std::string& shownName = WritesFiles() ? FOutFileName : FFileName;
      if (!ok && !GetCancel()) {
        if (!OnGetPassword) {
          ReportRequiredEvent("OnGetPassword", shownName);
          FPasswordReported = true;
        } else {
          for (int round = 0; round < FPasswordAttempts; ++round) {
            if (GetCancel()) break;
            bool tryAgain = true;
            TSeedKeyRecord headerKeys = GetSeedKeys(ksHeader);
            TSeedKeyRecord dataKeys = GetSeedKeys(ksData);
            // The handler gets the seed keys by reference; comparing with these copies shows
            // whether it changed them, and unchanged keys are not stored again.
            const TSeedKeyRecord headerBefore = headerKeys, dataBefore = dataKeys;
            // The first round offers the password tried last. Later rounds start empty, because a
            // rejected one is cleared at the end of the loop.
            std::string password = FPassword;
            const auto wipeReply = OnScopeExit([&password] { WipeSecret(password); });
            OnGetPassword(this, shownName, password, headerKeys, dataKeys, tryAgain);
            if (!(headerKeys == headerBefore)) TSeedKeys(ksHeader).SetKeys(headerKeys.Key0, headerKeys.Key1, headerKeys.Key2);
            if (!(dataKeys == dataBefore)) TSeedKeys(ksData).SetKeys(dataKeys.Key0, dataKeys.Key1, dataKeys.Key2);
            // Giving up ends this entry, not the run. The flag keeps EndEntryWithoutPassword from
            // reporting it a second time.
            if (!tryAgain) {
              DoError(shownName, LoadEngineMessage(ERR_USER_CANCELED), "0", ERR_INVALID_PASSWORD);
              FPasswordReported = true;
              break;
            }
            SetPassword(password);
            // An empty reply is not tried but handled like a wrong password, and it uses up a
            // round. An accepted one joins the list for the entries that follow.
            if (!password.empty() && attempt()) {
              AddPasswordInFront(password);
              ok = true;
              break;
            }
            // Back to the start value of CRC-32, so that nothing a failed check did to the
            // register gets into the entry's own sum.
            if (!aes) Crc32Val = 0xFFFFFFFFu;
            // The rejected password itself is never put into a report.
            DoError(shownName, "", "0", ERR_INVALID_PASSWORD);
            FPasswordReported = true;
            SetPassword("");
          }
        }
      }
    }
  }
  if (!ok) {
    UncountEntry();
    FPasswordFailed = true;
  }
  return ok;
}

// Closes an entry that could not be unlocked; the result is false in every case. Asked tells
// whether ReadPassword ran for it. At most one error is reported here: a wrong password before
// OnEnd, or damaged data after it. A canceled run gets neither the error nor OnEnd.
bool TDecompressClass::EndEntryWithoutPassword(bool Asked) {
  if (GetCancel()) return false;
  const std::string& name = WritesFiles() ? FOutFileName : FFileName;
  const bool damaged = Asked && FEncryptionUnreadable;
  if (!damaged && !(Asked && FPasswordReported)) DoError(name, "", "0", ERR_INVALID_PASSWORD);
  {
    const auto resume = PausedTimer();
    if (OnEnd) OnEnd(this, name, false);
  }
  if (damaged) DoError(name, "", "0", ERR_CRC_CHECK);
  return false;
}

// ---- output -----------------------------------------------------------------------------------

int TDecompressClass::OpenParentBeneath(const std::string& OutputName, bool Create, std::string& Leaf) {
  // The caller receives a duplicate and has to close it; the kept folder goes on owning its own
  // descriptor.
  const TOutputFolderRef folder = OutputFolderOf(OutputName, Create, Leaf);
  return folder ? ::fcntl(folder->Fd, F_DUPFD_CLOEXEC, 0) : -1;
}

// Opens the folder that is to hold OutputName and puts the last part into Leaf. For target "/out/"
// and name "/out/a/b/c.txt" it opens "a" within "/out/" and "b" within "a", and Leaf is "c.txt".
// The result is null when a step fails or a ".." turns up. Create makes missing folders on the
// way.
TOutputFolderRef TDecompressClass::OutputFolderOf(const std::string& OutputName, bool Create, std::string& Leaf) {
  const std::string root = AppendBackslash(FExtractDir);
  if (root.empty() || OutputName.size() <= root.size() || OutputName.compare(0, root.size(), root) != 0) {
    // A name the host chose outside ExtractDir (rename replies): its folder is the host's.
    const std::string dir = GetFileDir(OutputName);
    if (Create && !dir.empty()) CreateDirPath(dir);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Leaf = GetFileName(OutputName);
    return fd < 0 ? nullptr : std::make_shared<TOutputFolder>(fd);
  }
  std::vector<std::string> parts = SplitPath(OutputName.substr(root.size()));
  Leaf = parts.back();
  parts.pop_back();
  std::vector<std::string> comps;
  for (std::string& comp : parts) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") return nullptr;
    comps.push_back(std::move(comp));
  }
  // The folders kept open are keyed by their paths (root + components + "/"). A hostile name
  // can be 200,000 levels deep, so the paths of all parents are never built: only those of
  // the last few levels, which are the ones kept.
  constexpr std::size_t kKept = 8;
  // The path of the wanted folder itself, with a "/" at the end. Since kept keys end in "/" too,
  // comparing beginnings cannot stop inside a component: "/out/a/" is no start of "/out/ab/".
  std::string full = root;
  for (const std::string& comp : comps) full += comp + "/";
  const auto keyOf = [&](std::size_t Depth) {  // the key of the folder Depth - 1 components deep
    std::string key = root;
    for (std::size_t i = 0; i + 1 < Depth; ++i) key += comps[i] + "/";
    return key;
  };
  // At eight entries the oldest goes. Folders are shared, so one that a pending output still uses
  // stays open after it has left the list.
  const auto keep = [this](std::string Key, const TOutputFolderRef& Folder) {
    if (FOutputFolders.size() >= kKept) FOutputFolders.erase(FOutputFolders.begin());
    FOutputFolders.emplace_back(std::move(Key), Folder);
  };
  // The deepest kept folder on the way (depth: 1 for the root, + 1 per component).
  std::size_t depth = 0;
  TOutputFolderRef folder;
  for (auto it = FOutputFolders.rbegin(); it != FOutputFolders.rend(); ++it) {
    const std::string& key = it->first;
    if (key.size() < root.size() || key.size() > full.size() || full.compare(0, key.size(), key) != 0) continue;
    // With root "/out/" the key "/out/a/" has one slash beyond the root, which gives depth 2.
    const auto d = static_cast<std::size_t>(std::count(key.begin() + static_cast<std::ptrdiff_t>(root.size()), key.end(), '/')) + 1;
    if (d > depth) {
      depth = d;
      folder = it->second;
    }
  }
  // No O_NOFOLLOW here: the target folder itself may be a link, while the components below it may
  // not.
  if (!folder) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    folder = std::make_shared<TOutputFolder>(fd);
    keep(root, folder);
    depth = 1;
  }
  // depth counts the levels already open, so comps[depth - 1] is the next to enter. With "a" and
  // "b" there are 3 levels, and a kept "/out/a/" leaves one step.
  const std::size_t levels = comps.size() + 1;
  for (; depth < levels; ++depth) {
    const char* comp = comps[depth - 1].c_str();
    int next = ::openat(folder->Fd, comp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && Create) {
      // EEXIST is fine: something else may have made the folder since the first try. If it is a
      // link, the second openat still turns it down. The mode 0777 is narrowed by the umask.
      if (::mkdirat(folder->Fd, comp, 0777) == 0 || errno == EEXIST)
        next = ::openat(folder->Fd, comp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return nullptr;  // a link or a file in the way is never followed
    folder = std::make_shared<TOutputFolder>(next);
    // keyOf costs time in proportion to the depth, so it is called for the last few levels alone;
    // the deepest one uses full, which exists already.
    if (depth + kKept >= levels) keep(depth + 1 == levels ? full : keyOf(depth + 1), folder);
  }
  return folder;
}

// ---- temporary outputs ------------------------------------------------------------------------

namespace {

// A new file ".<name>.<random>" beside Leaf in the folder (mode 0600, never through a link);
// its descriptor, -1 when none could be made.
int CreateTempBeside(int FolderFd, const std::string& Leaf, std::string& TempLeaf) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Cut to 200 bytes, so that with two dots and eight random characters the name has at most 210
  // and stays below the usual limit of 255.
  const std::string stem = "." + Leaf.substr(0, 200) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[8];
    // Fewer random bytes than asked for count as a failure; no name is made from a partly filled
    // array.
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    std::string name = stem;
    for (uint8_t r : random) name += kChars[r % (sizeof kChars - 1)];
    const int fd = ::openat(FolderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      TempLeaf = name;
      return fd;
    }
    // Only a name already taken is worth another try. Other errors, such as a missing right to
    // write, would come back each time.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Makes a link at Leaf with Make(name); where something is there already, the link is made
// under a new name beside it and renamed over it, so that the old one stays when it cannot be
// made (a folder is never replaced).
template <class TMake>
bool PlaceLink(int FolderFd, const std::string& Leaf, TMake&& Make) {
  // Make must leave errno as its system call set it, since the next line decides by it.
  if (Make(Leaf.c_str())) return true;
  if (errno != EEXIST) return false;
  std::string temp;
  // The temporary file serves to find a free name. It is removed again because a link can be made
  // only where nothing is; if the name is taken in between, Make fails and nothing is overwritten.
  const int fd = CreateTempBeside(FolderFd, Leaf, temp);
  if (fd < 0) return false;
  ::close(fd);
  ::unlinkat(FolderFd, temp.c_str(), 0);
  if (!Make(temp.c_str())) return false;
  if (::renameat(FolderFd, temp.c_str(), FolderFd, Leaf.c_str()) == 0) return true;
  ::unlinkat(FolderFd, temp.c_str(), 0);
  return false;
}

}  // namespace

// Runs when the last holder lets go, be it the list of kept folders or an output in progress.
TOutputFolder::~TOutputFolder() {
  if (Fd >= 0) ::close(Fd);
}

// Gives the finished file its name. Discard does the tidying at the end, so the mark of what was
// kept (Direct or TempLeaf) has to be cleared before it, or the new file would be deleted. After a
// failed rename TempLeaf stays and the temporary file goes.
bool TPendingOutput::Commit() {
  if (!Pending()) return false;
  bool ok = true;
  if (Direct) {
    Direct = false;  // already under its name
  } else {
    ok = ::renameat(Folder->Fd, TempLeaf.c_str(), Folder->Fd, Leaf.c_str()) == 0;
    if (ok) TempLeaf.clear();
  }
  Discard();
  return ok;
}

// Deletes a file that was not committed and empties the record, so a second call finds nothing to
// do.
void TPendingOutput::Discard() {
  if (Folder) {
    if (Direct)
      ::unlinkat(Folder->Fd, Leaf.c_str(), 0);
    else if (!TempLeaf.empty())
      ::unlinkat(Folder->Fd, TempLeaf.c_str(), 0);
  }
  Folder.reset();
  TempLeaf.clear();
  Leaf.clear();
  Direct = false;
}

// Closes first, then deletes. CloseOutputStream empties Temp when it hands the file on, so what is
// still here belongs to an entry that was broken off, for instance by an exception.
TUnBaseOutput::~TUnBaseOutput() {
  File.reset();
  Temp.Discard();
}

// Keep is a wish: after a cancel or a stopped run the pending file is deleted all the same.
void TDecompressClass::SettlePendingOutput(bool Keep) {
  if (!FPendingOutput.Pending()) return;
  if (Keep && !GetCancel() && !FRunStopped)
    CommitPendingOutput();
  else
    FPendingOutput.Discard();
}

bool TDecompressClass::CommitPendingOutput() {
  if (!FTrackRunOutputs) return FPendingOutput.Commit();
  // Copied beforehand, because Commit clears both fields.
  const TOutputFolderRef folder = FPendingOutput.Folder;
  const std::string leaf = FPendingOutput.Leaf;
  if (!FPendingOutput.Commit()) return false;
  // Device and inode identify the file whatever path leads to it. MakeOutputHardLink looks for
  // this pair.
  struct stat st {};
  if (folder && ::fstatat(folder->Fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode))
    FRunOutputs.emplace(st.st_dev, st.st_ino);
  return true;
}

// Committed turns false in just one case, when the data passed but the file could not get its
// name. That error is reported here, and DoEndFile then leaves out its checksum error.
bool TDecompressClass::SettleEntryOutput(bool Pass, const std::string& Name, bool& Committed) {
  Committed = true;
  if (!FPendingOutput.Pending()) return Pass;
  if (!Pass) {
    FPendingOutput.Discard();
    UncountEntry();
  } else if (!CommitPendingOutput()) {
    DoError(Name, "", "0", ERR_WRITING_FILE);
    UncountEntry();
    Committed = Pass = false;
  }
  return Pass;
}

// Prepares the target of one entry. True means that the entry may go on; Output.Stream can still
// be null, as in modes 4, 7 and 9 or for an entry without a password.
bool TDecompressClass::CreateOutput(TUnBaseOutput& Output, const std::string& OutputName,
                                    const std::string& StoredName) {
  Output.File.reset();
  Output.Temp.Discard();
  Output.Stream = nullptr;
  FPendingCR = false;
  SettlePendingOutput(true);  // an extractor that checks nothing: its last file stands
  if (EntryEncrypted() && FPasswordFailed) {
    UncountEntry();  // skipped without a password: not done
    return true;
  }
  if (OutputName.empty() || FRunStopped) return false;
  switch (FOutputMode) {
    case 0:
    case 8:
    case 10: {
      std::string leaf;
      int fd = -1;
      bool isDir = false;
      // The second attempt is for the ENOENT case alone; the other paths leave the loop in the
      // first.
      for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
        const TOutputFolderRef folder = OutputFolderOf(OutputName, true, leaf);
        if (!folder || leaf.empty() || leaf == "." || leaf == "..") break;
        const int dirFd = folder->Fd;
        if (FOutputMode != 8) {
          // A free name is taken at once (O_EXCL: never an existing file, never through a
          // link); the file goes again when the entry fails.
          fd = ::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
          if (fd >= 0) {
            Output.Temp.Folder = folder;
            Output.Temp.Leaf = leaf;
            Output.Temp.Direct = true;
            break;
          }
          // A folder kept open that went away meanwhile: opened again from the target.
          if (errno == ENOENT && attempt == 0) {
            ForgetOutputFolders();
            continue;
          }
          // EEXIST goes on to find out what occupies the name; any other error ends the attempt.
          if (errno != EEXIST) break;
        }
        struct stat st {};
        const bool present = ::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // An entry named as its own archive, extracted beside it: the archive is never
        // replaced (or appended to) by what is read from it.
        struct stat own {};
        // Compared by device and inode, so the archive is recognized under another spelling or
        // hard link. stat follows a link in the archive's own name, while the output name is
        // looked at without following.
        if (present && S_ISREG(st.st_mode) && ::stat(ArchiveFile().c_str(), &own) == 0 && own.st_dev == st.st_dev &&
            own.st_ino == st.st_ino) {
          DoError(OutputName, "", "0", ERR_SAME_INPUT_OUTPUT);
          break;
        }
        if (present && S_ISDIR(st.st_mode)) {
          isDir = true;
        } else if (FOutputMode == 8) {
          // Mode 8 opens a file that exists and moves to its end. It creates none, so a missing
          // file makes the call fail.
          if (present && S_ISREG(st.st_mode)) {
            fd = ::openat(dirFd, leaf.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) ::lseek(fd, 0, SEEK_END);
          }
        } else {
          // Written under a new temporary name beside the output name and renamed over it
          // once checked: an old file (or a link) of that name stays until then, and neither
          // a link nor a second hard link of the old file is ever written through.
          fd = CreateTempBeside(dirFd, leaf, Output.Temp.TempLeaf);
          if (fd >= 0) {
            Output.Temp.Folder = folder;
            Output.Temp.Leaf = leaf;
          }
        }
        break;
      }
      if (fd < 0) {
        if (isDir || DirExists(OutputName)) DoError(OutputName, "", "0", ERR_FILE_IS_DIRECTORY);
        return false;
      }
      Output.File = std::make_unique<TOutputFileStream>(fd);
      Output.Stream = Output.File.get();
      return true;
    }
    case 1:
    case 3: {
      TUnBaseIndexedStream* target = FOutputMode == 1 ? FIndexed : FSecondIndexed;
      if (!target || !target->Stream) return false;
      // Notes the position before the first byte of the entry is written, which is where its data
      // begins in the shared stream.
      target->Items.push_back({StoredName, target->Stream->Position()});
      Output.Stream = target->Stream;
      return true;
    }
    case 2:
      if (!FModeStream) return false;
      Output.Stream = FModeStream;
      return true;
    case 4:
    case 7:
    case 9:
      return true;
    default:
      return false;
  }
}

// Wraps CreateOutput with the error report, which is made for writing modes alone. Uncount takes
// the entry back from the count as well.
bool TDecompressClass::OpenEntryOutput(TUnBaseOutput& Output, const std::string& OutputName,
                                       const std::string& StoredName, bool Uncount) {
  if (CreateOutput(Output, OutputName, StoredName)) return true;
  if (WritesFiles()) {
    DoError(OutputName.empty() ? StoredName : OutputName, "", "0", ERR_OPENING_FILE);
    if (Uncount) UncountEntry();
  }
  return false;
}

// True when the folder is there afterwards, new or old. The target folder itself is just looked
// for, not made.
bool TDecompressClass::CreateOutputFolder(const std::string& FolderName) {
  const std::string name = RemoveBackslash(FolderName);
  if (name.empty() || AppendBackslash(name) == AppendBackslash(FExtractDir)) return DirExists(FExtractDir);
  std::string leaf;
  const int dirFd = OpenParentBeneath(name, true, leaf);
  if (dirFd < 0) return false;
  bool ok = false;
  if (!leaf.empty() && leaf != "." && leaf != "..") {
    if (::mkdirat(dirFd, leaf.c_str(), 0777) == 0) {
      ok = true;
    } else if (errno == EEXIST) {
      // Looked at without following, so a link to a folder does not count as the folder.
      struct stat st {};
      ok = ::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
  }
  ::close(dirFd);
  return ok;
}

bool TDecompressClass::CreateOutputLink(const std::string& OutputName, const std::string& Target) {
  return MakeOutputLink(OutputName, Target) == loMade;
}

TDecompressClass::TLinkOutcome TDecompressClass::MakeOutputLink(const std::string& OutputName,
                                                                const std::string& Target) {
  // The link must stay inside the target folder whatever other links it passes: relative,
  // ".." only in front, and never above the target folder from the link's own folder.
  const std::string root = AppendBackslash(FExtractDir);
  bool safe = !Target.empty() && Target[0] != '/' && Target.find('\0') == std::string::npos &&
              OutputName.size() > root.size() && OutputName.compare(0, root.size(), root) == 0;
  if (safe) {
    // For "/out/a/b/link" three parts less the link's own name give depth 2. Target "../../x"
    // takes it to 0 and passes; one more ".." takes it to -1 and is refused.
    int depth = 0;
    for (const std::string& c : SplitPath(OutputName.substr(root.size())))
      if (!c.empty() && c != ".") ++depth;
    --depth;  // the link's own name
    bool descended = false;
    for (const std::string& c : SplitPath(Target)) {
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        // A ".." behind a name, as in "x/../y", is refused even when the count would allow it: if
        // x is a link, ".." leads somewhere the count does not know.
        if (descended || --depth < 0) {
          safe = false;
          break;
        }
      } else {
        descended = true;
      }
    }
  }
  if (!safe) {
    // loRefused means that the target was not acceptable and nothing was tried; loFailed means
    // that the system could not make the link.
    DoError(FFileName.empty() ? OutputName : FFileName, Target, "0", ERR_INVALID_FILE_NAME);
    return loRefused;
  }
  std::string leaf;
  const int dirFd = OpenParentBeneath(OutputName, true, leaf);
  if (dirFd < 0) {
    DoError(OutputName, "", "0", ERR_WRITING_FILE);
    return loFailed;
  }
  const bool ok = !leaf.empty() && leaf != "." && leaf != ".." &&
                  PlaceLink(dirFd, leaf, [&](const char* Name) { return ::symlinkat(Target.c_str(), dirFd, Name) == 0; });
  ::close(dirFd);
  if (!ok) DoError(OutputName, "", "0", ERR_WRITING_FILE);
  return ok ? loMade : loFailed;
}

TDecompressClass::TLinkOutcome TDecompressClass::MakeOutputHardLink(const std::string& OutputName,
                                                                    const std::string& TargetOutput) {
  // A link to itself has nothing to do; going on could replace the file it should point to.
  if (TargetOutput == OutputName) return loMade;
  std::string targetLeaf, leaf;
  const int targetDir = OpenParentBeneath(TargetOutput, false, targetLeaf);
  struct stat st {};
  // The target has to be a regular file that this run has written and given its name while
  // FTrackRunOutputs was on. A file that was in the folder before the run is refused, and so is
  // one reached through a link at the last step.
  const bool ours = targetDir >= 0 && !targetLeaf.empty() && targetLeaf != "." && targetLeaf != ".." &&
                    ::fstatat(targetDir, targetLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode) && FRunOutputs.count({st.st_dev, st.st_ino}) != 0;
  if (!ours) {
    if (targetDir >= 0) ::close(targetDir);
    DoError(FFileName.empty() ? OutputName : FFileName, TargetOutput, "0", ERR_INVALID_FILE_NAME);
    return loRefused;
  }
  const int dirFd = OpenParentBeneath(OutputName, true, leaf);
  const bool ok = dirFd >= 0 && !leaf.empty() && leaf != "." && leaf != ".." &&
                  PlaceLink(dirFd, leaf, [&](const char* Name) {
                    // With flag 0 linkat does not follow a symbolic link that stands at
                    // targetLeaf.
                    return ::linkat(targetDir, targetLeaf.c_str(), dirFd, Name, 0) == 0;
                  });
  if (dirFd >= 0) ::close(dirFd);
  ::close(targetDir);
  if (!ok) DoError(OutputName, "", "0", ERR_WRITING_FILE);
  return ok ? loMade : loFailed;
}

bool TDecompressClass::WriteAll(TStream* Stream, const uint8_t* Data, int32_t Count, int32_t& Written, int& Errno) {
  // Cleared first, so that a short write that sets no errno is reported as EIO and not with the
  // value of some earlier call.
  errno = 0;
  Written = 0;
  if (!Stream) {
    Errno = EBADF;
    return false;
  }
  Written = Stream->Write(Data, Count);
  if (Written < 0) Written = 0;
  Errno = Written < Count ? (errno ? errno : EIO) : 0;
  return Written == Count;
}

// Returns how many bytes the target took, with the added line-end bytes included. Errors are
// handled here: a full disk stops the run, another failure is reported and uncounts the entry.
int32_t TDecompressClass::WriteOutputBlock(TUnBaseOutput& Output, const void* Buffer, bool IsData, int32_t Count,
                                           int CrcKind) {
  if (Count <= 0 || !Buffer || FRunStopped) return 0;
  const auto* data = static_cast<const uint8_t*>(Buffer);
  // TestSink takes over completely, the checksum included; kind 0 tells it that the bytes are not
  // entry data.
  if (FOutputMode == 7 && TestSink) return TestSink(Buffer, Count, IsData ? CrcKind : 0, false);

  TStream* target = nullptr;
  switch (FOutputMode) {
    case 0: case 10: target = Output.Stream; break;
    case 1: target = FIndexed ? FIndexed->Stream : nullptr; break;
    case 2: target = FModeStream; break;
    case 3: target = FSecondIndexed ? FSecondIndexed->Stream : nullptr; break;
    default: break;
  }
  int32_t result = 0;
  int err = 0;
  bool full = true;
  switch (FOutputMode) {
    case 0: case 10: case 1: case 2: case 3: {
      if (!FAsciiTranslation) {
        full = WriteAll(target, data, Count, result, err);
        break;
      }
      // Lone line feeds become CR LF; pending bytes go out in runs.
      int32_t added = 0, start = 0;
      static const uint8_t crlf[2] = {'\r', '\n'};
      for (int32_t i = 0; i < Count && full; ++i) {
        // For the first byte of a block the one before it is in the last block, remembered in
        // FPendingCR. Without it a CR LF pair split between two blocks would gain a second CR.
        const bool loneLF = data[i] == '\n' && !(i > 0 ? data[i - 1] == '\r' : FPendingCR);
        if (!loneLF) continue;
        int32_t w = 0;
        // For "a", LF, "b": the run "a" goes out, then CR LF, then start is 2 and "b" follows
        // after the loop. The result is 3 + 1 = 4.
        if (i > start) full = WriteAll(target, data + start, i - start, w, err);
        if (full) full = WriteAll(target, crlf, 2, w, err);
        ++added;
        start = i + 1;
      }
      if (full && start < Count) {
        int32_t w = 0;
        full = WriteAll(target, data + start, Count - start, w, err);
      }
      FPendingCR = data[Count - 1] == '\r';
      result = full ? Count + added : 0;
      break;
    }
    case 4: {
      // Never past the caller's buffer.
      const int64_t room = FOutBuffer ? std::max<int64_t>(0, FOutBufferSize - FOutBufferPos) : 0;
      result = static_cast<int32_t>(std::min<int64_t>(room, Count));
      if (result > 0) std::memcpy(FOutBuffer + FOutBufferPos, data, static_cast<std::size_t>(result));
      FOutBufferPos += result;
      full = result == Count;
      err = full ? 0 : ENOBUFS;
      break;
    }
    case 7: case 9:
      result = Count;
      break;
    default:
      return 0;
  }
  if (!full) {
    // No later entry could be written either. FRunStopped makes DoBeginFile and CreateOutput
    // refuse what follows and has a pending file deleted. The exception, if raised, ends in
    // RunExtract.
    if (err == ENOSPC || err == EDQUOT) {
      FFilesDone = 0;
      FRunStopped = true;
      if (ReportForRaise(FArchiveFile, FOutFileName, "0", ERR_DISK_FULL)) throw EDiskFull();
      return 0;
    }
    UncountEntry();  // once per entry, however many blocks fail
    DoError(FOutFileName, "", FArchiveFile, ERR_WRITING_FILE);
  }
  // The CRC covers the decoded bytes, not the line ends added for the output.
  if (IsData) {
    // With translation, result counts added bytes that are not in data, so the sum takes the whole
    // block or, after a failure, none. Otherwise it covers the bytes written.
    const int32_t crcCount = FAsciiTranslation && (FOutputMode <= 3 || FOutputMode == 10) ? (full ? Count : 0)
                                                                                            : result;
    UpdateCrc(CrcKind, data, static_cast<std::size_t>(crcCount));
  }
  return result;
}

// Decrypts in place, so Buffer holds clear data afterwards. TestSink, in contrast, gets the block
// as it was read and is told whether to decrypt it.
int32_t TDecompressClass::WriteStoredBlock(TUnBaseOutput& Output, void* Buffer, int32_t Count, bool Decrypt,
                                           int CrcKind) {
  if (FOutputMode == 7 && TestSink) return TestSink(Buffer, Count, CrcKind, Decrypt);
  if (Decrypt && IsCipheredStoreType(FArcType)) AesCryptBlock(static_cast<uint8_t*>(Buffer), Count, false);
  return WriteOutputBlock(Output, Buffer, true, Count, CrcKind);
}

// Copies an entry stored without compression. Returns the bytes that were not read: 0 for a whole
// entry, more after a cancel, a stopped run or the early end of the archive.
int64_t TDecompressClass::UnstoreEntry(TStream& Stream, TUnBaseOutput& Output, int CrcKind) {
  // Kept apart, because FEntry.PackedSize counts down in the loop while DoProgress needs the full
  // size.
  const int64_t total = FEntry.PackedSize;
  int64_t remaining = total;
  const bool encrypted = EntryEncrypted() && FEntryEncryption != emUnsupported;
  const int crcKind = CrcKind == 16 || CrcKind == 32 ? CrcKind : 0;
  // One block buffer for the run: entries of a few bytes do not each allocate and clear one.
  if (!FStoreBuffer) FStoreBuffer.reset(new uint8_t[kStoreBlock]);
  uint8_t* const buffer = FStoreBuffer.get();
  while (remaining > 0 && !GetCancel() && !FRunStopped) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(remaining, kStoreBlock));
    const int32_t got = ReadDecryptBlock(Stream, buffer, want, encrypted && IsArjType(FArcType), 0);
    if (got <= 0) break;
    remaining -= got;
    FEntry.PackedSize = remaining;
    FBytesRemaining -= got;
    WriteStoredBlock(Output, buffer, got, encrypted && IsCipheredStoreType(FArcType), crcKind);
    // Gives the host a turn after each block, so a cancel made there is seen by the loop condition
    // before the next read.
    EngineHost().ProcessMessages();
    DoProgress(FRunTotal, total, total - remaining);
  }
  return remaining;
}

// Closes the file and passes it to FPendingOutput, still without its final name if it is a
// temporary one. DoEndFile decides about it.
bool TDecompressClass::CloseOutputStream(TUnBaseOutput& Output) {
  bool ok = true;
  if (Output.File) {
    const int fd = Output.File->Handle;
    // Taken out of the stream first, so that the descriptor is not closed twice. It is closed here
    // because close can still report a failed write.
    Output.File->Handle = -1;
    if (fd >= 0 && ::close(fd) != 0) {
      DoError(FOutFileName, "", "0", ERR_CLOSING_FILE);
      ok = false;
    }
    Output.File.reset();
  }
  Output.Stream = nullptr;
  if (Output.Temp.Pending()) {
    if (!ok) {
      Output.Temp.Discard();
    } else {
      // Handed on: DoEndFile gives it its name when the entry passes its check.
      SettlePendingOutput(true);
      FPendingOutput = Output.Temp;
      Output.Temp = TPendingOutput();
    }
  }
  return ok;
}

// Has to come after the last write and before DoEndFile: a later write would change the time
// again, and this call closes the stream. With no file open, the entry is taken for a folder and
// its stamp is put off.
void TDecompressClass::SetOutputFileTime(TUnBaseOutput& Output, const std::string& Name, uint32_t Attributes,
                                         uint32_t DosDate) {
  if (!WritesFiles() && !Output.File) {
    FHasEntryUnixTime = false;
    CloseOutputStream(Output);
    FOutFileName = FFileName;
    return;
  }
  timespec times[2]{};
  bool haveTime = false;
  const bool unixTime = FHasEntryUnixTime && FDateAttribute == daFileDate;
  // The exact time is good for one entry. Left set, it would be given to the next one that has
  // none of its own.
  FHasEntryUnixTime = false;
  int64_t t = FEntryUnixTime;
  if (unixTime || OutputUnixTime(GetFileDate(DosDate), t)) {
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(t);
    haveTime = true;
  }
  if (Output.File && Output.File->Handle >= 0) {
    const int fd = Output.File->Handle;
    if (haveTime) (void)::futimens(fd, times);
    const mode_t mask = FUmask;
    // With a umask of 022 this gives 0644.
    mode_t mode = static_cast<mode_t>(0666 & ~mask);
    if (FRestoreFileAttr && Attributes != 0x20) {
      const uint32_t unixMode = Attributes >> 16;
      // Permission bits only: set-uid, set-gid and sticky are never restored.
      if (EntryHostByte() == 3 && unixMode != 0)
        mode = static_cast<mode_t>(unixMode & 0777) & ~mask;
      else
        mode = static_cast<mode_t>(0666 & ~mask & ((Attributes & 0x01) ? ~0222u : ~0u));
    }
    // A file written under a temporary name was private (0600) until now.
    if ((FRestoreFileAttr && Attributes != 0x20) || Output.Temp.Pending()) (void)::fchmod(fd, mode);
    CloseOutputStream(Output);
    return;
  }
  CloseOutputStream(Output);
  // A folder entry: its date (and a Unix entry's permission bits) once the run has ended.
  if (Name.empty() || AppendBackslash(RemoveBackslash(Name)) == FExtractDir) return;  // never the target itself
  // Set now, the time would be lost as soon as a file is created in the folder, and a mode without
  // write permission could keep later entries out.
  TFolderStamp stamp;
  stamp.Name = RemoveBackslash(Name);
  stamp.Seconds = t;
  stamp.HasTime = haveTime;
  const uint32_t unixMode = Attributes >> 16;
  if (FRestoreFileAttr && EntryHostByte() == 3 && unixMode != 0) {
    stamp.Mode = static_cast<mode_t>(unixMode & 0777) & ~FUmask;
    stamp.HasMode = true;
  }
  if (stamp.HasTime || stamp.HasMode) FFolderStamps.push_back(std::move(stamp));
}

void TDecompressClass::SettleFolderStamps() {
  // Deepest last made first, so a parent's time is set after its children's; never through a link.
  for (auto it = FFolderStamps.rbegin(); it != FFolderStamps.rend(); ++it) {
    std::string leaf;
    // Create is false: a folder that has gone meanwhile is passed over, not made again for its
    // stamp.
    const int dirFd = OpenParentBeneath(it->Name, false, leaf);
    if (dirFd < 0) continue;
    if (!leaf.empty() && leaf != "." && leaf != "..") {
      const int fd = ::openat(dirFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        if (it->HasTime) {
          timespec times[2]{};
          times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(it->Seconds);
          (void)::futimens(fd, times);
        }
        if (it->HasMode) (void)::fchmod(fd, it->Mode);
        ::close(fd);
      }
    }
    ::close(dirFd);
  }
  FFolderStamps.clear();
}

// Remembers conversions, since many entries share a date. A date that cannot be converted gives
// false, leaves Seconds alone and is not remembered.
bool TDecompressClass::OutputUnixTime(uint32_t DosDate, int64_t& Seconds) {
  const auto known = FOutputTimes.find(DosDate);
  if (known != FOutputTimes.end()) {
    Seconds = known->second;
    return true;
  }
  try {
    Seconds = DateTimeToUnixTime(DosDateToDateTimeV(DosDate));
  } catch (...) {
    return false;
  }
  // Emptied at 4096 dates, so that an archive with very many of them cannot make the table grow
  // without end.
  if (FOutputTimes.size() >= 4096) FOutputTimes.clear();
  FOutputTimes.emplace(DosDate, Seconds);
  return true;
}

// Ends an entry whose stream is closed already: compares the checksum, lets the file take its name
// or deletes it, then tells the host. After a cancel the file is deleted and OnEnd is not raised.
bool TDecompressClass::DoEndFile(int CrcKind, uint32_t ExpectedCrc) {
  if (GetCancel()) {
    SettlePendingOutput(false);
    return false;
  }
  bool pass;
  if (CrcKind == 16) {
    const uint32_t reg = Crc16Val & 0xFFFF;
    // The register fits as it is or with its bits inverted, so the caller need not do the final
    // inversion: 0x1234 passes for 0x1234 and for 0xEDCB.
    pass = reg == (ExpectedCrc & 0xFFFF) || ((~reg) & 0xFFFF) == (ExpectedCrc & 0xFFFF);
  } else {
    pass = Crc32Val == ExpectedCrc || ~Crc32Val == ExpectedCrc;
  }
  const std::string& name = WritesFiles() ? FOutFileName : FFileName;
  // The file takes its name only now, when its data passed.
  bool committed = true;
  pass = SettleEntryOutput(pass, name, committed);
  {
    // Raised after the file has its name, so the handler finds it in place.
    const auto resume = PausedTimer();
    if (OnEnd) OnEnd(this, name, pass);
  }
  // Left out when the commit failed: the data was right, and SettleEntryOutput has reported the
  // write error.
  if (!pass && committed) DoError(name, "", "0", ERR_CRC_CHECK);
  return pass;
}

// Counts a skipped entry as fully read, so that the totals still come out right at the end of the
// run.
void TDecompressClass::SkipEntryProgress(int64_t PackedSize) {
  FBytesRemaining -= PackedSize;
  DoProgress(FRunTotal, PackedSize, PackedSize);
}
