/*
 * Turns options and file names into an argument list and passes it to an archiver library loaded
 * at run time. A driver's Build method fills a TCmdOpt, whose switches and operands become a
 * TArchiverCommand; RunCommand hands its Args to TArchiverDll, while its Text is only for display.
 * TArchiverDll loads the library when first needed and looks up each entry on first use, keeping
 * the address until FreeDLL. Passwords are masked in the display text, and the argument lists
 * holding them are wiped on destruction. The routines at the end convert DOS dates, paths and
 * mixed argument lists.
 */
#include "engine/outside/Archiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/base/DateTime.h"
#include "engine/base/DriverHelpers.h"
#include "engine/base/Gbls.h"
#include "platform/archiverapi/TextFields.h"

namespace {

using qp::archivers::WipeText;

std::string Quote(const std::string& S) { return "\"" + S + "\""; }

}  // namespace

// ---- exceptions ------------------------------------------------------------------------------

ESfxNoRequiredFile::ESfxNoRequiredFile(const std::string& ArchiverName, const std::string& SfxKind,
                                       const std::string& RequiredFile)
    : EArchiver(ArchiverName + " 書庫からの" + SfxKind + "自己解凍書庫の作成には '" + RequiredFile +
                "' ファイルが必要です。"),
      FArchiverName(ArchiverName),
      FSfxKind(SfxKind),
      FRequiredFile(RequiredFile) {}

// ---- options ---------------------------------------------------------------------------------

TArchiverOptions::TArchiverOptions() {
  // Clear does not touch these two fields, so they are set here once and survive every later
  // Clear.
  FIncludeExtraStreams = true;
  FStreamSeparator = ";#";
  Clear();
}

TArchiverOptions::~TArchiverOptions() { WipeText(F_job); }

void TArchiverOptions::ReplaceText(std::string& Field, const std::string& Value) {
  // Without this check, assigning a field to itself would wipe the value before it was copied.
  if (&Field == &Value) return;
  // The old text is wiped before the assignment because a longer value may move the string to new
  // memory and leave the old characters behind in the freed block.
  WipeText(Field);
  Field = Value;
}

void TArchiverOptions::AssignTo(TArchiverOptions& Dest) const {
// Byte switches are copied plainly, while text switches go through ReplaceText, so whatever Dest
// held, a password included, is wiped first. Copying onto itself is harmless for the same reason
// as in ReplaceText.
#define QP_COPY(N) Dest.F_##N = F_##N;
  QP_ARCHIVER_BYTE_SWITCHES(QP_COPY)
#undef QP_COPY
#define QP_COPY_TEXT(N) ReplaceText(Dest.F_##N, F_##N);
  QP_ARCHIVER_TEXT_SWITCHES(QP_COPY_TEXT)
#undef QP_COPY_TEXT
  Dest.F_jx = F_jx;
  Dest.FUserOptions = FUserOptions;
  Dest.FUserFileList = FUserFileList;
  Dest.FPackFilter = FPackFilter;
  Dest.FResFileName = FResFileName;
  Dest.FResFileUsage = FResFileUsage;
  Dest.FStreamSeparator = FStreamSeparator;
  Dest.FIncludeExtraStreams = FIncludeExtraStreams;
}

void TArchiverOptions::Clear() {
// A byte switch holds -1 when it is not set, which keeps "not given" apart from an explicit 0.
#define QP_UNSET(N) F_##N = -1;
  QP_ARCHIVER_BYTE_SWITCHES(QP_UNSET)
#undef QP_UNSET
#define QP_EMPTY(N) F_##N.clear();
  QP_ARCHIVER_TEXT_SWITCHES(QP_EMPTY)
#undef QP_EMPTY
  WipeText(F_job);
  F_jx.clear();
  FUserOptions.clear();
  FUserFileList.clear();
  FResFileName.clear();
  FPackFilter = pfComponent;
  // Response files are allowed for all three uses, but AddFileNames also wants a file name, and
  // that was just emptied. After Clear, names therefore go straight into the arguments until a
  // response file name is set.
  FResFileUsage = TResFileUsage{ruOnPack, ruOnUnpack, ruOnRemoveItem};
}

