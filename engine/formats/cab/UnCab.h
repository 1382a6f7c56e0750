// The cabinet reader: extracts and tests cabinet files through the decompression interface of
// the cabinet layer (libcabinet.so in the program folder, bound once on first use). Every file
// access of the layer goes through TStreamCabinetFileHandler on the engine's streams, and
// every decompressed block through the extraction driver's output routine, so files, streams,
// memory and test mode work as for every other extractor. Cabinets inside executables are
// read at their start offset; sets spread over several cabinets are followed through
// OnNextVolume. Also the cabinet support shared with the writer: the file handler, the
// cabinet error and the compression-type codes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/io/Streams.h"
#include "engine/read/UnBase.h"
#include "platform/archiverapi/CabinetApi.h"

// A failure of the cabinet layer that has no message of the engine's own.
class ECabinetError : public std::runtime_error {
 public:
  ECabinetError(int ACode, int AType);
  int Code;
  int Type;
};
// Raises ECabinetError: "Cabinet error %d (type %d)".
[[noreturn]] void RaiseCabinetError(int Code, int Type);

// Memory of the cabinet layer (zero-filled).
void* CabAlloc(uint32_t Size);
void CabFree(void* Block);

// Compression-type values of the layer: Type + Level * 16 + Memory * 256, and the LZX type
// of a window of 2^Window bytes (Window * 256 + 3).
uint16_t TcompFromTypeLevelMemory(int Type, int Level, int Memory);
uint16_t TcompFromLzxWindow(int Window);

// The six file operations the cabinet layer performs.
class TCabinetFileHandler : public TObject {
 public:
  ~TCabinetFileHandler() override = default;
  virtual intptr_t Open(const std::string& Name, int Flags, int Mode, int& Error) = 0;
  virtual uint32_t Read(intptr_t Handle, void* Buffer, uint32_t Count, int& Error) = 0;
  virtual uint32_t Write(intptr_t Handle, const void* Buffer, uint32_t Count, int& Error) = 0;
  virtual int Close(intptr_t Handle, int& Error) = 0;
  virtual int64_t Seek(intptr_t Handle, int64_t Distance, int Origin, int& Error) = 0;
  virtual int Delete(const std::string& Name, int& Error) = 0;
};

// The file operations on the engine's file streams. Errors: 0 when exactly the bytes asked
// for moved (or a read met the end of the file), else the errno value; -1 for a handle that is
// not open. Freeing the handler frees every stream still open.
class TStreamCabinetFileHandler : public TCabinetFileHandler {
 public:
  TStreamCabinetFileHandler();
  ~TStreamCabinetFileHandler() override;

  // Flags CAB_OPEN_*: CAB_OPEN_CREATE creates (or empties) the file, else CAB_OPEN_READWRITE,
  // CAB_OPEN_WRITE or reading; no link is followed for a file created. -1 with Error set on
  // failure.
  intptr_t Open(const std::string& Name, int Flags, int Mode, int& Error) override;
  uint32_t Read(intptr_t Handle, void* Buffer, uint32_t Count, int& Error) override;
  uint32_t Write(intptr_t Handle, const void* Buffer, uint32_t Count, int& Error) override;
  int Close(intptr_t Handle, int& Error) override;
  int64_t Seek(intptr_t Handle, int64_t Distance, int Origin, int& Error) override;
  // Clears the read-only attribute first.
  int Delete(const std::string& Name, int& Error) override;

  // Opens of Name go to Stream (kept by the caller) in place of the file: the writer's new
  // archive is its temporary.
  void MapName(const std::string& Name, TStream* Stream);
  // Opens of Name show the file from Offset on: position 0 is Offset (a cabinet inside an
  // executable).
  void SetStartOffset(const std::string& Name, int64_t Offset);
  int OpenCount() const { return static_cast<int>(FOpen.size()); }

