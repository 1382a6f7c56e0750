/*
 * Reads a zip archive's directory into memory and rewrites the archive to change its comment or
 * rename entries. Setting the archive name resolves links and runs ReadDirectory, which finds the
 * end record, walks the central records across the parts of a set and fills FDir. A rewrite goes
 * to a temporary file beside the archive, and FinishOutput then puts that file in place or removes
 * it. Failures are thrown as EZipKeeper and turned into negative codes, FErrCode and FMessage by
 * HandleException. The reading helpers share FIn, FPartNumber and FLastPart, so these must be set
 * before ReadSpan runs.
 */
#include "engine/formats/zip/ZipKeeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/base/Register.h"
#include "engine/base/ScopeExit.h"
#include "engine/io/DiskManager.h"
#include "platform/codepage.h"
#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace {

struct TKeeperText {
  int Id;
  const char* Text;
};

// Texts with a conversion are printf formats, and snprintf does not check what it is handed:
// ZK_NTH_DISK needs an int, ZK_NOT_A_DRIVE a C string. Changing a conversion here means changing
// the constructor call that supplies its value.
constexpr TKeeperText kTexts[] = {
    {ZK_NO_ZIP_FILE, "Error - no zip file specified!"},
    {ZK_NO_MEMORY, "Requested memory not available"},
    {ZK_COPYING, "Copying: "},
    {ZK_SFX_HEADER, "Error while copying the SFX header"},
    {ZK_RENAME_SPANNED, "Rename is not implemented for a spanned zip file"},
    {ZK_PROCESSING, "Processing: "},
    {ZK_RENAMED_TO, " renamed to: "},
    {ZK_SEEK_READING, "Seek error reading Zip archive!"},
    {ZK_LIST_ERROR, "Unknown error in List() function\n"},
    {ZK_STRUCTURE_WARNING, "Warning - Error in zip structure!"},
    {ZK_GARBAGE_WARNING, "Warning - Garbage at the end of the zipfile!"},
    {ZK_INPUT_MISSING, "Input file does not exist"},
    {ZK_OPEN_FAILED, "Zip file could not be opened"},
    {ZK_NOT_A_DRIVE, "Not a valid drive: %s"},
    {ZK_DRIVE_UNDEFINED, "Drive %s is NOT defined"},
    {ZK_LABEL_NOT_SET, "Volume label could not be set"},
    {ZK_NO_MSGBOX, "Not enough memory to display MsgBox"},
    {ZK_CANCELED, "User canceled operation"},
    {ZK_SEEK_INPUT, "Seek error in input file"},
    {ZK_CREATE_OUTPUT, "Creation of output file failed"},
    {ZK_WRITE_OUTPUT, "Write error in output file"},
    {ZK_READ_END, "Error while reading the End Of Central Directory"},
    {ZK_READ_LOCAL, "Error while reading a local header"},
    {ZK_READ_CENTRAL, "Error while reading a central header"},
    {ZK_LOCAL_SIG, "A local header signature is wrong"},
    {ZK_CENTRAL_SIG, "A central header signature is wrong"},
    {ZK_LOCAL_NAME, "Error while reading a local file name"},
    {ZK_CENTRAL_NAME, "Error while reading a central file name"},
    {ZK_LOCAL_EXTRA, "Error while reading a local extra field"},
    {ZK_CENTRAL_EXTRA, "Error while reading a central extra field"},
    {ZK_DESCRIPTOR, "Error while reading/writing a data descriptor area"},
    {ZK_DATA, "Error while reading zipped data"},
    {ZK_FILE_COMMENT, "Error while reading a file comment"},
    {ZK_ARCHIVE_COMMENT, "Error while reading the archive comment"},
    {ZK_UNKNOWN, "UnKnown error in function ReadSpan(), WriteSpan(), Rename() or CopyZippedFiles()\n"},
    {ZK_UNATTENDED, "Unattended disk spanning not implemented"},
    {ZK_NOT_IN_LIST, "A local header not found in internal structure"},
    {ZK_NO_TEMP, "Temporary file could not be created"},
    {ZK_WRITE_LOCAL, "Error while writing a local header"},
    {ZK_WRITE_CENTRAL, "Error while writing a central header"},
    {ZK_WRITE_END, "Error while writing the End Of Central Directory"},
    {ZK_EXT_LOCAL_SIG, "Error while reading a Extended Local signature"},
    {ZK_NO_SPACE, "This disk has not enough free space available"},
    {ZK_INSERT_LAST, "Please insert last disk"},
    {ZK_INSERT_OF, "Please insert disk volume %.1d of %.1d"},
    {ZK_IN_DRIVE, "\nin drive: %s"},
    {ZK_NOT_ZIP, "This archive is not a valid Zip archive"},
    {ZK_FIRST_DISK, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
    {ZK_NTH_DISK, "This is the %dth disk in a backup set,\nplease insert the last disk of this set"},
    {ZK_FILE_EXISTS, "There is already a file %s\nDo you want to overwrite this file"},
    {ZK_PREVIOUS_DISK, "ATTENTION: This is previous disk no %d!!!\nAre you sure you want to overwrite the contents"},
    {ZK_FIRST_FILE, "This is the first file in a backup set,\nplease choose the last file of this set"},
    {ZK_INSERT, "Please insert disk volume %.1d"},
    {ZK_CENTRAL_DIRECTORY, "Central directory"},
};

// Linear search, null when the table has no such Id; callers take null as the sign to look
// elsewhere.
const char* OwnText(int Id) {
  for (const TKeeperText& t : kTexts)
    if (t.Id == Id) return t.Text;
  return nullptr;
}

// The text of Id with one value put in (the texts are this file's own formats).
template <class T>
std::string FormatText(int Id, T Value) {
  const char* f = OwnText(Id);
  if (!f) return ZipKeeperMessage(Id);
  // The first call only measures, the second writes. The buffer has one byte more for the
  // terminator that snprintf adds, and the last resize drops it again. With ZK_NTH_DISK and 4 the
  // text begins "This is the 4th disk".
  const int n = std::snprintf(nullptr, 0, f, Value);
  if (n < 0) return f;
  std::string r(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(r.data(), r.size(), f, Value);
  r.resize(static_cast<std::size_t>(n));
  return r;
}

// Tells UTF-8 from OEM text by the structure of its bytes: a lead byte must be followed by the
// right number of continuation bytes. Empty text and plain ASCII pass. C3 A9 passes, a lone E9
// fails because nothing follows it.
bool IsValidUtf8Text(const std::string& S) {
  std::size_t i = 0;
  while (i < S.size()) {
    const auto c = static_cast<unsigned char>(S[i]);
    // n is the number of continuation bytes the lead byte promises; 9 marks a byte that cannot
    // lead, such as 80 to BF.
    std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // Lead bytes C0 and C1 would encode ASCII in two bytes and are refused. The length test
    // catches a sequence cut off by the end of the text: with n = 2 at the last byte, i + 2 is
    // past the size.
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= S.size() + (n == 0 ? 1 : 0)) {
      if (n != 0) return false;
    }
    for (std::size_t k = 1; k <= n; ++k)
      if (i + k >= S.size() || (static_cast<unsigned char>(S[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// The file's test for "a file, not a folder": a folder's stored name ends in a slash. An empty
// name counts as having no file part.
bool HasFileNamePart(const std::string& Name) { return !Name.empty() && Name.back() != '/'; }

std::string Slashes(std::string S) {
  std::replace(S.begin(), S.end(), '\\', '/');
  return S;
}

// The stored form of a name given as text: UTF-8 here, with bit 11 when it is not plain
// ASCII.
bool IsPlainAscii(const std::string& S) {
  return std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ---- messages --------------------------------------------------------------------------

std::string ZipKeeperMessage(int Id) {
  // The order matters: this file's own wording wins over an engine message with the same Id. An
  // unknown Id still gives a text that shows its number, so a message box is not left blank.
  if (const char* t = OwnText(Id)) return t;
  if (HasEngineMessage(Id)) return LoadEngineMessage(Id);
  if (Id == 10804) return "SFX not supported";
  if (Id == 11048) return "Span not supported";
  return "ZipMsgXX.res is probably not linked to the executable\nMissing String ID is: " + std::to_string(Id);
}

// The type of the second argument selects the constructor: a bool sets whether a dialog may be
// shown, an int is put into the text as a number. ReadEndRecord relies on this when it passes a
// part number.
EZipKeeper::EZipKeeper(int Id, bool Display) : std::runtime_error(ZipKeeperMessage(Id)), FId(Id), FDisplay(Display) {}
EZipKeeper::EZipKeeper(int Id, int Value) : std::runtime_error(FormatText(Id, Value)), FId(Id) {}
// A text with %s takes the value in its place; other texts get it appended at the end.
EZipKeeper::EZipKeeper(int Id, const std::string& Text)
    : std::runtime_error(OwnText(Id) && std::strstr(OwnText(Id), "%s") ? FormatText(Id, Text.c_str())
                                                                     : ZipKeeperMessage(Id) + Text),
      FId(Id) {}

TMZipDataRec& TMZipDataList::Items(std::size_t Index) {
  if (Index >= FItems.size()) {
    char text[96];
    // The upper bound is printed as a signed number so that an empty list shows -1 instead of a
    // wrapped huge value.
    std::snprintf(text, sizeof text, "Index (%zu) outside range 1..%zd", Index,
                  static_cast<std::ptrdiff_t>(FItems.size()) - 1);
    throw std::out_of_range(text);
  }
  return FItems[Index];
}

// Returns the first entry whose name compares equal. A missing name throws instead of giving a
// special index, so a caller can use the result without a check.
std::size_t TMZipDataList::IndexOf(const std::string& Name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (CompareNames(FItems[i].FileName, Name) == 0) return i;
  throw EZipKeeper(ZK_NOT_IN_LIST, true);
}

// ---- the component ---------------------------------------------------------------------

TZipKeeper::TZipKeeper() = default;
TZipKeeper::~TZipKeeper() = default;

// FZipFileName keeps the name as given, for messages; FArchivePath is the file that is really
// opened and replaced.
void TZipKeeper::SetZipFileName(const std::string& Value) {
  FZipFileName = Value;
  // An archive reached through a symbolic link: every operation reads and replaces the file
  // the link points to, and the link stays a link.
  FArchivePath = Value.empty() ? Value : qp::platform::ReplacementTarget(Value);
  // Also runs when the path does not exist: the old listing is then cleared and OnDirUpdate still
  // fires.
  ReadDirectory();
}

void TZipKeeper::SetTempDir(const std::string& Value) { FTempDir = Value.empty() ? Value : AppendBackslash(Value); }

// Normalises a list separated by commas, semicolons or colons into lower-case suffixes, each with
// a leading dot and a trailing colon. "ZIP;.Rar,7z" becomes ".zip:.rar:.7z:". The assEXT flag is
// set together with the list and cleared when the value is empty.
void TZipKeeper::SetExtAddStoreSuffixes(const std::string& Value) {
  if (Value.empty()) {
    FAddStoreSuffixes.Exclude(assEXT);
    FExtAddStoreSuffixes.clear();
    return;
  }
  std::string text, item;
  auto flush = [&] {
    // Two separators in a row leave an empty item, which is skipped instead of becoming a bare
    // dot.
    if (item.empty()) return;
    text += (item[0] == '.' ? "" : ".") + item + ":";
    item.clear();
  };
  for (char c : Value) {
    if (c == ',' || c == ';' || c == ':')
      flush();
    else
      item += c;
  }
  // The last item has no separator behind it and would be lost without this call.
  flush();
  FExtAddStoreSuffixes = LowerCaseStr(text);
  FAddStoreSuffixes.Include(assEXT);
}

// Records the message and its Id before asking the host, so a handler that looks at FErrCode or
// FMessage sees this one. The event gets code 0 here, while ShowExceptionError passes the real Id.
void TZipKeeper::ShowZipMessage(int Id, const std::string& Extra) {
  FMessage = ZipKeeperMessage(Id) + Extra;
  FErrCode = Id;
  if (!FUnattended) {
    TEngineQuestion q;
    q.Text = FMessage;
    q.Icon = emiInformation;
    q.Buttons = embOK;
    EngineHost().AskQuestion(q);
  }
  if (OnMessage) OnMessage(this, 0, FMessage);
}

void TZipKeeper::ShowExceptionError(const EZipKeeper& E) {
  // The exception's display flag and FUnattended suppress the dialog only; the code, the message
  // and the event follow in either case.
  if (E.Display() && !FUnattended) {
    TEngineQuestion q;
    q.Text = E.what();
    q.Icon = emiError;
    q.Buttons = embOK;
    EngineHost().AskQuestion(q);
  }
  FErrCode = E.Id();
  FMessage = E.what();
  if (OnMessage) OnMessage(this, E.Id(), FMessage);
}

void TZipKeeper::TraceMessage(const std::string& Text) {
  if (FTrace && OnMessage) OnMessage(this, 0, Text);
}

// Calls nest: the host hears of the first StartBusy and the last StopBusy, so an inner operation
// does not end the busy state of the one around it.
void TZipKeeper::StartBusy() {
  if (FBusyLevel++ == 0) EngineHost().SetBusy(true);
}

void TZipKeeper::StopBusy() {
  // The test for a level above zero keeps a surplus call from driving the counter negative, after
  // which the next StartBusy would not reach the host.
  if (FBusyLevel > 0 && --FBusyLevel == 0) EngineHost().SetBusy(false);
}

// Rethrows the captured exception to sort it by type: -7 for EZipKeeper, -8 for lack of memory, -9
// for other standard exceptions. The base class std::exception must stay last, since it would
// catch the other two. A type not derived from it passes through to the caller.
int TZipKeeper::HandleException(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const EZipKeeper& e) {
    ShowExceptionError(e);
    return -7;
  } catch (const std::bad_alloc&) {
    ShowZipMessage(ZK_NO_MEMORY);
    return -8;
  } catch (const std::exception& e) {
    ShowZipMessage(ZK_UNKNOWN, e.what());
    return -9;
  }
}

// ---- conversion ------------------------------------------------------------------------

bool TZipKeeper::ConversionApplies() const {
  // Depends on FHostByte and FVersionByte, which ReadDirectoryBody sets from the record it is
  // reading, so the answer belongs to the latest record. Host 0 counts under cpAuto, host 6 under
  // any code page, and host 11 only with version byte 50.
  return FCodePage == cpOEM || (FCodePage == cpAuto && FHostByte == 0) || FHostByte == 6 ||
         (FHostByte == 11 && FVersionByte == 50);
}

std::string TZipKeeper::ConvertComment(const std::string& Text, bool ToOem) const {
  if (!ConversionApplies()) return Text;
  std::string out;
  // Text is converted to OEM only if converting it back gives the same text; otherwise it is
  // returned unchanged, so no character is lost on the way.
  if (ToOem) return qp::platform::SurvivesOemRoundTrip(Text) && qp::platform::Utf8ToOem(Text, out) ? out : Text;
  // Text that is already valid UTF-8 must not be converted a second time, which would garble its
  // accented letters.
  if (IsValidUtf8Text(Text)) return Text;
  return qp::platform::OemToUtf8(Text, out) ? out : Text;
}

std::string TZipKeeper::GetZipComment() {
  // Comments written here are UTF-8; others are OEM text whenever they are not UTF-8.
  if (IsValidUtf8Text(FComment)) return FComment;
  std::string out;
  return qp::platform::OemToUtf8(FComment, out) ? out : FComment;
}

// ---- the end record and the directory ---------------------------------------------------

void TZipKeeper::OpenInput(const std::string& Name, int Id) {
  if (!FIn.OpenRead(Name)) throw EZipKeeper(Id, true);
}

void TZipKeeper::CloseInput() { FIn.Close(); }

// Finds the part number from the volume label first, then from the file name; 0 means that none
// was found. "PKBACK# 003" gives 3. With spCompatName the extension ".z03" gives 3, else the last
// three characters of the stem count, as in "backup003.zip".
int TZipKeeper::PartNumberOfName() const {
  const std::string& label = FVolumeLabel;
  auto number = [](const std::string& S) {
    // One character that is not a digit makes the whole result 0, so ".zip", whose tested
    // characters are "ip", is not mistaken for a numbered part.
    if (S.empty() || !std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return std::atoi(S.c_str());
  };
  if (label.rfind("PKBACK# ", 0) == 0 && label.size() >= 11) return number(label.substr(8, 3));
  const std::string ext = GetFileExt(FInName);
  if (FSpanOptions.Contains(spCompatName)) return ext.size() >= 3 ? number(ext.substr(2, 2)) : 0;
  const std::string stem = GetFileName(FInName).substr(0, GetFileName(FInName).size() - ext.size());
  return stem.size() >= 3 ? number(stem.substr(stem.size() - 3)) : 0;
}

// Tries three places in turn: the last 22 bytes, the first 22 bytes, then a search backwards for a
// record with a comment. On success EndRecord, FEndRecordOffset and FComment are set and FIn stays
// open for the caller. With RaiseOnError false the result is false instead of an exception.
bool TZipKeeper::ReadEndRecord(EndOfCentralDir& EndRecord, bool RaiseOnError) {
  FComment.clear();
  FEndRecordOffset = -1;
  if (!FIn.OpenRead(FInName)) {
    if (RaiseOnError) throw EZipKeeper(ZK_INPUT_MISSING, true);
    ShowZipMessage(ZK_OPEN_FAILED);
    return false;
  }
  // Serves the choice of error at the end; it does not affect where the record is looked for.
  const int part = PartNumberOfName();
  const int64_t size = FIn.Size();
  FFileSize = size;
  bool firstPart = false;
  uint8_t head[8];
  // A span marker directly followed by a local header is how the first part of a set begins.
  // FSpanned set here is also what makes RenameBody refuse the archive.
  if (FIn.ReadAt(0, head, 8) && GetU32(head) == SigSpanMarker && GetU32(head + 4) == SigLocal) {
    firstPart = true;
    FSpanned = true;
  }

  uint8_t rec[EndOfCentralDir::Size];
  // The common case of an archive without a comment: the record is the last 22 bytes. FComment
  // stays empty, as cleared above.
  if (size >= 22 && FIn.ReadAt(size - 22, rec, 22) && GetU32(rec) == SigEnd) {
    EndRecord.Load(rec);
    FEndRecordOffset = size - 22;
    return true;
  }
  // The last part of a set may hold the end record alone, with its comment: the directory
  // search never takes a record at a file's first byte, so it is taken here, and only as a
  // later part whose record counts no headers of its own.
  if (size >= 22 && FIn.ReadAt(0, rec, 22) && GetU32(rec) == SigEnd) {
    EndOfCentralDir alone;
    alone.Load(rec);
    if (alone.ThisDisk > 0 && alone.CentralDirDisk < alone.ThisDisk && alone.EntriesThisDisk == 0 &&
        22 + int64_t{alone.CommentLength} == size) {
      EndRecord = alone;
      FEndRecordOffset = 0;
      if (alone.CommentLength > 0) {
        std::string c(alone.CommentLength, '\0');
        // The comment is cut at its first zero byte for display. Without a zero, find gives npos
        // and substr keeps the whole text.
        if (FIn.ReadAt(22, c.data(), static_cast<int32_t>(c.size()))) FComment = c.substr(0, c.find('\0'));
      }
      return true;
    }
  }

  // The end record with its comment somewhere in the last 64 KiB.
  TZipDirInfo info;
  FindCentralDirectory(FIn, size, 0, info);
  if (info.HeaderState.Contains(htEnding) && info.EndSignature == SigEnd && info.EndRecordPos >= 0) {
    EndRecord = info.End;
    FEndRecordOffset = info.EndRecordPos;
    const int64_t commentEnd = info.EndRecordPos + 22 + EndRecord.CommentLength;
    // Compares where the record says the file ends with where it does end. Surplus bytes and a
    // comment cut short both land here; the latter gives a negative surplus and cannot pass as
    // padding.
    if (commentEnd != size) {
      bool padding = false;
      const int64_t surplus = size - commentEnd;
      // Fewer than 512 zero bytes that fill the file up to a multiple of 512 are block padding and
      // give no warning. A record at 970 without a comment ends at 992, so in a 1024-byte file the
      // 32 bytes left are tested for zeros.
      if (size % 512 == 0 && surplus > 0 && surplus < 512) {
        std::vector<uint8_t> tail(static_cast<std::size_t>(surplus));
        padding = FIn.ReadAt(commentEnd, tail.data(), static_cast<int32_t>(surplus)) &&
                  std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; });
      }
      // The surplus is not counted as part of the archive from here on.
      FFileSize = std::min(size, commentEnd);
      if (!padding) ShowZipMessage(ZK_GARBAGE_WARNING);
    }
    if (EndRecord.CommentLength > 0) {
      std::string c(EndRecord.CommentLength, '\0');
      // The record may promise more comment than the file holds, so the read is limited to the
      // bytes present.
      const int64_t avail = std::min<int64_t>(EndRecord.CommentLength, size - (info.EndRecordPos + 22));
      if (avail > 0 && FIn.ReadAt(info.EndRecordPos + 22, c.data(), static_cast<int32_t>(avail))) {
        c.resize(static_cast<std::size_t>(avail));
        FComment = c.substr(0, c.find('\0'));
      }
    }
    return true;
  }
  if (!RaiseOnError) return false;
  // No end record was found, and the error says which disk to ask for. A later part with number 4
  // reports that number; without a number the file is not a zip. A first part numbered 1 asks for
  // the last disk, otherwise for the last file of the set.
  if (!firstPart && part != 0) throw EZipKeeper(ZK_NTH_DISK, part);
  if (!firstPart) throw EZipKeeper(ZK_NOT_ZIP, true);
  if (part == 1) throw EZipKeeper(ZK_FIRST_DISK, true);
  throw EZipKeeper(ZK_FIRST_FILE, true);
}

// The rewrite stores 32-bit offsets and a plain end record, so an archive that needs Zip64 fields
// is refused before anything is written. The size test comes first, so a large archive with
// enciphered records is reported as unsupported and not as damaged.
void TZipKeeper::RefuseZip64(const TZipDirInfo& Info, const std::vector<TZipCentralEntry>& Entries) {
  bool large = Info.HeaderState.Contains(htLocator) || IsLargeEndSignature(Info.EndSignature);
  for (const TZipCentralEntry& e : Entries)
    large = large || e.Header.CompressedSize == 0xFFFFFFFFu || e.Header.UncompressedSize == 0xFFFFFFFFu ||
            e.Header.LocalHeaderOffset == 0xFFFFFFFFu;
  if (large) throw EZipKeeper(ERR_UNSUPPORTED_OPERATION, true);
  for (const TZipCentralEntry& e : Entries)
    if (e.Enciphered) throw EZipKeeper(ZK_CENTRAL_SIG, true);
}

std::vector<TZipCentralEntry> TZipKeeper::ReadWholeDirectory(const EndOfCentralDir& End, TZipDirInfo& Info) {
  if (FindCentralDirectory(FIn, FIn.Size(), 0, Info) <= 0 || !Info.HeaderState.Contains(htCentral))
    throw EZipKeeper(ZK_CENTRAL_SIG, true);
  std::vector<TZipCentralEntry> entries;
  ReadCentralEntries(FIn, Info, atZip, entries);
  // A Zip64 archive is refused as such, also where the plain record's count is $FFFF.
  RefuseZip64(Info, entries);
  // The rename writes a new directory from this list alone. If fewer records were read than the
  // end record counts, the others would vanish from the archive, so a difference stops the
  // operation.
  if (entries.size() != End.EntriesTotal) throw EZipKeeper(ZK_READ_CENTRAL, true);
  return entries;
}

// Called before each read so that results of the previous archive do not show through, FErrCode
// included.
void TZipKeeper::ClearDirectory() {
  FDir.clear();
  FFileSize = 0;
  FCentralDirOffset = 0;
  FFirstLocalOffset = 0;
  FComment.clear();
  FSpanned = false;
  FDirOnlyCount = 0;
  FErrCode = 0;
}

void TZipKeeper::ReadDirectory() {
  ClearDirectory();
  // A missing archive is no error: it may be about to be created. The listeners are told of the
  // empty directory.
  if (!PathExists(FArchivePath)) {
    if (OnDirUpdate) OnDirUpdate(this);
    return;
  }
  StartBusy();
  FReadBusy = true;
  try {
    ReadDirectoryBody();
  } catch (...) {
    // Errors end here and are left in FErrCode and FMessage; the caller gets no exception. Entries
    // read before the error stay in FDir.
    HandleException(std::current_exception());
  }
  FReadBusy = false;
  StopBusy();
  CloseInput();
  if (OnDirUpdate) OnDirUpdate(this);
}

void TZipKeeper::ReadDirectoryBody() {
  FInName = FArchivePath;
  FDrive = DiskDevices().DriveOf(ExpandName(FArchivePath));
  FFixed = IsFixedDrive(FDrive);
  CheckDrive();
  EndOfCentralDir end;
  ReadEndRecord(end, true);
  // FLastPart must be set before the first ReadSpan, which uses it to decide whether a short read
  // may go on in another part.
  FLastDisk = end.ThisDisk;
  FLastPart = end.ThisDisk;
  if (FLastDisk != 0) FSpanned = true;
  int64_t dirPos;
  uint64_t entries = end.EntriesTotal, storedPos = end.CentralDirOffset;
  if (end.CentralDirDisk == end.ThisDisk) {
    // The position is worked out back from the end record, not taken from the stored offset, so it
    // holds even if something was put in front of the archive. An end record at 5000 and a
    // directory of 300 bytes give 4700.
    dirPos = FEndRecordOffset - static_cast<int64_t>(end.CentralDirSize);
    // Zip64 end records in front of the end record (zip writes them for a stream it reads,
    // or when asked): the directory ends where they begin, and they count its entries. The
    // Zip64 record ends at the locator; one with extensible data is longer than its fixed
    // part and is found where the locator says.
    const int64_t locatorAt = FEndRecordOffset - static_cast<int64_t>(Zip64EndLocator::Size);
    // One buffer serves the locator and the Zip64 record in turn, hence the larger of the two
    // sizes.
    uint8_t raw[Zip64EndOfCentralDir::Size > Zip64EndLocator::Size ? Zip64EndOfCentralDir::Size
                                                                    : Zip64EndLocator::Size];
    if (locatorAt >= 0 && FIn.ReadAt(locatorAt, raw, Zip64EndLocator::Size) && GetU32(raw) == SigZip64Locator) {
      Zip64EndLocator locator;
      locator.Load(raw);
      const int64_t fixedAt = locatorAt - static_cast<int64_t>(Zip64EndOfCentralDir::Size);
      // Tries the place directly in front of the locator first, then the offset the locator gives.
      // A negative fixedAt becomes a huge unsigned number and fails the first test below.
      for (const uint64_t at : {static_cast<uint64_t>(fixedAt), locator.Zip64EndOffset}) {
        // The record must lie wholly in front of the locator; a candidate that starts later or
        // leaves too little room is passed over without being read.
        if (at > static_cast<uint64_t>(locatorAt) || locatorAt - static_cast<int64_t>(at) <
                                                         static_cast<int64_t>(Zip64EndOfCentralDir::Size) ||
            !FIn.ReadAt(static_cast<int64_t>(at), raw, Zip64EndOfCentralDir::Size))
          continue;
        Zip64EndOfCentralDir end64;
        end64.Load(raw);
        // A directory larger than the space in front of the record would give a negative position.
        if (end64.Signature != SigZip64End || end64.CentralDirSize > at) continue;
        dirPos = static_cast<int64_t>(at - end64.CentralDirSize);
        entries = end64.EntriesTotal;
        storedPos = end64.CentralDirOffset;
        break;
      }
    }
  } else {
    // The directory begins on an earlier part, where the stored offset counts from the start of
    // that part. FFileSize follows the part now open.
    OpenDisk(end.CentralDirDisk);
    FFileSize = FIn.Size();
    dirPos = end.CentralDirOffset;
  }
  // A starting value for an archive without entries: a bare 22-byte end record has its start at 0.
  // The smallest local header offset replaces it after the loop.
  FFirstLocalOffset = FFileSize == 22 ? 0 : FFileSize;
  FCentralDirOffset = dirPos;
  // A difference is reported, but reading goes on from the computed position. A stub of 1000 bytes
  // that the offsets leave out gives 4700 computed against 3700 stored.
  if (dirPos != static_cast<int64_t>(storedPos)) ShowZipMessage(ZK_STRUCTURE_WARNING);
  if (dirPos < 0 || FIn.Seek(dirPos, soFromBeginning) != dirPos) throw EZipKeeper(ZK_SEEK_READING, true);

  int64_t smallest = -1;
  for (uint64_t i = 0; i < entries; ++i) {
    uint8_t rec[CentralFileHeader::Size];
    // ReadSpan and not a plain read, since a record of a set can begin on one part and end on the
    // next.
    ReadSpan(rec, sizeof rec, ZK_READ_CENTRAL);
    ZipDirEntry e;
    e.Header.Load(rec);
    if (e.Header.Signature != SigCentral) throw EZipKeeper(ZK_CENTRAL_SIG, true);
    std::string stored(e.Header.NameLength, '\0');
    ReadSpan(stored.data(), static_cast<int32_t>(stored.size()), ZK_CENTRAL_NAME);
    // Must be set before the comment is converted below, because ConversionApplies reads both
    // bytes.
    FVersionByte = static_cast<uint8_t>(e.Header.VersionMadeBy & 0xFF);
    FHostByte = static_cast<uint8_t>(e.Header.VersionMadeBy >> 8);
    e.ExtraData.resize(e.Header.ExtraLength);
    ReadSpan(e.ExtraData.data(), static_cast<int32_t>(e.ExtraData.size()), ZK_SEEK_READING);
    std::string comment(e.Header.CommentLength, '\0');
    ReadSpan(comment.data(), static_cast<int32_t>(comment.size()), ZK_FILE_COMMENT);
    // Copies go to the extra field parser, so e.Header keeps the values as the record stores them.
    uint32_t u = e.Header.UncompressedSize, c = e.Header.CompressedSize, o = e.Header.LocalHeaderOffset;
    TZipExtraState extra;
    ParseExtraField(e.ExtraData.data(), e.ExtraData.size(), 1, {&u, &c, &o}, stored, extra);
    const uint16_t vmb = e.Header.VersionMadeBy;
    e.FileName = ZipEntryName(atZip, &vmb, e.Header.Flags, stored, extra);
    e.FileComment = IsValidUtf8Text(comment) ? comment : ConvertComment(comment, false);
    e.Encrypted = (e.Header.Flags & 1) != 0;
    const int64_t offset = e.Header.LocalHeaderOffset;
    if (smallest < 0 || offset < smallest) smallest = offset;
    // Folder entries are counted instead of listed unless FUseDirOnlyEntries is set; FDir.size()
    // can therefore be less than the number of records. OnNewName gets the position counted from
    // 1, as the entry is already in the list.
    if (FUseDirOnlyEntries || HasFileNamePart(e.FileName)) {
      FDir.push_back(std::move(e));
      if (OnNewName) OnNewName(this, static_cast<int>(FDir.size()), FDir.back());
    } else {
      ++FDirOnlyCount;
    }
  }
  if (smallest >= 0) FFirstLocalOffset = smallest;
}

// ---- comment ---------------------------------------------------------------------------

void TZipKeeper::SetZipComment(const std::string& Comment) {
  // Stored as given: UTF-8 text, which every reader on this host shows as it is.
  FComment = Comment;
  // FComment was set before this check and is cleared again on each failing path, so it does not
  // show a comment the archive does not have.
  if (FZipFileName.empty()) {
    ShowExceptionError(EZipKeeper(ZK_NO_ZIP_FILE, true));
    FComment.clear();
    return;
  }
  // The archive up to its end record, the new end record and the comment go to a new file
  // beside it, which replaces the archive only when complete: a full disk, an I/O error or a
  // crash half way leaves the archive as it was.
  TKeeperFile in;
  // A file we may not write keeps its comment, although its folder would let us replace it.
  if (::access(FArchivePath.c_str(), W_OK) != 0 || !in.OpenRead(FArchivePath)) {
    ShowZipMessage(ZK_OPEN_FAILED, ": " + FZipFileName);
    FComment.clear();
    return;
  }
  std::string temp;
  TKeeperFile out;
  int result = 0;
  try {
    // The length field of the end record has 16 bits; a longer comment could not be described by
    // it.
    if (Comment.size() > 0xFFFF) throw EZipKeeper(ZK_WRITE_END, " (a comment holds at most 65535 bytes)");
    uint8_t rec[EndOfCentralDir::Size];
    // The offset dates from the last directory read and the file may have changed since. The range
    // and then the signature are checked before the copy relies on it.
    if (FEndRecordOffset < 0 || FEndRecordOffset > in.Size()) throw EZipKeeper(ZK_SEEK_INPUT, true);
    if (!in.ReadAt(FEndRecordOffset, rec, 22) || GetU32(rec) != SigEnd) throw EZipKeeper(ZK_READ_END, true);
    // Bytes 20 and 21 of the record hold the comment length. They are the only part patched; the
    // counts, directory size and offset remain valid because nothing in front of the record moves.
    PutU16(rec + 20, static_cast<uint16_t>(Comment.size()));
    const int fd = CreateTempBeside(FArchivePath, temp);
    if (fd < 0) throw EZipKeeper(ZK_NO_TEMP, true);
    out.Adopt(fd, temp);
    // Copies up to the end record, which leaves out the old comment and whatever follows it.
    if (in.Seek(0, soFromBeginning) != 0 || !CopyRange(in.Handle, out.Handle, FEndRecordOffset))
      throw EZipKeeper(ZK_WRITE_OUTPUT, true);
    WriteOut(out, rec, 22, ZK_WRITE_END);
    WriteOut(out, Comment.data(), static_cast<int32_t>(Comment.size()), ZK_WRITE_OUTPUT);
  } catch (...) {
    result = HandleException(std::current_exception());
  }
  in.Close();
  FSourceDate = {};  // the archive changed now
  // Runs after a failure as well, since it closes the output and removes the temporary file.
  result = FinishOutput(out, FArchivePath, result, false);
  if (result != 0) {
    FComment.clear();
    return;
  }
  // Reads the archive again so that FEndRecordOffset, FFileSize and the listing match the new
  // file.
  ReadDirectory();
}

// ---- files -----------------------------------------------------------------------------

int TZipKeeper::DeleteDiskFile(const std::string& FileName, DeleteOpts How) {
  // Returns 0 on success, -1 if nothing has that name, else errno or 1. A name without a slash is
  // expanded first.
  const std::string name = FileName.find('/') == std::string::npos ? ExpandName(FileName) : FileName;
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link to a folder is unlinked and the folder behind
  // it is left alone.
  if (::lstat(name.c_str(), &st) != 0) return -1;
  // Cleared so that an old value is not reported. If a helper fails without setting errno, 1
  // stands in and the failure cannot look like success.
  errno = 0;
  if (How == htdAllowUndo) return qp::platform::MoveToTrash(name) ? 0 : (errno ? errno : 1);
  if (S_ISDIR(st.st_mode)) return RemoveDirTree(name) ? 0 : (errno ? errno : 1);
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

// Creates the file, closes it and returns its name, which reserves the name; the caller has to
// remove the file. An empty result means it could not be created.
std::string TZipKeeper::MakeTempFileName(const std::string& Prefix, const std::string& Extension) {
  const std::string prefix = Prefix.empty() ? "zip" : Prefix;
  const std::string ext = Extension.empty() ? ".zip" : Extension;
  std::string folder = FTempDir.empty() ? std::string() : RemoveBackslash(FTempDir);
  // A temporary folder that is not set or no longer exists is replaced by the private one.
  if (folder.empty() || !DirExists(folder)) folder = qp::platform::PrivateTempDir();
  std::string name;
  const int fd = qp::platform::CreateTempFileIn(folder, prefix, ext, name);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

// Copies Count bytes, or up to the end of input when Count is negative. Returns 0 or 254;
// exceptions from the progress handler inside the loop also become 254.
int TZipKeeper::CopyBuffer(int InHandle, int OutHandle, int64_t Count) {
  if (FCopyBuffer.empty()) FCopyBuffer.resize(kCopyPiece);
  try {
    int64_t left = Count;
    while (Count < 0 || left > 0) {
      const auto want = static_cast<std::size_t>(Count < 0 ? kCopyPiece : std::min<int64_t>(left, kCopyPiece));
      const ssize_t got = ::read(InHandle, FCopyBuffer.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return 254;
      if (got == 0) break;
      std::size_t done = 0;
      // write may take less than it was given, so the rest is offered again until the piece is
      // out.
      while (done < static_cast<std::size_t>(got)) {
        const ssize_t w = ::write(OutHandle, FCopyBuffer.data() + done, static_cast<std::size_t>(got) - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return 254;
        done += static_cast<std::size_t>(w);
      }
      if (FProgressOn) Progress(ProgressUpdate, {}, got);
      left -= got;
      // A read shorter than asked is taken as the end of input, and the result is still 0. A
      // caller that needs exactly Count bytes must check the output position, as RenameBody does.
      if (static_cast<std::size_t>(got) < want) break;
    }
  } catch (...) {
    return 254;
  }
  return 0;
}

bool TZipKeeper::CopyRange(int InHandle, int OutHandle, int64_t Count) {
  // In the kernel where it can (a clone on file systems that share blocks), else through memory.
  while (Count > 0) {
    // The null offsets make the call use and advance both file positions. If the kernel gives up
    // part of the way, the loop below goes on from the same place with the Count that is left.
    const ssize_t n = ::copy_file_range(InHandle, nullptr, OutHandle, nullptr,
                                        static_cast<std::size_t>(std::min<int64_t>(Count, 1 << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    // These errors mean that the kernel cannot copy between these two files, not that the data is
    // bad, so the copy falls back to memory.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
    // Zero with bytes still to copy means the input ended early. Unlike CopyBuffer, this copy
    // treats that as a failure.
    if (n <= 0) return false;
    Count -= n;
  }
  if (Count == 0) return true;
  if (FCopyBuffer.empty()) FCopyBuffer.resize(kCopyPiece);
  while (Count > 0) {
    const ssize_t got = ::read(InHandle, FCopyBuffer.data(), static_cast<std::size_t>(std::min<int64_t>(Count, kCopyPiece)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t w = ::write(OutHandle, FCopyBuffer.data() + done, static_cast<std::size_t>(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    Count -= got;
  }
  return true;
}

void TZipKeeper::Progress(ProgressType Kind, const std::string& Name, int64_t Size) {
  // Updates come in the middle of a copy, and the host gets the chance to handle its own events
  // there.
  if (Kind == ProgressUpdate) EngineHost().ProcessMessages();
  if (OnProgress) OnProgress(this, Kind, Name, Size);
}

// Reads exactly Count bytes or throws, going on into the next part when the current one ends. With
// 20 bytes left in a part, a 46-byte record takes those 20 and then 26 from the start of the next.
void TZipKeeper::ReadSpan(void* Buffer, int32_t Count, int ErrorId) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const int32_t got = FIn.Read(p, Count);
    if (got == Count) return;
    // The end of this part: the rest is at the start of the next one.
    if (got < 0 || FLastPart < 0 || FPartNumber >= FLastPart || FIn.Position() != FIn.Size())
      throw EZipKeeper(ErrorId, true);
    p += got;
    Count -= got;
    OpenDisk(FPartNumber + 1);
  }
}

void TZipKeeper::WriteOut(TKeeperFile& Out, const void* Buffer, int32_t Count, int ErrorId) {
  // An empty buffer is skipped, so its pointer, which may be null for an empty vector, is not
  // passed on.
  if (Count > 0 && Out.Write(Buffer, Count) != Count) throw EZipKeeper(ErrorId, true);
}

void TZipKeeper::CopyFromSpan(TKeeperFile& Out, int64_t Count, int ErrorId) {
  if (FCopyBuffer.empty()) FCopyBuffer.resize(kCopyPiece);
  while (Count > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, kCopyPiece));
    ReadSpan(FCopyBuffer.data(), n, ErrorId);
    WriteOut(Out, FCopyBuffer.data(), n, ErrorId);
    if (FProgressOn) Progress(ProgressUpdate, {}, n);
    Count -= n;
  }
}

std::vector<uint8_t> TZipKeeper::ReadDescriptor(int ErrorId, bool Zip64) {
  // 16 bytes with the optional signature, 12 without it; Zip64 sizes add 8.
  const std::size_t wide = Zip64 ? 8 : 0;
  std::vector<uint8_t> d(12 + wide);
  // The first four bytes decide the layout. If they are the signature, the record is four bytes
  // longer; if not, they are already the CRC and are kept. A Zip64 descriptor with a signature has
  // 24 bytes.
  ReadSpan(d.data(), 4, ErrorId);
  if (GetU32(d.data()) == SigSpanMarker) d.resize(16 + wide);
  ReadSpan(d.data() + 4, static_cast<int32_t>(d.size()) - 4, ErrorId);
  return d;
}


// Chooses between the two sizes an entry carries. An empty entry also takes the central size,
// which is 0 for it as well.
int64_t TZipKeeper::EntryDataLength(const LocalFileHeader& Local, uint64_t CentralSize) {
  // Entries with a data descriptor may leave their sizes to the central header; $FFFFFFFF
  // leaves them to a Zip64 block, whose value the central header's count has as well.
  return (Local.Flags & 0x0008) || Local.CompressedSize == 0 || Local.CompressedSize == 0xFFFFFFFFu
             ? static_cast<int64_t>(CentralSize)
             : Local.CompressedSize;
}

// Copies what follows the name: extra field, data and descriptor. FIn must stand right behind the
// local name, since the reads are sequential.
void TZipKeeper::CopyEntryBody(TKeeperFile& Out, const LocalFileHeader& Local, uint64_t CentralSize) {
  std::vector<uint8_t> extra(Local.ExtraLength);
  ReadSpan(extra.data(), static_cast<int32_t>(extra.size()), ZK_LOCAL_EXTRA);
  WriteOut(Out, extra.data(), static_cast<int32_t>(extra.size()), ZK_LOCAL_EXTRA);
  if (FProgressOn && !extra.empty()) Progress(ProgressUpdate, {}, static_cast<int64_t>(extra.size()));
  CopyFromSpan(Out, EntryDataLength(Local, CentralSize), ZK_DATA);
  if (Local.Flags & 0x0008) {
    // The extra field is parsed to learn whether the descriptor has 8-byte sizes; a wrong width
    // would copy too few or too many bytes.
    TZipExtraState state;
    ParseExtraField(extra.data(), extra.size(), 0, {}, {}, state);
    const std::vector<uint8_t> d = ReadDescriptor(ZK_DESCRIPTOR, state.HasZip64);
    WriteOut(Out, d.data(), static_cast<int32_t>(d.size()), ZK_DESCRIPTOR);
  }
}

// Needs FEndRecordOffset from ReadEndRecord. Unlike FComment, the result is not cut at a zero
// byte, so a rewrite keeps the comment whole; a length beyond the end of the file is limited to
// what is there.
std::string TZipKeeper::ReadArchiveComment(const EndOfCentralDir& End) {
  // Every byte of it, as stored.
  const int64_t at = FEndRecordOffset + 22;
  std::string comment(static_cast<std::size_t>(std::clamp<int64_t>(FIn.Size() - at, 0, End.CommentLength)), '\0');
  if (!comment.empty() && !FIn.ReadAt(at, comment.data(), static_cast<int32_t>(comment.size())))
    throw EZipKeeper(ZK_ARCHIVE_COMMENT, true);
  return comment;
}

// Must be called right after the last central record, as the directory size is the distance from
// DirStart to the current position: 4700 to 5000 gives 300. End is a copy, so the caller's record
// stays as read.
void TZipKeeper::WriteEndRecord(TKeeperFile& Out, EndOfCentralDir End, std::size_t Count, int64_t DirStart,
                                const std::string& Comment) {
  const int64_t dirEnd = Out.Position();
  // The local headers lie in front of this position, so the check also covers the 32-bit offsets
  // RenameBody has already noted for them.
  if (dirEnd > 0xFFFFFFFFll) throw EZipKeeper(ERR_UNSUPPORTED_OPERATION, true);
  End.Signature = SigEnd;
  End.ThisDisk = End.CentralDirDisk = 0;
  // The count fits 16 bits because ReadWholeDirectory has matched it with the 16-bit total of the
  // old record.
  End.EntriesThisDisk = End.EntriesTotal = static_cast<uint16_t>(Count);
  End.CentralDirSize = static_cast<uint32_t>(dirEnd - DirStart);
  End.CentralDirOffset = static_cast<uint32_t>(DirStart);
  End.CommentLength = static_cast<uint16_t>(Comment.size());
  uint8_t raw[EndOfCentralDir::Size];
  End.Store(raw);
  WriteOut(Out, raw, sizeof raw, ZK_WRITE_END);
  WriteOut(Out, Comment.data(), static_cast<int32_t>(Comment.size()), ZK_ARCHIVE_COMMENT);
}

// Ends a rewrite, good or bad. On success the order is date, sync, close, commit: the data reaches
// the disk before the file takes the archive's name. A failure in Result or in one of these steps
// removes the temporary file and leaves the target alone.
int TZipKeeper::FinishOutput(TKeeperFile& Out, const std::string& Target, int Result, bool Undo) {
  const std::string temp = Out.Name();
  if (Result == 0) {
    Out.SetModTime(FSourceDate);
    if (!qp::platform::SyncFd(Out.Handle)) Result = HandleException(std::make_exception_ptr(EZipKeeper(ZK_WRITE_OUTPUT, true)));
  }
  Out.Close();
  if (Result == 0 && !CommitBeside(temp, Target, Undo))
    Result = HandleException(std::make_exception_ptr(EZipKeeper(ZK_CREATE_OUTPUT, true)));
  // An empty name means that no temporary file was made, so there is nothing to remove.
  if (Result != 0 && !temp.empty()) {
    ::unlink(temp.c_str());
    qp::platform::ForgetTempFile(temp);
  }
  return Result;
}

// ---- rename ----------------------------------------------------------------------------

namespace {

// The new name of Name by the first rename whose old name is Name itself or, for a folder,
// the folder Name lies in; empty when none applies.
const ZipRenameRec* MatchRename(const std::vector<ZipRenameRec>& List, const std::string& Name) {
  for (const ZipRenameRec& r : List) {
    // An empty source has no file part and would match as a folder, and a prefix of length 0 fits
    // every name.
    if (r.Source.empty()) continue;
    // A file must match in full, a folder as a prefix: "docs/" matches "docs/a.txt" but not
    // "docs2/a.txt". The first match in the list wins, so the order of the renames counts.
    if (HasFileNamePart(r.Source) ? Name == r.Source : Name.compare(0, r.Source.size(), r.Source) == 0)
      return &r;
  }
  return nullptr;
}

}  // namespace

// Returns 0, -255 when another operation is running, -10 for a new name that cannot be used, or a
// code from HandleException. The list is checked as a whole before a file is created, so one bad
// name stops the batch. A DateTime of 0 keeps the dates of the entries.
int TZipKeeper::RenameEntries(const std::vector<ZipRenameRec>& RenameList, int32_t DateTime) {
  if (IsBusy()) return -255;
  FRenameBusy = true;
  FInName = FArchivePath;
  StartBusy();

  // Names in the stored form ("/"); a folder's new name is a folder too.
  std::vector<ZipRenameRec> list = RenameList;
  for (ZipRenameRec& r : list) {
    r.Source = Slashes(r.Source);
    r.Dest = Slashes(r.Dest);
    // A new name that would be extracted outside the chosen folder is no name either (a
    // folder may move to the archive's root).
    const bool outside = !r.Dest.empty() && !StoredNameStaysInside(r.Dest);
    if (outside || (HasFileNamePart(r.Source) && !HasFileNamePart(r.Dest))) {
      FRenameBusy = false;
      StopBusy();
      return -10;
    }
    // Without the separator, a folder renamed to "new" would turn "docs/a.txt" into "newa.txt".
    if (!HasFileNamePart(r.Source) && !r.Source.empty()) r.Dest = AppendBackslash(r.Dest);
  }

  std::string temp;
  TKeeperFile out;
  int result = 0;
  try {
    if (!PathExists(FArchivePath)) throw EZipKeeper(ZK_NO_ZIP_FILE, true);
    // The new archive is made beside the old one, so that putting it in place is a rename.
    const int fd = CreateTempBeside(FArchivePath, temp);
    if (fd < 0) throw EZipKeeper(ZK_NO_TEMP, true);
    out.Adopt(fd, temp);
    RenameBody(list, DateTime, out);
  } catch (...) {
    result = HandleException(std::current_exception());
  }
  // Sent after a failure too, so that a progress display can close.
  if (OnProgress) OnProgress(this, EndOfBatch, {}, 0);
  // The input must be closed before the new file takes the place of the old.
  CloseInput();
  result = FinishOutput(out, FArchivePath, result, FHowToDelete == htdAllowUndo);
  FRenameBusy = false;
  StopBusy();
  // Reading again resets FErrCode and the message state of the listing, so it is left out after a
  // failure and the error stays readable.
  if (result == 0) ReadDirectory();
  return result;
}

void TZipKeeper::RenameBody(const std::vector<ZipRenameRec>& Renames, int32_t DateTime, TKeeperFile& Out) {
  EndOfCentralDir end;
  ReadEndRecord(end, true);
  // FinishOutput gives this date to the new file, so a rename keeps the archive's own time.
  FSourceDate = FIn.ModTime();
  if (end.ThisDisk != 0 || FSpanned) throw EZipKeeper(ZK_RENAME_SPANNED, true);
  FPartNumber = FLastPart = 0;
  // The archive comment as stored, every byte of it.
  const std::string comment = ReadArchiveComment(end);

  // The directory, from where the end record says it is.
  TZipDirInfo info;
  const std::vector<TZipCentralEntry> entries = ReadWholeDirectory(end, info);
  // A name without a separator that names no entry but a folder renames that folder.
  std::vector<ZipRenameRec> List = Renames;
  for (ZipRenameRec& r : List) {
    if (!HasFileNamePart(r.Source)) continue;
    // A real entry with the exact name wins over a folder. If there is no "docs" but a
    // "docs/a.txt", the rename of "docs" to "papers" becomes "docs/" to "papers/".
    const bool file = std::any_of(entries.begin(), entries.end(), [&](auto& e) { return e.Name == r.Source; });
    const std::string folder = r.Source + "/";
    if (!file && std::any_of(entries.begin(), entries.end(), [&](auto& e) { return e.Name.rfind(folder, 0) == 0; })) {
      r.Source = folder;
      r.Dest = AppendBackslash(r.Dest);
    }
  }

  // Whatever stands in front of the first entry (a self-extractor's stub) is kept.
  int64_t first = info.CentralDirPos;
  // The start value is the directory, so an archive without entries keeps everything in front of
  // it. OffsetDelta turns stored offsets into file positions: 0 stored with a delta of 1000 means
  // byte 1000.
  for (const TZipCentralEntry& e : entries)
    first = std::min<int64_t>(first, static_cast<int64_t>(e.LocalHeaderOffset) + info.OffsetDelta);
  if (first < 0 || FIn.Seek(0, soFromBeginning) != 0 || CopyBuffer(FIn.Handle, Out.Handle, first) != 0 ||
      Out.Position() != first)
    throw EZipKeeper(ZK_SFX_HEADER, true);

  int64_t total = 0;
  // An estimate for the progress display; the copy itself does not depend on it.
  for (const TZipCentralEntry& e : entries) total += e.Header.NameLength + e.Header.ExtraLength + e.CompressedSize;
  if (OnProgress) {
    OnProgress(this, TotalFiles2Process, {}, static_cast<int64_t>(entries.size()));
    OnProgress(this, TotalSize2Process, {}, total);
  }

  // Carries what the pass over the local headers decided to the pass over the directory. Both
  // passes index it like entries, so the two copies of a name, date and flag agree.
  struct TNewEntry {
    std::string StoredName;
    uint32_t Offset = 0;
    uint32_t Date = 0;
    bool Renamed = false;
    uint16_t Flags = 0;  // of a renamed entry: the UTF-8 flag as the new name needs it
  };
  std::vector<TNewEntry> renamed(entries.size());
  FProgressOn = true;
  // Turns the updates off when an exception leaves the loop as well.
  auto progressOff = OnScopeExit([this] { FProgressOn = false; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TZipCentralEntry& e = entries[i];
    const int64_t at = static_cast<int64_t>(e.LocalHeaderOffset) + info.OffsetDelta;
    uint8_t raw[LocalFileHeader::Size];
    // The reads below go on from where this one ends, so the steps up to CopyEntryBody must keep
    // their order.
    if (!FIn.ReadAt(at, raw, sizeof raw)) throw EZipKeeper(ZK_READ_LOCAL, true);
    LocalFileHeader local;
    local.Load(raw);
    if (local.Signature != SigLocal) throw EZipKeeper(ZK_LOCAL_SIG, true);
    std::string storedName(local.NameLength, '\0');
    // Read to get past the local name. What is written is the central directory's name or the new
    // one, so both records of the output carry the same name.
    ReadSpan(storedName.data(), local.NameLength, ZK_LOCAL_NAME);

    TNewEntry& n = renamed[i];
    n.StoredName = e.StoredName;
    n.Date = static_cast<uint32_t>(DateTime);
    std::string message = ZipKeeperMessage(ZK_PROCESSING) + e.Name;
    if (const ZipRenameRec* r = MatchRename(List, e.Name)) {
      // The part behind the source is kept: "docs/a.txt" with "docs/" to "old/" gives "old/a.txt".
      // For an exact match the rest is empty and the new name stands alone.
      const std::string name = r->Dest + e.Name.substr(r->Source.size());
      n.StoredName = name;
      n.Renamed = true;
      n.Flags = TRegisterArcDir::GeneralPurposeFlagsForName(name, 0);
      message += ZipKeeperMessage(ZK_RENAMED_TO) + name;
      // A date given with a single rename takes precedence over the date for the whole batch.
      if (r->DateTime != 0) n.Date = static_cast<uint32_t>(r->DateTime);
    }
    // Moving a folder can lengthen names past what the 16-bit length field holds.
    if (n.StoredName.size() > 0xFFFF) throw EZipKeeper(ZK_WRITE_LOCAL, true);
    if (OnMessage) OnMessage(this, 0, message);

    // The packed value has the date in the upper and the time in the lower 16 bits; 0 means that
    // the entry keeps its own.
    if (n.Date != 0) {
      local.Time = static_cast<uint16_t>(n.Date & 0xFFFF);
      local.Date = static_cast<uint16_t>(n.Date >> 16);
    }
    // A new name that is not UTF-8 must not keep a flag that says it is.
    if (n.Renamed) local.Flags = static_cast<uint16_t>((local.Flags & ~GeneralPurposeUtf8Flag) | n.Flags);
    local.NameLength = static_cast<uint16_t>(n.StoredName.size());
    // Taken before the header is written, as the central record must point to the header's first
    // byte.
    n.Offset = static_cast<uint32_t>(Out.Position());
    if (OnProgress) OnProgress(this, NewFile, e.Name, local.NameLength + local.ExtraLength + e.CompressedSize);
    local.Store(raw);
    WriteOut(Out, raw, sizeof raw, ZK_WRITE_LOCAL);
    WriteOut(Out, n.StoredName.data(), static_cast<int32_t>(n.StoredName.size()), ZK_WRITE_LOCAL);
    CopyEntryBody(Out, local, e.CompressedSize);
  }
  FProgressOn = false;

  // The directory with the new names and offsets.
  const int64_t dirStart = Out.Position();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TZipCentralEntry& e = entries[i];
    const TNewEntry& n = renamed[i];
    // Starts from the old record so that CRC, sizes and attributes carry over; the fields set
    // below are those the rewrite changes.
    CentralFileHeader c = e.Header;
    c.Signature = SigCentral;
    if (n.Date != 0) c.DosDateTime = n.Date;
    if (n.Renamed) {
      c.Flags = static_cast<uint16_t>((c.Flags & ~GeneralPurposeUtf8Flag) | n.Flags);
      // Bytes that are not UTF-8 are read as they are only from a non-DOS host.
      if (!IsPlainAscii(n.StoredName) && !n.Flags &&
          TRegisterArcDir::OemHostByte(c.VersionMadeBy >> 8)) {
        // Only the host byte changes; the version in the low byte stays. The attributes are
        // converted after it because the new host decides their form.
        c.VersionMadeBy = static_cast<uint16_t>((VersionMadeByUnixName & 0xFF00) | (c.VersionMadeBy & 0xFF));
        c.ExternalAttributes = TRegisterArcDir::ExternalAttributesForHost(c.VersionMadeBy, c.ExternalAttributes);
      }
    }
    c.LocalHeaderOffset = n.Offset;
    // The output is a single file, so each entry starts on disk 0.
    c.DiskStart = 0;
    c.NameLength = static_cast<uint16_t>(n.StoredName.size());
    // Extra field and comment are copied as raw bytes, which is why their lengths in the header
    // stay untouched. The read skips the 46 fixed bytes and the old name, whose length may differ
    // from the new one.
    std::vector<uint8_t> tail(static_cast<std::size_t>(e.Header.ExtraLength) + e.Header.CommentLength);
    if (!tail.empty() && !FIn.ReadAt(e.RecordPos + 46 + e.Header.NameLength, tail.data(),
                                     static_cast<int32_t>(tail.size())))
      throw EZipKeeper(ZK_CENTRAL_EXTRA, true);
    uint8_t raw[CentralFileHeader::Size];
    c.Store(raw);
    WriteOut(Out, raw, sizeof raw, ZK_WRITE_CENTRAL);
    WriteOut(Out, n.StoredName.data(), static_cast<int32_t>(n.StoredName.size()), ZK_WRITE_CENTRAL);
    WriteOut(Out, tail.data(), static_cast<int32_t>(tail.size()), ZK_WRITE_CENTRAL);
  }
  WriteEndRecord(Out, end, entries.size(), dirStart, comment);
}