// ---- command builder -------------------------------------------------------------------------

std::vector<std::string> SplitCommandText(const std::string& Text) {
  // Quotes group characters and are removed, and they may open in the middle of a word. The text
  // -x "a b"c "" gives three words: -x, then a bc, then an empty one. There is no escape
  // character, and a quote left open runs to the end of the text.
  std::vector<std::string> words;
  std::string cur;
  bool inQuote = false, have = false;
  for (char c : Text) {
    if (c == '"') {
      inQuote = !inQuote;
      // Marks a word as begun even if nothing stands between the quotes, which is how "" yields an
      // empty word instead of none.
      have = true;
    } else if ((c == ' ' || c == '\t' || c == '\r' || c == '\n') && !inQuote) {
      if (have) words.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) words.push_back(cur);
  return words;
}

static void WipePasswordSwitches(std::vector<std::string>& Args) {
  for (std::string& s : Args) {
    // What follows "--" is an operand, so a file whose name starts with "-p" is not taken for a
    // password switch.
    if (s == "--") break;
    if (s.rfind("-p", 0) == 0) WipeText(s);
  }
}

// TCmdOpt::Args returns a copy, so the password lives in both the builder and the finished
// command, and each wipes its own.
TCmdOpt::~TCmdOpt() { WipePasswordSwitches(FSwitches); }

TArchiverCommand::~TArchiverCommand() { WipePasswordSwitches(Args); }

// FText is the readable form only; the library gets FSwitches and FOperands. Each method below
// therefore has to update both sides, or the displayed command drifts from the one that runs.
void TCmdOpt::Append(const std::string& Token) { FText += " " + Token; }

// Switches come first whatever the order of the Add calls, then "--", then the operands. A file
// named "-x.txt" thus reaches the library as a name and not as a switch.
std::vector<std::string> TCmdOpt::Args() const {
  std::vector<std::string> args = FSwitches;
  args.push_back("--");
  args.insert(args.end(), FOperands.begin(), FOperands.end());
  return args;
}

// Takes ready-made switch text and splits it at unquoted blanks, so a value containing spaces must
// carry its own quotes.
void TCmdOpt::Add(const std::string& Text) {
  Append(Text);
  for (std::string& w : SplitCommandText(Text)) FSwitches.push_back(std::move(w));
}

// An empty Value adds nothing, and an empty Switch makes Value an operand. Otherwise a dash is put
// in front, unless Switch starts with a space, which is dropped: "o" with "/tmp/" gives "-o/tmp/",
// and " @" with "list" gives "@list".
void TCmdOpt::AddSwitch(const std::string& Switch, const std::string& Value) {
  if (Value.empty()) return;
  if (Switch.empty()) {
    Append(Quote(Value));
    FOperands.push_back(Value);
    return;
  }
  const std::string sw = Switch[0] == ' ' ? Switch.substr(1) : "-" + Switch;
  Append(Quote(sw + Value));
  FSwitches.push_back(sw + Value);
}

void TCmdOpt::AddFolderSwitch(const std::string& Switch, const std::string& Folder) {
  // Tested before the separator is appended, because afterwards the value would no longer be empty
  // and AddSwitch would not drop it.
  if (Folder.empty()) return;
  AddSwitch(Switch, AppendBackslash(Folder));
}

void TCmdOpt::AddNames(const std::string& Switch, const std::vector<std::string>& Names) {
  // ConvertName is optional; a name that is empty after conversion is dropped by AddSwitch.
  for (const std::string& n : Names) AddSwitch(Switch, ConvertName ? ConvertName(n) : n);
}

// Unlike AddSwitch, the prefix is used exactly as given and an empty value still produces an
// argument.
void TCmdOpt::AddQuoted(const std::string& Prefix, const std::string& Value) {
  Append(Prefix + Quote(Value));
  FSwitches.push_back(Prefix + Value);
}

void TCmdOpt::AddPassword(const std::string& Prefix, const std::string& Password) {
  // The display text gets three asterisks whatever the password's length, while the real value
  // goes only into FSwitches. The destructors recognise it by its "-p" start, so Prefix must begin
  // that way for the wipe to work.
  Append(Prefix + Quote("***"));
  FSwitches.push_back(Prefix + Password);
}

// The words are placed after "--", so none of them can act as a switch, even one starting with a
// dash.
void TCmdOpt::AddOperandText(const std::string& Text) {
  Append(Text);
  for (std::string& w : SplitCommandText(Text)) FOperands.push_back(std::move(w));
}

bool TCmdOpt::AddResponseFile(const std::string& FileName, const std::vector<std::string>& Names) {
  // One quoted name per line, each ended by CR LF: a.txt and b c.txt become "a.txt" and "b c.txt"
  // on two lines.
  std::string body;
  for (const std::string& n : Names) body += Quote(ConvertName ? ConvertName(n) : n) + "\r\n";
  // A new file: whatever stood at that name (a link included) is replaced, not written through.
  ::unlink(FileName.c_str());
  // O_EXCL makes the call fail if something reappears at that name after the unlink, and mode 0600
  // keeps the list readable by its owner only.
  const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from the first unwritten byte; a
  // result of 0 or less ends it as a failure.
  while (ok && done < body.size()) {
    const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // close stands on the left of the && so that it runs even after a failed write, and its own
  // failure also makes the result false.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  Append(Quote("@" + FileName));
  FSwitches.push_back("@" + FileName);
  return ok;
}

// ---- library binding -------------------------------------------------------------------------

TArchiverDll::TArchiverDll(const std::string& Name, const std::string& DllFileName, const std::string& Prefix)
    : FName(Name), FDllFileName(DllFileName), FPrefix(Prefix) {}

TArchiverDll::~TArchiverDll() { FreeDLL(); }

void TArchiverDll::LoadDLL() {
  // Repeated calls cost nothing. After a failed load FModule stays null, so the next call tries
  // again.
  if (FModule) return;
  FModule = LoadLibraryQuiet(FDllFileName);
  if (!FModule) throw ENoArchiverDLL(FName + " を扱うには " + FDllFileName + " が 必要です。");
}

void TArchiverDll::FreeDLL() {
  // Each slot must be emptied along with the module: Bind trusts a slot that is not null, and a
  // leftover address would lead into an unloaded library. A newly added entry slot needs its own
  // line here.
  FCommand = FCommand2 = nullptr;
  FCheckArchive = nullptr;
  FCloseArchive = nullptr;
  FExtractMem = nullptr;
  FFindFirst = nullptr;
  FFindNext = nullptr;
  FKillOwnerWindowEx = nullptr;
  FOpenArchive = nullptr;
  FSetOwnerWindowEx = nullptr;
  FGetWriteTimeEx = FGetCreateTimeEx = FGetAccessTimeEx = nullptr;
  FGetOriginalSizeEx = FGetCompressedSizeEx = nullptr;
  FGetArchiveType = nullptr;
  FSetEnumMembersProc64 = nullptr;
  FClearEnumMembersProc64 = nullptr;
  FSetPassword = nullptr;
  FPasswordWanted = nullptr;
  FGetFileName = nullptr;
  qp::outside::FreeLibraryQuiet(FModule);
  FModule = nullptr;
}

void TArchiverDll::EnsureLoaded() { LoadDLL(); }

template <class Fn>
bool TArchiverDll::Bind(Fn& Slot, const char* Suffix, bool Required) {
  // Entries are found by prefix plus suffix, so an "Abc" prefix with "FindNext" looks for
  // "AbcFindNext", and an empty suffix means the prefix itself. A found address is kept in the
  // slot. A missing entry throws when Required, else gives false and is looked up again on the
  // next call.
  if (Slot) return true;
  const std::string entry = FPrefix + Suffix;
  Slot = reinterpret_cast<Fn>(qp::outside::LibraryEntry(FModule, entry.c_str()));
  if (Slot) return true;
  if (!Required) return false;
  std::string path = FModule ? qp::outside::ArchiverLibraryFolder() + FDllFileName : FDllFileName;
  if (path.size() > 257) path.resize(257);
  throw EEntryNotFound(path + " に " + entry + " のエントリが見つかりません。");
}

namespace {
// Builds the null-terminated pointer array a C entry expects. It borrows the characters from Args,
// which must outlive it and stay unchanged during the call.
struct TArgv {
  explicit TArgv(const std::vector<std::string>& Args) {
    for (const std::string& a : Args) P.push_back(a.c_str());
    P.push_back(nullptr);
  }
  std::vector<const char*> P;
};
}  // namespace

int TArchiverDll::Command(void* Window, const std::vector<std::string>& Args, char* Output, uint32_t OutputSize) {
  EnsureLoaded();
  Bind(FCommand, "", true);
  TArgv argv(Args);
  // With a size of 0 the library gets a null buffer, whatever pointer the caller passed.
  return FCommand(Window, argv.P.data(), OutputSize ? Output : nullptr, OutputSize);
}

int TArchiverDll::Command2(void* Window, const std::vector<std::string>& Args, char* Output, uint32_t OutputSize) {
  EnsureLoaded();
  // The empty suffix resolves to the same entry name as in Command, only kept in a slot of its
  // own.
  Bind(FCommand2, "", true);
  TArgv argv(Args);
  return FCommand2(Window, argv.P.data(), OutputSize ? Output : nullptr, OutputSize);
}

int TArchiverDll::CheckArchive(const std::string& FileName, int Mode) {
  EnsureLoaded();
  Bind(FCheckArchive, "CheckArchive", true);
  return FCheckArchive(FileName.c_str(), Mode);
}

int TArchiverDll::CloseArchive(HARC Handle) {
  EnsureLoaded();
  Bind(FCloseArchive, "CloseArchive", true);
  return FCloseArchive(Handle);
}

int TArchiverDll::ExtractMem(void* Window, const std::vector<std::string>& Args, void* Buffer, uint32_t BufferSize,
                             int64_t* Time, uint16_t* Attributes, uint32_t* WriteSize) {
  Bind(FExtractMem, "ExtractMem", true);
  TArgv argv(Args);
  return FExtractMem(Window, argv.P.data(), Buffer, BufferSize, Time, Attributes, WriteSize);
}

int TArchiverDll::FindFirst(HARC Handle, const std::string& Wildcard, TArchiverMemberInfo& Info) {
  EnsureLoaded();
  Bind(FFindFirst, "FindFirst", true);
  return FFindFirst(Handle, Wildcard.c_str(), &Info);
}

int TArchiverDll::FindNext(HARC Handle, TArchiverMemberInfo& Info) {
  // Handle comes from OpenArchive, which has already loaded the library, so no load is tried here.
  Bind(FFindNext, "FindNext", true);
  return FFindNext(Handle, &Info);
}

int TArchiverDll::KillOwnerWindowEx(void* Window) {
  // An optional entry: a library without it gives 0, the same as a call that returned 0, and
  // nothing is thrown.
  return Bind(FKillOwnerWindowEx, "KillOwnerWindowEx", false) ? FKillOwnerWindowEx(Window) : 0;
}

HARC TArchiverDll::OpenArchive(void* Window, const std::string& FileName, uint32_t Mode) {
  EnsureLoaded();
  Bind(FOpenArchive, "OpenArchive", true);
  return FOpenArchive(Window, FileName.c_str(), Mode);
}

int TArchiverDll::SetOwnerWindowEx(void* Window, TArchiverProgressProc Callback) {
  return Bind(FSetOwnerWindowEx, "SetOwnerWindowEx", false) ? FSetOwnerWindowEx(Window, Callback) : 0;
}

int TArchiverDll::GetWriteTimeEx(HARC Handle, TArchiverFileTime& Time) {
  // Here 0 means Time was not supplied, either by the call or for want of the entry;
  // CompleteMember then falls back to the DOS stamp. The other time and size getters follow the
  // same rule.
  return Bind(FGetWriteTimeEx, "GetWriteTimeEx", false) ? FGetWriteTimeEx(Handle, &Time) : 0;
}

int TArchiverDll::GetCreateTimeEx(HARC Handle, TArchiverFileTime& Time) {
  return Bind(FGetCreateTimeEx, "GetCreateTimeEx", false) ? FGetCreateTimeEx(Handle, &Time) : 0;
}

int TArchiverDll::GetAccessTimeEx(HARC Handle, TArchiverFileTime& Time) {
  return Bind(FGetAccessTimeEx, "GetAccessTimeEx", false) ? FGetAccessTimeEx(Handle, &Time) : 0;
}

int TArchiverDll::GetOriginalSizeEx(HARC Handle, uint64_t& Size) {
  return Bind(FGetOriginalSizeEx, "GetOriginalSizeEx", false) ? FGetOriginalSizeEx(Handle, &Size) : 0;
}

int TArchiverDll::GetCompressedSizeEx(HARC Handle, uint64_t& Size) {
  return Bind(FGetCompressedSizeEx, "GetCompressedSizeEx", false) ? FGetCompressedSizeEx(Handle, &Size) : 0;
}

int TArchiverDll::GetArchiveType(const std::string& FileName) {
  EnsureLoaded();
  Bind(FGetArchiveType, "GetArchiveType", true);
  return FGetArchiveType(FileName.c_str());
}

int TArchiverDll::SetEnumMembersProc64(TArchiverEnumMembersProc Callback, uint32_t Value) {
  // Every enumeration starts from a freshly loaded library.
  EnsureLoaded();
  // Freeing also empties the slots, so Bind below finds the entry in the new load. Handles, a list
  // password or an owner window from before the reload must be treated as lost, which is why
  // callers do this step first.
  FreeDLL();
  EnsureLoaded();
  return Bind(FSetEnumMembersProc64, "SetEnumMembersProc64", false) ? FSetEnumMembersProc64(Callback, Value) : 0;
}

int TArchiverDll::ClearEnumMembersProc64() {
  EnsureLoaded();
  return Bind(FClearEnumMembersProc64, "ClearEnumMembersProc64", false) ? FClearEnumMembersProc64() : 0;
}

int TArchiverDll::SetPassword(const std::string& Password) {
  EnsureLoaded();
  return Bind(FSetPassword, "SetPassword", false) ? FSetPassword(Password.c_str()) : 0;
}

int TArchiverDll::PasswordWanted() {
  EnsureLoaded();
  return Bind(FPasswordWanted, "PasswordWanted", false) ? FPasswordWanted() : 0;
}

bool TArchiverDll::GetFileName(HARC Handle, std::string& Name) {
  if (!Bind(FGetFileName, "GetFileName", false)) return false;
  // A first call without a buffer asks for the length, and a second fetches the text. For 600
  // characters the buffer is 601, leaving room for an ending zero, and is then cut to 600. A
  // differing second length counts as failure, and Name is changed only on success.
  const int n = FGetFileName(Handle, nullptr, 0);
  if (n < 0) return false;
  std::string buf(static_cast<std::size_t>(n) + 1, '\0');
  if (FGetFileName(Handle, buf.data(), static_cast<uint32_t>(buf.size())) != n) return false;
  buf.resize(static_cast<std::size_t>(n));
  Name = std::move(buf);
  return true;
}

// ---- the abstract driver ---------------------------------------------------------------------

void TArchiver::LoadDLL() { throw EArchiver("Abstract method 'TArchiver.LoadDLL' was called"); }

// A driver has to override both this and LoadDLL, since ReloadDLL calls the two of them.
void TArchiver::FreeDLL() { throw EArchiver("Abstract method 'TArchiver.FreeDLL' was called"); }

TCustomArchiverDll& TArchiver::Dll() {
  TCustomArchiverDll* d = GetArchiverDll();
  if (!d) throw ENoArchiverDLL("no archiver library");
  return *d;
}

// Library calls need the full TArchiverDll binding, so a driver that returns no library object, or
// one of another class, ends in an exception here and not in a null call.
TArchiverDll& TArchiver::Bound() {
  auto* d = dynamic_cast<TArchiverDll*>(&Dll());
  if (!d) throw EArchiver("no archiver library");
  return *d;
}

HARC TArchiver::OpenArchive(void* Window, const std::string& Archive, uint32_t Mode) {
  // The archive name goes through ExpandName here, whereas the command operations pass it to their
  // builder as given.
  return Bound().OpenArchive(Window, ExpandName(Archive), Mode);
}

int TArchiver::FindFirst(HARC Handle, const std::string& Wildcard, TArchiverMemberInfo& Member) {
  return Bound().FindFirst(Handle, Wildcard, Member);
}

int TArchiver::FindNext(HARC Handle, TArchiverMemberInfo& Member) { return Bound().FindNext(Handle, Member); }

void TArchiver::CloseArchive(HARC Handle) { Bound().CloseArchive(Handle); }

// The default leaves Skip as it was, so without an override every member goes on to the
// component's event.
void TArchiver::EnumMemberFilter(TEnumMemberInfo64& /*Info*/, const TArchiverOptions& /*Options*/, bool& /*Skip*/) {}

// Output serves as a fixed buffer: its present size is the capacity, and it does not grow. The
// library writes in place, so the text ends at the first zero character and not at size().
int TArchiver::RunCommand(void* Window, const TArchiverCommand& Command, std::string& Output) {
  return Bound().Command(Window, Command.Args, Output.empty() ? nullptr : Output.data(),
                         static_cast<uint32_t>(Output.size()));
}

// Command is set between building and running, so the text can be read even if the run throws; if
// the builder throws, it keeps its earlier value. The local command wipes its password switches on
// return. Pack, DeleteItems, UpdateItems and MakeSfx work the same way with their own builders.
int TArchiver::Extract(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                       bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                       const TArchiverOptions& Options) {
  const TArchiverCommand c = BuildExtractCommand(Archive, UseResponseFile, Names, Folder, Options);
  Command = c.Text;
  return RunCommand(Window, c, Output);
}

int TArchiver::Pack(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                    bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                    const TArchiverOptions& Options) {
  const TArchiverCommand c = BuildPackCommand(Archive, UseResponseFile, Names, Folder, Options);
  Command = c.Text;
  return RunCommand(Window, c, Output);
}

int TArchiver::DeleteItems(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                           bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                           const TArchiverOptions& Options) {
  const TArchiverCommand c = BuildDeleteCommand(Archive, UseResponseFile, Names, Folder, Options);
  Command = c.Text;
  return RunCommand(Window, c, Output);
}

int TArchiver::UpdateItems(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                           bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                           const TArchiverOptions& Options) {
  const TArchiverCommand c = BuildUpdateCommand(Archive, UseResponseFile, Names, Folder, Options);
  Command = c.Text;
  return RunCommand(Window, c, Output);
}

int TArchiver::MakeSfx(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                       const std::string& Folder, const TArchiverOptions& Options) {
  const TArchiverCommand c = BuildSfxCommand(Archive, Folder, Options);
  Command = c.Text;
  return RunCommand(Window, c, Output);
}

int TArchiver::ExtractMem(void* Window, const std::string& Archive, const TArchiverOptions& Options, void* Buffer,
                          uint32_t BufferSize, int64_t* Time, uint16_t* Attributes, uint32_t* WriteSize) {
  // No display text is handed back on this path; the arguments go directly to the library's memory
  // entry.
  const TArchiverCommand c = BuildExtractMemCommand(Archive, Options);
  return Bound().ExtractMem(Window, c.Args, Buffer, BufferSize, Time, Attributes, WriteSize);
}

int TArchiver::CheckArchive(const std::string& Name, int Mode, int Extra) {
  return Bound().CheckArchive(Name, Mode + Extra);
}

TArchiverCommand TArchiver::BuildPackCommand(const std::string&, bool, const std::vector<std::string>&,
                                             const std::string&, const TArchiverOptions&) {
  // The default builders refuse by throwing, so a driver overrides just those its format supports.
  // The refusal comes before the library is called and before the caller's command text changes.
  throw EArchiver("この形式では書庫ファイルの作成をサポートしておりません。");
}

TArchiverCommand TArchiver::BuildDeleteCommand(const std::string&, bool, const std::vector<std::string>&,
                                               const std::string&, const TArchiverOptions&) {
  throw EArchiver("この形式の書庫ではファイルの削除をサポートしておりません。");
}

TArchiverCommand TArchiver::BuildUpdateCommand(const std::string&, bool, const std::vector<std::string>&,
                                               const std::string&, const TArchiverOptions&) {
  throw EArchiver("この形式の書庫では書庫の更新をサポートしておりません。");
}

TArchiverCommand TArchiver::BuildSfxCommand(const std::string&, const std::string&, const TArchiverOptions&) {
  throw EArchiver("この形式では自己解凍書庫の作成をサポートしておりません。");
}

TArchiverCommand TArchiver::BuildExtractMemCommand(const std::string&, const TArchiverOptions&) {
  throw EArchiver("この形式ではメモリ展開をサポートしておりません。");
}

bool TArchiver::SetOwnerWindow(void* Window, TArchiverProgressProc Callback) {
  FOwnerWindow = Window;
  // False covers both a refusal by the library and a library without this entry.
  return Bound().SetOwnerWindowEx(Window, Callback) != 0;
}

bool TArchiver::KillOwnerWindow(void* Window) {
  const bool r = Bound().KillOwnerWindowEx(Window) != 0;
  FOwnerWindow = nullptr;
  return r;
}

void TArchiver::SetEnumMembersProc(TArchiverEnumMembersProc Callback, uint32_t Value) {
  Bound().SetEnumMembersProc64(Callback, Value);
}

void TArchiver::ClearEnumMembersProc() { Bound().ClearEnumMembersProc64(); }

// The first load makes a missing library show up as an exception before anything is freed.
// Whatever was registered with the old load is gone, so callbacks must be set afterwards.
void TArchiver::ReloadDLL() {
  LoadDLL();
  FreeDLL();
  LoadDLL();
}

int TArchiver::SetListPassword(const std::string& Password) { return Bound().SetPassword(Password); }

// Only an answer of exactly 1 counts as yes; a library without the entry answers 0 and so gives
// false.
bool TArchiver::ListPasswordWanted() { return Bound().PasswordWanted() == 1; }

int TArchiver::AddFileNames(TCmdOpt& Cmd, TResFileUse Use, const std::vector<std::string>& Names,
                            const TArchiverOptions& Options) {
  // Both are needed for a response file: the use must be enabled and a file name set. Otherwise
  // each name becomes an operand of its own.
  if (Options.ResFileUsage().Contains(Use) && !Options.ResFileName().empty()) {
    Cmd.AddResponseFile(Options.ResFileName(), Names);
  } else {
    for (const std::string& n : Names) Cmd.AddSwitch("", Cmd.ConvertName ? Cmd.ConvertName(n) : n);
  }
  // The user's own list is added in either case, after the names, and is split at unquoted blanks.
  Cmd.AddOperandText(Options.UserFileList());
  // Counts the names passed in, not the operands made: three names with one empty give 3, though
  // AddSwitch drops the empty one. The user's list is not counted.
  return static_cast<int>(Names.size());
}

// ---- routines --------------------------------------------------------------------------------

std::vector<std::string> ArgsToStringList(const std::vector<TArchiverArg>& Args) {
  // Flattens the arguments in order, leaving out empty strings and null pointers: "a", a null
  // pointer and the list {"", "b"} give "a", "b".
  std::vector<std::string> out;
  const auto add = [&](const std::string& s) {
    if (!s.empty()) out.push_back(s);
  };
  for (const TArchiverArg& a : Args) {
    if (const auto* s = std::get_if<std::string>(&a)) {
      add(*s);
    } else if (const auto* p = std::get_if<const char*>(&a)) {
      if (*p) add(*p);
    } else if (const auto* pp = std::get_if<const char* const*>(&a)) {
      // This form is an array of C strings that must end with a null pointer; a null array is
      // taken as empty.
      for (const char* const* q = *pp; q && *q; ++q) add(*q);
    } else if (const auto* v = std::get_if<std::vector<std::string>>(&a)) {
      for (const std::string& item : *v) add(item);
    }
  }
  return out;
}

TDateTime ArcDateToDateTime(uint16_t DosDate, uint16_t DosTime) {
  // Both words zero stand for "no date"; decoding them would give month 0 and day 0.
  if (DosDate == 0 && DosTime == 0) return 0;
  // The date word holds the year since 1980 in 7 bits, the month in 4 and the day in 5: 0x5821
  // gives 44, 1, 1, so 2024-01-01. The time word holds hour, minute and half seconds: 0x6BC5 gives
  // 13, 30, 5, so 13:30:10. Odd seconds cannot be stored.
  const int year = 1980 + (DosDate >> 9), month = (DosDate >> 5) & 15, day = DosDate & 31;
  const int hour = DosTime >> 11, minute = (DosTime >> 5) & 63, second = (DosTime & 31) * 2;
  try {
    return EncodeDateTimeParts(year, month, day, hour, minute, second);
  } catch (...) {
    // Fields that cannot be encoded give 0 as well, so 0 means either no date or an unusable one.
    return 0;
  }
}

bool DosDateTimeToUtcFileTime(uint16_t DosDate, uint16_t DosTime, TArchiverFileTime& FileTime) {
  // A missing stamp is a success with time 0, while an unusable one returns false further down and
  // leaves FileTime untouched.
  if (DosDate == 0 && DosTime == 0) {
    FileTime = 0;
    return true;
  }
  const TDateTime local = ArcDateToDateTime(DosDate, DosTime);
  if (local == 0) return false;
  try {
    // For 315532800 Unix seconds the sum is 11960006400, and the result is 119600064000000000
    // ticks.
    const int64_t unixSeconds = DateTimeToUnixTime(local);
    // 100-ns ticks from 1601 to 1970: 11644473600 seconds.
    FileTime = static_cast<TArchiverFileTime>((unixSeconds + 11644473600LL) * 10000000LL);
    return true;
  } catch (...) {
    return false;
  }
}

std::string JoinFolderName(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return Name;
  // All leading slashes are removed, so "//a/b" is joined as "a/b". With an empty Folder the name
  // was already returned above with its slashes kept.
  std::string n = Name;
  while (!n.empty() && n[0] == '/') n.erase(0, 1);
  return AppendBackslash(Folder) + n;
}

// Despite the name, the change goes from backslash to slash: a\b becomes a/b.
std::string ToBackslashes(const std::string& Text) { return ReplaceChar(Text, '\\', '/'); }

std::string ReplaceChar(const std::string& Text, char From, char To) {
  std::string r = Text;
  std::replace(r.begin(), r.end(), From, To);
  return r;
}

std::string StripLeadingBackslash(const std::string& Text) {
  // Removes one separator of either kind at most, so "//a" becomes "/a"; JoinFolderName strips the
  // whole run of slashes.
  return !Text.empty() && (Text[0] == '/' || Text[0] == '\\') ? Text.substr(1) : Text;
}
