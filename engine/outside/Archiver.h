// The outside archiver layer's driver side: the option set TArchiverOptions, the command
// builder TCmdOpt, the entry binder TCustomArchiverDll/TArchiverDll, the abstract driver
// TArchiver, the exceptions under EArchiver and the layer's small routines. The component
// that places and drives a driver is TArchiveFile (ARCHIVES.h).
//
// A command is built twice over: as the text a user may see (switches and names in double
// quotes, a password never shown) and as the argument vector the library runs (switches,
// then "--", then the archive and the names), so no name can ever read as a switch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/Consts.h"
#include "platform/archiverapi/ArchiverApi.h"

enum TArchiverType : uint8_t {
  attLha, attZip, attCab, attArj, attTar, attTgz, attBZ2, attRar, attBga, attYz1, attGCA, attBel, at7z,
  attNone, attAutoDetect
};
enum TPackFilter : uint8_t { pfArchiver, pfComponent };
enum TResFileUse : uint8_t { ruOnPack, ruOnUnpack, ruOnRemoveItem, ruOnUpdate };
using TResFileUsage = TSet<TResFileUse>;

// ---- exceptions ----------------------------------------------------------------------------

class EArchiver : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The library cannot be loaded.
class ENoArchiverDLL : public EArchiver {
 public:
  using EArchiver::EArchiver;
};
// A required entry is missing from the library.
class EEntryNotFound : public EArchiver {
 public:
  using EArchiver::EArchiver;
};
// A file needed to make a self-extractor is missing.
class ESfxNoRequiredFile : public EArchiver {
 public:
  ESfxNoRequiredFile(const std::string& ArchiverName, const std::string& SfxKind, const std::string& RequiredFile);
  const std::string& ArchiverName() const { return FArchiverName; }
  const std::string& SfxKind() const { return FSfxKind; }
  const std::string& RequiredFile() const { return FRequiredFile; }

 private:
  std::string FArchiverName, FSfxKind, FRequiredFile;
};

// ---- options -------------------------------------------------------------------------------

// The one-byte switches (-1 when not set) and the text switches (empty when not set).
#define QP_ARCHIVER_BYTE_SWITCHES(X)                                                                      \
  X(a) X(c) X(e) X(f) X(h) X(i) X(l) X(m) X(n) X(o) X(p) X(r) X(s) X(t) X(u) X(x) X(y) X(z) X(jc) X(jd) \
  X(je) X(jf) X(jh) X(ji) X(jm) X(jn) X(jp) X(jr) X(jsb) X(jsc) X(jsd) X(jse) X(jsf) X(jsl) X(jso)      \
  X(jss) X(jst) X(jsv) X(jsz) X(jw) X(jyc) X(jyd) X(jyk) X(jyn) X(jyo) X(ga) X(gd) X(ge) X(gf) X(gj)    \
  X(gm) X(gn) X(go) X(gp) X(gs) X(gu) X(gw) X(gya) X(gyc) X(gyo) X(gyq) X(gys) X(gyx)
#define QP_ARCHIVER_TEXT_SWITCHES(X) X(w) X(jo) X(job) X(jz) X(gr) X(gyd) X(gye) X(gyt) X(gyw)

