// The BH writer TBlakHole: stored, deflate and bzip2 entries through the compression driver's
// common path, LZH method 3 through a path of its own; with a password every entry but an
// empty file is enciphered with the traditional zip cipher.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/formats/bh/UnBH.h"
#include "engine/write/CompBase.h"

class TSeedKeys;

class TBlakHole : public TCompBase {
 public:
  TBlakHole();
  ~TBlakHole() override;

  // Always atBh; a name without extension then gets DefaultExt.
  void SetArcType(TArcType Value) override;
  TSeedKeys& SeedDataKeys() { return *FSeedDataKeys; }

 protected:
  void CompressFile(TStream32* Stream, int Index, bool& Done, TCompressHeaderList& HeaderList) override;
  bool CompressData(TStream32* Source, TStream32* Dest, int Index, TCompressHeaderList& HeaderList) override;
  // bzip2 through the same coder as zip entries of method 12.
  bool EncodeEntryMethod(TCompressMethod Method, TStream32* Source, TStream32* Dest, int BlockSize) override;
  void FinishLocalHeader(int64_t PackedSize, int64_t Size) override;
  void AddCentralRecord(int Index, uint32_t Attributes, TCompressHeaderList& HeaderList) override;
  void CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index) override;
  void UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) override;
  void GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) override;
  void DoEndFile() override;
  bool ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList& HeaderList, int& Kind) override;
  bool ReadHeader(TStream32* Stream, std::string& Name, int Kind) override;
  void ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) override;
  void AfterAdd(TCompressHeaderList& HeaderList) override;
  int64_t GetStoredEntrySize(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record) override;
  int CentralHeaderSize() override { return BhFixedSize; }
  int LocalHeaderSize() override { return BhFixedSize; }
  uint8_t* LocalHeaderBuffer() override { return FHeader; }

 private:
  // The fixed header of a new entry before its data: signature, sizes and method to come.
  void StartHeader(const TCompressFileInfo& Record);
  // Method 3: the LZH encoder, or the stored copy when that does not shrink the file.
  bool FuseData(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record);
  // Copies the source (enciphered when Encrypt) with its CRC-32; false when short or cancelled.
  bool CopySource(TStream32* Source, TStream32* Dest, bool Encrypt, uint32_t& Crc);

  uint8_t FHeader[BhFixedSize] = {};
  bool FEntryWritten = false;
  std::unique_ptr<TSeedKeys> FSeedDataKeys;
};
