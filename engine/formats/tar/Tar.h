// The tar writer: the format's steps of the compression driver (add, refresh, move, delete,
// rename, update). Headers are GNU ustar blocks with long-name records; names are UTF-8 as
// they are; files keep their permission bits and exact modification time; symbolic links are
// stored as links, and a file with several hard links is stored once, the later names as
// hard-link entries. Sizes of 8 GiB and more use the base-256 form.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "engine/formats/tar/TarHeader.h"
#include "engine/write/CompBase.h"

class TTar : public TCompBase {
 public:
  TTar();
  ~TTar() override;

  // Owner fields of new entries. Names are cut to 32 bytes by the first run.
  uint32_t UnixUID() const { return FUnixUID; }
  void SetUnixUID(uint32_t Value) { FUnixUID = Value; }
  uint32_t UnixGID() const { return FUnixGID; }
  void SetUnixGID(uint32_t Value) { FUnixGID = Value; }
  const std::string& UnixUName() const { return FUnixUName; }
  void SetUnixUName(const std::string& Value) { FUnixUName = Value; }
  const std::string& UnixGName() const { return FUnixGName; }
  void SetUnixGName(const std::string& Value) { FUnixGName = Value; }

  // Always atTar (or the type of a derived writer); a name without extension then gets
  // DefaultExt.
  void SetArcType(TArcType Value) override;
  bool StoresLinks() const override { return true; }
  // The tar file inside a compressed tar archive is a temporary: never flushed.
  bool FlushesArchive() const override { return !FInnerTar && TCompBase::FlushesArchive(); }
  // Headers, padding and small files are gathered into large writes of the new archive.
  bool GathersArchiveWrites() const override { return true; }

 protected:
  void CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index) override;
  void AddCentralRecord(int Index, uint32_t Attributes, TCompressHeaderList& HeaderList) override;
  void UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) override;
  int CentralHeaderSize() override { return 0; }  // no directory: the list keeps no header copies
  int LocalHeaderSize() override { return TarBlockSize; }
  uint8_t* LocalHeaderBuffer() override { return FHeader; }
  bool OpenAndCompress(TStream32* Stream, int Index, TCompressHeaderList& HeaderList) override;
  void ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) override;
  void WriteEntries(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) override;
  bool FinishArchive(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) override;
  void GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) override;
  int64_t GetStoredEntrySize(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record) override;
  bool ReadHeader(TStream32* Stream, std::string& Name, int Kind) override;

  // A writer of compressed tar archives: its type, its one method and its extension.
  TTar(TArcType OwnType, TCompressMethod Method, const std::string& Ext);

  // The archive type every run of this writer keeps.
  TArcType FOwnType = atTar;

  // The compressed tar writers' run: the tar step writes a tar file (named by TarNameOf from
  // the archive's file name) in a private temporary folder, then Finish(TarFile, Archive)
  // makes the archive from it. Sources that a move takes are deleted only once Finish
  // succeeded. Returns the tar step's count, or 0 when nothing was written or Finish failed;
  // ArchiveFile is the archive's full name afterwards.
  int CompressVia(const std::function<std::string(const std::string& Archive)>& TarNameOf,
                  const std::function<bool(const std::string& TarFile, const std::string& Archive)>& Finish);

 private:
  // Writes Data to Stream or raises 25136.
  void Put(TStream32* Stream, const std::string& Data);
  void Put(TStream32* Stream, const void* Data, std::size_t Count);
  // Copies Size bytes of the open file Fd into Stream, then the padding. False when the file
  // gave fewer bytes or the run was cancelled.
  bool CopyFileData(int Fd, int64_t Size, TStream32* Stream);
  bool DeleteSelected(const std::string& Name) const;
  // Asks the system to start writing the archive's new data to the disk every few MB.
  void StartWriteBack(int Fd, int64_t Written);

  uint8_t FHeader[TarBlockSize] = {};
  uint32_t FUnixUID = 2;
  uint32_t FUnixGID = 2;
  std::string FUnixUName = "root";
  std::string FUnixGName = "root";
  // Files with several links written in this run: (device, inode) to the stored name.
  std::map<std::pair<uint64_t, uint64_t>, std::string> FLinks;
  std::vector<uint8_t> FCopyBuffer;
  int64_t FUnflushed = 0;
  bool FInnerTar = false;  // CompressVia's tar step runs
};
