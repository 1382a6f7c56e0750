// The cabinet writer: a writer of the engine whose files go through the compression
// interface of the cabinet layer (libcabinet.so), stored, MSZIP or LZX. The driver scans the
// sources; each file is handed to the layer with the compression type of CompressMethod, and
// the finished cabinet is written into the driver's temporary archive, which replaces the
// target only when every step succeeded. A cabinet is always written anew: what one run adds
// forms the whole cabinet, in one cabinet file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/formats/cab/UnCab.h"
#include "engine/write/CompBase.h"

// (Sender, var CabParameters, var NewCabFileName, PreviousCabEstimatedSize, var AbortCreation)
using TGetNextCabinetEvent = std::function<void(TObject* Sender, TCabParameters& CabParameters,
                                                std::string& NewCabFileName, uint32_t PreviousCabEstimatedSize,
                                                bool& AbortCreation)>;

// The compression entries of the cabinet layer.
struct TCabCompression {
  TCabFCICreate Create = nullptr;
  TCabFCIAddFile AddFile = nullptr;
  TCabFCIFlushCabinet FlushCabinet = nullptr;
  TCabFCIFlushFolder FlushFolder = nullptr;
  TCabFCIDestroy Destroy = nullptr;
  bool Available = false;
};
// Bound from the layer the reader loaded (CabinetLibraryHandle); substitutes (create gives 0,
// the others succeed) and Available false when it did not load.
const TCabCompression& CabCompression();

class TCabInterface : public TCompBase {
 public:
  TCabInterface();
  ~TCabInterface() override;

 protected:
  TCabErrorRecord FErf{};
  std::unique_ptr<TStreamCabinetFileHandler> FHandler;
};

class TMakeCab : public TCabInterface {
 public:
  TMakeCab();
  ~TMakeCab() override;

  // Any value stores atCab (and the default extension is applied again).
  void SetArcType(TArcType Value) override;
  bool FailOnIncompressible() const { return FFailOnIncompressible; }
  void SetFailOnIncompressible(bool Value) { FFailOnIncompressible = Value; }
  // The LZX window bits, 15..21.
  int LzxLevel() const { return FLzxLevel; }
  void SetLzxLevel(int Value);
  TCompressionType QuantumType() const { return FQuantumType; }
  void SetQuantumType(TCompressionType Value) { FQuantumType = Value; }
  // From 1 to 7 (0 or less gives 1).
  int QuantumLevel() const { return FQuantumLevel; }
  void SetQuantumLevel(int Value);
  // From 10 to 21.
  int QuantumMemory() const { return FQuantumMemory; }
  void SetQuantumMemory(int Value);

  TGetNextCabinetEvent OnGetNextCabinet;

  // The layer's compression type of CompressMethod, its method number and its method name
  // ("Stored", "MsZIP", "Lzx", "Quantum").
  uint16_t CompressionTypeValue() const;
  int MethodNumber() const;
  std::string MethodName() const;

  // Slot 74: OnGetNextCabinet when assigned.
  virtual void DoGetNextCabinet(TCabParameters& Params, std::string& NewCabFileName, uint32_t PreviousSize,
                                bool& AbortCreation);
  // Slot 75: a new empty file in the process's private temporary folder; empty on failure.
  virtual std::string GetTempFileName();
  // Slot 76: opens a source for the layer and gives its stored date and attributes.
  virtual intptr_t GetOpenInfo(const char* Name, uint16_t& Date, uint16_t& Time, uint16_t& Attributes, int& Error);

  // ---- the layer's file operations (reached through the user pointer) ----------------------
  intptr_t CabOpen(const char* Name, int Flags, int Mode, int& Error);
  uint32_t CabRead(intptr_t Handle, void* Buffer, uint32_t Count, int& Error);
  uint32_t CabWrite(intptr_t Handle, const void* Buffer, uint32_t Count, int& Error);
  int CabClose(intptr_t Handle, int& Error);
  int64_t CabSeek(intptr_t Handle, int64_t Distance, int Origin, int& Error);
  int CabDelete(const char* Name, int& Error);

 protected:
  // The run: checks (layer present, no deletion, no Quantum), then the driver's run.
  void DoCompress(TCompressHeaderList& HeaderList) override;
  // Makes the layer's context, lets the driver add each file, flushes the cabinet.
  void WriteEntries(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) override;
  // Slot 55: one file through the layer.
  void CompressFile(TStream32* Stream, int Index, bool& Done, TCompressHeaderList& HeaderList) override;
  bool FinishArchive(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) override;
  int LocalHeaderSize() override { return 36; }
  int CentralHeaderSize() override { return 36; }
  // The entries of a cabinet for listing (swRead) and for checking moved files.
  bool ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList& HeaderList, int& Kind) override;
  bool ReadNextHeader(std::string& Name, TStream32* Stream, int Kind) override;

 private:
  // Reports a failed layer call (nothing while cancelled); the text says what failed.
  void ReportLayerError(const std::string& FileName);

  bool FFailOnIncompressible = true;
  int FLzxLevel = 21;
  TCompressionType FQuantumType = ctMsZip;
  int FQuantumLevel = 7;
  int FQuantumMemory = 21;
  void* FContext = nullptr;
  bool FFlushed = false;
  int64_t FAddSize = 0;
  int64_t FAddLeft = 0;
  uint32_t FAddDate = 0;
  uint32_t FAddAttributes = 0;
  std::string FMethodName;
  int FMethodNumber = 0;
  std::vector<std::string> FListedNames;
  std::size_t FListedNext = 0;
};