 private:
  struct TEntry {
    std::unique_ptr<TStream> Owned;
    TStream* Stream = nullptr;
    int64_t Start = 0;
  };
  TEntry* Find(intptr_t Handle);
  template <class Step>
  uint32_t Transfer(intptr_t Handle, uint32_t Count, int& Error, bool Reading, Step&& Move);
  std::map<intptr_t, TEntry> FOpen;
  std::map<std::string, TStream*> FMapped;
  std::map<std::string, int64_t> FStarts;
  intptr_t FNextHandle = 16;
};

// The decompression entries of the cabinet layer.
struct TCabDecompression {
  TCabFDICreate Create = nullptr;
  TCabFDIIsCabinet IsCabinet = nullptr;
  TCabFDICopy Copy = nullptr;
  TCabFDIDestroy Destroy = nullptr;
  bool Available = false;
};
// The binding, made on first use from libcabinet.so in the outside libraries' folder (the
// program folder unless a program or a test names another; naming another binds anew). When
// the layer does not load, substitutes are installed (create gives 0, the others succeed)
// and Available is false.
const TCabDecompression& CabDecompression();
// The loaded layer (nullptr when it did not load); both interfaces bind from it.
void* CabinetLibraryHandle();

class TUnCab : public TUnBase {
 public:
  TUnCab();
  ~TUnCab() override;

  // The extraction run (see the source).
  void ExtractAll(TStream* Stream, int Arg) override;
  // Whether FileName holds a cabinet at the archive's start offset; Information gets its
  // header values. Raises 25235 when it cannot be opened, 25142 when it cannot be closed.
  bool IsCabinet(const std::string& FileName, TCabInfo& Information);
  // A counting pass over Cabinet: the sizes of the files the masks take become the run's
  // totals.
  void Enumerate(const std::string& Cabinet);

  // ---- the layer's callbacks (reached through the user pointer) ---------------------------
  intptr_t CabOpen(const char* Name, int Flags, int Mode, int& Error);
  uint32_t CabRead(intptr_t Handle, void* Buffer, uint32_t Count, int& Error);
  uint32_t CabWrite(intptr_t Handle, const void* Buffer, uint32_t Count, int& Error);
  int CabClose(intptr_t Handle, int& Error);
  int64_t CabSeek(intptr_t Handle, int64_t Distance, int Origin, int& Error);
  intptr_t Notify(int Kind, TCabNotification& Note);

 private:
  void CreateContext();
  // The layer's result: a user abort ends quietly, damaged data is 25146, anything else
  // raises ECabinetError after reporting it.
  void CheckResult(bool Ok);
  intptr_t CopyFile(TCabNotification& Note);
  // A file that began in an earlier cabinet of the set than this run's first.
  void PartialFile(const TCabNotification& Note);
  void CloseFile(TCabNotification& Note);
  void FinishOutput(const TCabNotification& Note);
  // Drops the output of the entry in progress (its file removed, the entry not done).
  void AbandonOutput();
  intptr_t NextCabinet(TCabNotification& Note);

  void* FContext = nullptr;
  TCabErrorRecord FErf{};
  std::unique_ptr<TStreamCabinetFileHandler> FHandler;
  TUnBaseOutput FOutput;
  int64_t FCurrentSize = 0;
  int64_t FEntryLeft = 0;
  std::string FNextCabinet;
  std::string FNextDisk;
  std::string FCabinetPath;
  uint16_t FSetId = 0;
  uint16_t FCabinetNumber = 0;
  int FFirstCabinet = -1;  // the index in its set of the cabinet the run began with
  bool FTakeCabinetInfo = false;
  bool FStop = false;
  bool FCounting = false;
  int FAction = 0;  // 1 skip, 2 extract
  std::string FCurrentCabinet;
  std::unique_ptr<class TZipVolumes> FVolumes;
  // Next cabinets already found while a file ran into them (stored name in lower case ->
  // path), so that the user is asked once for each.
  std::map<std::string, std::string> FFoundCabinets;
};
