// The RAR extractor: lists, tests and extracts RAR archives (RAR 4 and RAR 5, volume sets)
// through the RAR reading library libunrar.so, bound once per process. The library decodes;
// the entries' data comes back block by block and goes through the engine's own output
// routine, so files are written by the one safe writer of the extraction driver and tested
// entries get a CRC verdict. Enciphered data cannot be deciphered here: such entries are
// reported and nothing is written for them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "platform/archiverapi/UnrarApi.h"

class TArcDir;

// Binds the library (once per process; later calls do nothing). False when it is absent or
// lacks an entry; the substitute routines then answer every call.
bool RarLibraryInit();
// Frees the library and clears the presence flag.
void RarLibraryDone();
bool RarLibraryPresent();

class TUnRar : public TUnBase {
 public:
  TUnRar();
  ~TUnRar() override;

  // The component's own password (not the base's).
  const std::string& Password() const { return FRarPassword; }
  void SetPassword(const std::string& Value) { FRarPassword = Value; }

  void ExtractAll(TStream* Stream, int Arg) override;
  // Lists the archive; returns the number of entries the masks accept, folders included.
  // With a directory reader set, its entry view is filled and its OnRead fired for each file,
  // and for each folder when ShowEmptyDirs is set (ShownCount counts those).
  int ListEntries(const std::string& ArchiveName);

  // The directory reader that listing reports through (RarReadDirectory).
  void SetReader(TArcDir* Reader) { FReader = Reader; }
  void SetStartPosition(uint64_t Value) { FStartPosition = Value; }
  int ShownCount() const { return FShownCount; }
  int64_t ListedPacked() const { return FListedPacked; }
  int64_t ListedUnpacked() const { return FListedUnpacked; }

  // The library's callback (one component at a time per process).
  int Callback(unsigned Msg, intptr_t P1, intptr_t P2);

 private:
  void ExtractRar(const std::string& ArchiveName);
  // Runs the library's process entry for the current header; non-zero results are reported.
  int ProcessEntry(HRARARC Handle, int Operation, const std::string& Name);
  void ExtractEntry(HRARARC Handle, const RARHeaderDataEx& H, const std::string& Name, int& Result);
  uint32_t EngineAttributes(const RARHeaderDataEx& H) const;

  std::string FRarPassword;
  TArcDir* FReader = nullptr;
  uint64_t FBytesToCome = 0;
  uint8_t FOperation = 0;  // 0 none, 1 test, 2 extract
  uint8_t FTestFlag = 0;   // 1 no files written, 3 listing for the directory reader
  uint64_t FPartsPacked = 0;
  uint64_t FSnapshot = 0;
  uint64_t FHeaderPos = 0;
  uint64_t FStartPosition = 0;
  int64_t FListedPacked = 0;
  int64_t FListedUnpacked = 0;
  int FShownCount = 0;
  // The entry in work.
  uint64_t FEntryLeft = 0;
  uint64_t FEntrySize = 0;
  std::string FEntryName;
  std::string FHeaderVolume;
  TUnBaseOutput FOutput;
  std::string* FCollect = nullptr;  // link targets arrive here
  // Stored names of the files written in this run and their output paths (hard links).
  std::map<std::string, std::string> FWritten;
};

// The directory reader's listing of a RAR archive.
void RarReadDirectory(TArcDir& Reader);
// The reader's steps: the start step lists the whole archive through RarReadDirectory.
extern const TArcDirSteps RarDirSteps;