class TArchiverOptions : public TObject {
 public:
  TArchiverOptions();
  ~TArchiverOptions() override;  // the password switch is wiped
  TArchiverOptions(const TArchiverOptions& Source) : TArchiverOptions() { Source.AssignTo(*this); }
  TArchiverOptions& operator=(const TArchiverOptions& Source) {
    if (this != &Source) Source.AssignTo(*this);
    return *this;
  }

#define QP_BYTE_ACCESS(N) \
  int8_t N() const { return F_##N; } \
  void Set##N(int8_t Value) { F_##N = Value; }
  QP_ARCHIVER_BYTE_SWITCHES(QP_BYTE_ACCESS)
#undef QP_BYTE_ACCESS
#define QP_TEXT_ACCESS(N) \
  const std::string& N() const { return F_##N; } \
  void Set##N(const std::string& Value) { ReplaceText(F_##N, Value); }
  QP_ARCHIVER_TEXT_SWITCHES(QP_TEXT_ACCESS)
#undef QP_TEXT_ACCESS

  const std::vector<std::string>& jx() const { return F_jx; }
  void Setjx(const std::vector<std::string>& Value) { F_jx = Value; }
  // Appended unchanged to every command (switches).
  const std::string& UserOptions() const { return FUserOptions; }
  void SetUserOptions(const std::string& Value) { FUserOptions = Value; }
  // Appended unchanged after the names.
  const std::string& UserFileList() const { return FUserFileList; }
  void SetUserFileList(const std::string& Value) { FUserFileList = Value; }
  TPackFilter PackFilter() const { return FPackFilter; }
  void SetPackFilter(TPackFilter Value) { FPackFilter = Value; }
  const std::string& ResFileName() const { return FResFileName; }
  void SetResFileName(const std::string& Value) { FResFileName = Value; }
  TResFileUsage ResFileUsage() const { return FResFileUsage; }
  void SetResFileUsage(TResFileUsage Value) { FResFileUsage = Value; }
  bool IncludeExtraStreams() const { return FIncludeExtraStreams; }
  void SetIncludeExtraStreams(bool Value) { FIncludeExtraStreams = Value; }
  const std::string& StreamSeparator() const { return FStreamSeparator; }
  void SetStreamSeparator(const std::string& Value) { FStreamSeparator = Value; }

  // Copies every switch, jx, UserOptions, UserFileList, PackFilter, ResFileName,
  // ResFileUsage, StreamSeparator and IncludeExtraStreams.
  void AssignTo(TArchiverOptions& Dest) const;
  // Every switch unset, jx and the texts emptied, PackFilter pfComponent, ResFileUsage
  // [ruOnPack, ruOnUnpack, ruOnRemoveItem]; IncludeExtraStreams and StreamSeparator stay.
  void Clear();

 private:
  // Wipes what the field held before it takes the new text (the password switch is one).
  static void ReplaceText(std::string& Field, const std::string& Value);
#define QP_BYTE_FIELD(N) int8_t F_##N = -1;
  QP_ARCHIVER_BYTE_SWITCHES(QP_BYTE_FIELD)
#undef QP_BYTE_FIELD
#define QP_TEXT_FIELD(N) std::string F_##N;
  QP_ARCHIVER_TEXT_SWITCHES(QP_TEXT_FIELD)
#undef QP_TEXT_FIELD
  std::vector<std::string> F_jx;
  std::string FUserOptions;
  std::string FUserFileList;
  TPackFilter FPackFilter = pfComponent;
  std::string FResFileName;
  TResFileUsage FResFileUsage;
  bool FIncludeExtraStreams = true;
  std::string FStreamSeparator = ";#";
};

// ---- command builder -----------------------------------------------------------------------

// Splits a command text at blanks outside double quotes; the quotes themselves go.
std::vector<std::string> SplitCommandText(const std::string& Text);

class TCmdOpt {
 public:
  TCmdOpt() = default;
  ~TCmdOpt();

  // False: a switch and its value form one quoted token (never changed here).
  bool Quoted = false;
  // Converts each name before it is added; unset: names pass unchanged.
  std::function<std::string(const std::string&)> ConvertName;

  // The command text: a blank and the token for each token added. Never holds a password.
  const std::string& Text() const { return FText; }
  // The argument vector: the switches, "--", then the archive and the names.
  std::vector<std::string> Args() const;

  // A blank and Text unchanged; its words (quotes honoured) are switches.
  void Add(const std::string& Text);
  // Nothing for an empty Value. Without a switch, the value in double quotes (an operand:
  // the archive or a name); otherwise "-" + Switch + Value in double quotes (a switch that
  // begins with a blank loses it and gets no "-").
  void AddSwitch(const std::string& Switch, const std::string& Value);
  // AddSwitch with "/" appended to a folder that lacks one; nothing for an empty folder.
  void AddFolderSwitch(const std::string& Switch, const std::string& Folder);
  // AddSwitch(Switch, name) for every name.
  void AddNames(const std::string& Switch, const std::vector<std::string>& Names);
  // Prefix followed by Value in double quotes, as one switch ("-w\"/tmp/x/\"").
  void AddQuoted(const std::string& Prefix, const std::string& Value);
  // The password switch: the library gets Prefix + Password; the text shows no password.
  void AddPassword(const std::string& Prefix, const std::string& Password);
  // Names after the archive: a blank and Text unchanged (quotes honoured).
  void AddOperandText(const std::string& Text);
  // Writes every name, converted and in double quotes, one a line ending in CR LF, into a
  // new file of that name (an old file or link of that name is replaced, never written
  // through) and adds "@" and the file name as one quoted token. False when the file could
  // not be written.
  bool AddResponseFile(const std::string& FileName, const std::vector<std::string>& Names);

 private:
  void Append(const std::string& Token);
  std::string FText;
  std::vector<std::string> FSwitches;
  std::vector<std::string> FOperands;
};

// A command as the driver built it: the text a user may see and the vector the library runs.
struct TArchiverCommand {
  std::string Text;
  std::vector<std::string> Args;
  ~TArchiverCommand();  // a password switch is wiped
};

// ---- library binding -----------------------------------------------------------------------

// The bound entries of an archiver library; every pointer empty until first use.
class TCustomArchiverDll {
 public:
  virtual ~TCustomArchiverDll() = default;
  virtual void LoadDLL() = 0;
  virtual void FreeDLL() = 0;

 protected:
  TArcCommandFn FCommand = nullptr;
  TArcCommandFn FCommand2 = nullptr;
  TArcCheckArchiveFn FCheckArchive = nullptr;
  TArcCloseArchiveFn FCloseArchive = nullptr;
  TArcExtractMemFn FExtractMem = nullptr;
  TArcFindFirstFn FFindFirst = nullptr;
  TArcFindNextFn FFindNext = nullptr;
  TArcKillOwnerWindowExFn FKillOwnerWindowEx = nullptr;
  TArcOpenArchiveFn FOpenArchive = nullptr;
  TArcSetOwnerWindowExFn FSetOwnerWindowEx = nullptr;
  TArcGetFileTimeFn FGetWriteTimeEx = nullptr;
  TArcGetFileTimeFn FGetCreateTimeEx = nullptr;
  TArcGetFileTimeFn FGetAccessTimeEx = nullptr;
  TArcGetSizeFn FGetOriginalSizeEx = nullptr;
  TArcGetSizeFn FGetCompressedSizeEx = nullptr;
  TArcGetArchiveTypeFn FGetArchiveType = nullptr;
  TArcSetEnumMembersProcFn FSetEnumMembersProc64 = nullptr;
  TArcClearEnumMembersProcFn FClearEnumMembersProc64 = nullptr;
  TArcSetPasswordFn FSetPassword = nullptr;
  TArcPasswordWantedFn FPasswordWanted = nullptr;
  TArcGetFileNameFn FGetFileName = nullptr;
};

// Binds each entry on first use as Prefix + suffix ("SevenZipOpenArchive"; the command entry
// is the prefix alone). A missing required entry raises EEntryNotFound; a missing optional
// one makes its operation return 0. The library is loaded by file name from the library
// folder (LoadLibraryQuiet), never through the search path.
class TArchiverDll : public TCustomArchiverDll {
 public:
  TArchiverDll(const std::string& Name, const std::string& DllFileName, const std::string& Prefix);
  ~TArchiverDll() override;

  // Loads once; ENoArchiverDLL when the library cannot be loaded.
  void LoadDLL() override;
  // Forgets every bound entry and frees the library.
  void FreeDLL() override;

  const std::string& Name() const { return FName; }
  const std::string& DllFileName() const { return FDllFileName; }
  const std::string& Prefix() const { return FPrefix; }
  void* Module() const { return FModule; }

  int Command(void* Window, const std::vector<std::string>& Args, char* Output, uint32_t OutputSize);
  int Command2(void* Window, const std::vector<std::string>& Args, char* Output, uint32_t OutputSize);
  int CheckArchive(const std::string& FileName, int Mode);
  int CloseArchive(HARC Handle);
  int ExtractMem(void* Window, const std::vector<std::string>& Args, void* Buffer, uint32_t BufferSize,
                 int64_t* Time, uint16_t* Attributes, uint32_t* WriteSize);
  int FindFirst(HARC Handle, const std::string& Wildcard, TArchiverMemberInfo& Info);
  int FindNext(HARC Handle, TArchiverMemberInfo& Info);
  int KillOwnerWindowEx(void* Window);
  HARC OpenArchive(void* Window, const std::string& FileName, uint32_t Mode);
  int SetOwnerWindowEx(void* Window, TArchiverProgressProc Callback);
  int GetWriteTimeEx(HARC Handle, TArchiverFileTime& Time);
  int GetCreateTimeEx(HARC Handle, TArchiverFileTime& Time);
  int GetAccessTimeEx(HARC Handle, TArchiverFileTime& Time);
  int GetOriginalSizeEx(HARC Handle, uint64_t& Size);
  int GetCompressedSizeEx(HARC Handle, uint64_t& Size);
  int GetArchiveType(const std::string& FileName);
  int SetEnumMembersProc64(TArchiverEnumMembersProc Callback, uint32_t Value);
  int ClearEnumMembersProc64();
  // Optional entry of ours: the password a listing uses (never put into a command text).
  int SetPassword(const std::string& Password);
  // Optional entry of ours: 1 when the last listing failed for want of a (right) password.
  int PasswordWanted();
  // Optional entry of ours: the whole name of the current member; false when the library
  // has no such entry or no current member.
  bool GetFileName(HARC Handle, std::string& Name);

 private:
  // Binds Slot to Prefix + Suffix; false for a missing optional entry.
  template <class Fn>
  bool Bind(Fn& Slot, const char* Suffix, bool Required);
  void EnsureLoaded();

  void* FModule = nullptr;
  std::string FName;
  std::string FDllFileName;
  std::string FPrefix;
};

// ---- the abstract driver -------------------------------------------------------------------

class TArchiver {
 public:
  TArchiver() = default;
  virtual ~TArchiver() = default;
  TArchiver(const TArchiver&) = delete;
  TArchiver& operator=(const TArchiver&) = delete;

  virtual void LoadDLL();
  virtual void FreeDLL();
  virtual TCustomArchiverDll* GetArchiverDll() = 0;
  // The archive name is expanded to a full path first; 0 when the library cannot open it.
  virtual HARC OpenArchive(void* Window, const std::string& Archive, uint32_t Mode);
  virtual int FindFirst(HARC Handle, const std::string& Wildcard, TArchiverMemberInfo& Member);
  virtual int FindNext(HARC Handle, TArchiverMemberInfo& Member);
  virtual void CloseArchive(HARC Handle);
  // Nothing here: Skip stays false.
  virtual void EnumMemberFilter(TEnumMemberInfo64& Info, const TArchiverOptions& Options, bool& Skip);
  // Build the command (handed back in Command), then run it; the library's result.
  virtual int Extract(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                      bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                      const TArchiverOptions& Options);
  virtual int Pack(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                   bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                   const TArchiverOptions& Options);
  virtual int DeleteItems(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                          bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                          const TArchiverOptions& Options);
  virtual int UpdateItems(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                          bool UseResponseFile, const std::vector<std::string>& Names, const std::string& Folder,
                          const TArchiverOptions& Options);
  virtual int MakeSfx(void* Window, const std::string& Archive, std::string& Output, std::string& Command,
                      const std::string& Folder, const TArchiverOptions& Options);
  virtual int ExtractMem(void* Window, const std::string& Archive, const TArchiverOptions& Options, void* Buffer,
                         uint32_t BufferSize, int64_t* Time, uint16_t* Attributes, uint32_t* WriteSize);
  virtual int CheckArchive(const std::string& Name, int Mode, int Extra);

  virtual TArchiverCommand BuildExtractCommand(const std::string& Archive, bool UseResponseFile,
                                               const std::vector<std::string>& Names, const std::string& Folder,
                                               const TArchiverOptions& Options) = 0;
  virtual TArchiverCommand BuildPackCommand(const std::string& Archive, bool UseResponseFile,
                                            const std::vector<std::string>& Names, const std::string& Folder,
                                            const TArchiverOptions& Options);
  virtual TArchiverCommand BuildDeleteCommand(const std::string& Archive, bool UseResponseFile,
                                              const std::vector<std::string>& Names, const std::string& Folder,
                                              const TArchiverOptions& Options);
  virtual TArchiverCommand BuildUpdateCommand(const std::string& Archive, bool UseResponseFile,
                                              const std::vector<std::string>& Names, const std::string& Folder,
                                              const TArchiverOptions& Options);
  virtual TArchiverCommand BuildSfxCommand(const std::string& Archive, const std::string& Folder,
                                           const TArchiverOptions& Options);
  virtual TArchiverCommand BuildExtractMemCommand(const std::string& Archive, const TArchiverOptions& Options);

  // Remembers the window and hands it and the callback to the library; True when the
  // library took them.
  virtual bool SetOwnerWindow(void* Window, TArchiverProgressProc Callback);
  virtual bool KillOwnerWindow(void* Window);
  virtual void SetEnumMembersProc(TArchiverEnumMembersProc Callback, uint32_t Value);
  virtual void ClearEnumMembersProc();
  // LoadDLL, FreeDLL, LoadDLL.
  virtual void ReloadDLL();

  // Hands the password for the next listing to the library (optional entry; 0 without it).
  int SetListPassword(const std::string& Password);
  // True when the last listing failed for want of a (right) password (optional entry).
  bool ListPasswordWanted();
  // Runs a command through the library's command entry; the output text goes into Output
  // (its size is the buffer's; none when empty).
  int RunCommand(void* Window, const TArchiverCommand& Command, std::string& Output);
  // Adds the names: through a response file when the operation's usage bit is set and
  // ResFileName is not empty, else each as a quoted token; then UserFileList unchanged.
  // Returns the number of names.
  int AddFileNames(TCmdOpt& Cmd, TResFileUse Use, const std::vector<std::string>& Names,
                   const TArchiverOptions& Options);
  void* OwnerWindow() const { return FOwnerWindow; }

 protected:
  TCustomArchiverDll& Dll();
  TArchiverDll& Bound();

 private:
  void* FOwnerWindow = nullptr;
};

// ---- routines ------------------------------------------------------------------------------

// One argument of an open name list.
using TArchiverArg = std::variant<std::string, const char*, const char* const*, std::vector<std::string>>;
// Every text of the arguments, empty ones skipped.
std::vector<std::string> ArgsToStringList(const std::vector<TArchiverArg>& Args);

// A local DOS date and time; 0 when both words are 0 or the pair is not a valid date.
TDateTime ArcDateToDateTime(uint16_t DosDate, uint16_t DosTime);
// Both words 0: a zero time, True. Otherwise local DOS -> UTC; False when it fails.
bool DosDateTimeToUtcFileTime(uint16_t DosDate, uint16_t DosTime, TArchiverFileTime& FileTime);
// Name alone for an empty folder; otherwise folder and name with exactly one "/" between.
std::string JoinFolderName(const std::string& Folder, const std::string& Name);
// Separators in host form: every "\" becomes "/".
std::string ToBackslashes(const std::string& Text);
std::string ReplaceChar(const std::string& Text, char From, char To);
// The text without its first character when that is a separator.
std::string StripLeadingBackslash(const std::string& Text);
