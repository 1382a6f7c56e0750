// The outside archiver layer's component: TArchiveFile drives an archiver library of the
// common family (one command entry for extract, add and delete, and listing entries)
// through a driver; the only concrete driver is TSevenZip32 (SevenZip32.h), made whenever
// the archiver type becomes at7z. The driver side of the layer is in Archiver.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/outside/Archiver.h"

// ---- the component -------------------------------------------------------------------------

using TArchiverProgressEvent = std::function<void(TObject* Sender, int State, LPEXTRACTINGINFOEX Info, bool& Abort)>;
using TArchiverEnumMemberEvent = std::function<void(TObject* Sender, TEnumMemberInfo64& Member, bool& Abort)>;

class TArchiveFile : public TObject {
 public:
  TArchiveFile();
  ~TArchiveFile() override;

  const std::string& FileName() const { return FFileName; }
  // Sets ArchiverType from the extension first, then stores the name.
  void SetFileName(const std::string& Value);
  int OutputSize() const { return static_cast<int>(FOutput.size()); }
  void SetOutputSize(int Value);
  TArchiverOptions& Options() { return *FOptions; }
  TArchiverType ArchiverType() const { return FArchiverType; }
  // at7z makes a new TSevenZip32 (which loads the library) in place of the old driver;
  // attNone is ignored; any other value is stored and the driver kept.
  void SetArchiverType(TArchiverType Value);
  // While designing, SetArchiverType only stores the value.
  void SetDesigning(bool Value) { FDesigning = Value; }
  TArchiver* Archiver() const { return FArchiver.get(); }
  // The text of the last command built (never a password).
  const std::string& CommandLine() const { return FCommandLine; }

  TArchiverProgressEvent OnProgress;
  TArchiverEnumMemberEvent OnEnumMember;

  // Options null: the component's own. Each returns the library's (or the driver's) result.
  int Extract(void* Window, const TArchiverOptions* Options, const std::vector<std::string>& Names,
              const std::string& Folder);
  int Pack(void* Window, const TArchiverOptions* Options, const std::vector<std::string>& Names,
           const std::string& Folder);
  int DeleteItems(void* Window, const TArchiverOptions* Options, const std::vector<std::string>& Names,
                  const std::string& Folder);
  int MakeSfx(void* Window, const TArchiverOptions* Options, const std::string& Folder);
  // True when the library gave no handle (opening failed), False when open. The password
  // switch of the options (job) is handed to the library for this listing only.
  bool OpenArchive(void* Window, uint32_t Mode);
  // After an OpenArchive that failed: True when it failed for want of a (right) password.
  bool PasswordWanted() const { return FPasswordWanted; }
  int FindFirst(const std::string& Wildcard, TArchiverMemberInfo& Member);
  int FindNext(TArchiverMemberInfo& Member);
  // The whole name of the member the last FindFirst/FindNext gave: the record's FileName
  // holds 512 bytes, a library may know a longer one.
  const std::string& MemberName() const { return FMemberName; }
  void CloseArchive();
  // The library's output up to its first zero character.
  std::string GetOutput() const;

  // The files an extraction collected as extra streams (kept as ordinary files: no volume
  // here holds named streams).
  const std::vector<std::string>& CollectedStreams() const { return FCollected; }

 private:
  struct TOwnerWindow;
  static int OwnerWindowProc(void* Window, int State, LPEXTRACTINGINFOEX Info);
  static int EnumMembersCallback(TEnumMemberInfo64* Member);
  void DetectType();
  TArchiver& RequireArchiver();
  void BeginCallbacks(const TArchiverOptions& Options);
  void EndCallbacks(const TArchiverOptions& Options);
  void CompleteMember(TArchiverMemberInfo& Member);
  void CollectStream(int State, LPEXTRACTINGINFOEX Info);

  TArchiverType FArchiverType = attAutoDetect;
  std::unique_ptr<TArchiver> FArchiver;
  std::unique_ptr<TArchiverOptions> FOptions;
  std::string FFileName;
  std::string FCommandLine;
  bool FPasswordWanted = false;
  std::string FOutput;
  std::unique_ptr<TOwnerWindow> FOwnerWindow;
  std::function<void(int State, LPEXTRACTINGINFOEX Info)> FProgressHook;
  const TArchiverOptions* FRunOptions = nullptr;
  std::vector<std::string> FCollected;
  std::string FCollectSeparator;
  HARC FHandle = 0;
  std::string FMemberName;
  bool FDesigning = false;
};

// ---- routines ------------------------------------------------------------------------------

// By extension (case ignored): the type table; otherwise at7z when CanSevenZipOpen accepts
// the file, else attNone.
TArchiverType ArchiverTypeFromFileName(const std::string& FileName, bool ByExtension);
