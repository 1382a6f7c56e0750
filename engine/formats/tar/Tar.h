// The tar writer: the format's steps of the compression driver (add, refresh, move, delete,
// rename, update). Headers are GNU ustar blocks with long-name records; names are UTF-8 as
// they are; files keep their permission bits and exact modification time; symbolic links are
// stored as links, and a file with several hard links is stored once, the later names as
// hard-link entries. Sizes of 8 GiB and more use the base-256 form.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/formats/tar/TarHeader.h"
#include "engine/write/CodedArchive.h"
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
  // A compressed run that replaces an existing file flushes it first, as an update would.
  bool FlushesArchive() const override { return FReplacesFile || TCompBase::FlushesArchive(); }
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

  // The compressed tar writers' run: the tar goes through Coder straight into the archive
  // Final as it is written (no tar file is stored), and Final is replaced only once complete.
  // An existing Final is first put to OnExists (see MayWriteTarget) and never updated in
  // place: the archive is written whole. Sources that a move takes are deleted only after the
  // commit. Returns the tar run's count; 0 when nothing was written.
  int CompressCoded(const std::string& Final, TCodedArchiveStream::TCoder Coder, const TOnFileExists& OnExists);
  std::unique_ptr<TStream32> NewArchiveStream(std::unique_ptr<TTempFileStream> File) override;
  void DoCompress(TCompressHeaderList& HeaderList) override;
  // A compressed run's names are those its tar carried: the commit came only after the coder
  // took every byte of it.
  bool CommittedNames(std::unordered_set<std::string>& Names) override;

 private:
  // Writes Data to Stream or raises 25136.
  void Put(TStream32* Stream, const std::string& Data);
  void Put(TStream32* Stream, const void* Data, std::size_t Count);
  // Copies Size bytes of the open file Fd into Stream, then the padding. False when the file
  // gave fewer bytes or the run was cancelled. A coded archive cannot take its header back:
  // there the missing bytes are zeros and FPaddedEntry tells that the entry failed.
  bool CopyFileData(int Fd, int64_t Size, TStream32* Stream);
  bool DeleteSelected(const std::string& Name) const;
  // Asks the system to start writing the archive's new data to the disk every few MB.
  void StartWriteBack(int Fd, int64_t Written);

  uint8_t FHeader[TarBlockSize] = {};
  TTarHeaderFields FFields;  // the entry being written
  uint32_t FUnixUID = 2;
  uint32_t FUnixGID = 2;
  std::string FUnixUName = "root";
  std::string FUnixGName = "root";
  // Files with several links written in this run: (device, inode) to the stored name.
  std::map<std::pair<uint64_t, uint64_t>, std::string> FLinks;
  std::vector<uint8_t> FCopyBuffer;
  // The archive stream of the run and what kind of stream it is.
  TStream32* FKindOf = nullptr;
  THandleStream32* FFile = nullptr;
  TTempFileStream* FTemp = nullptr;
  TCodedArchiveStream* FCoded = nullptr;
  int64_t FUnflushed = 0;
  bool FPaddedEntry = false;  // the entry's file ended early in a coded archive
  TCodedArchiveStream::TCoder FCoder;  // set while a compressed run goes
  bool FReplacesFile = false;          // that run replaces an existing file
  std::unordered_set<std::string> FCodedNames;  // the names that run wrote
  // Hard links of the old archive: the link's list index to its target's, a regular entry
  // before it of that name.
  std::unordered_map<int, int> FHardLinkTarget;
  // A kept hard link whose target goes or moves is written again: as a regular entry with the
  // data of the target at From (the target was deleted or replaced), or pointing to Link.
  struct TRelink {
    int64_t From = -1;
    std::string Link;
  };
  std::unordered_map<int, TRelink> FRelink;
  void PlanRelinks(TCompressHeaderList& HeaderList);
  // Global PAX records hold for every entry behind them. Those in front of an entry that is
  // not copied as it was are written before the next old entry that is (by its old offset).
  std::unordered_map<int, std::vector<std::pair<int64_t, int64_t>>> FGlobalsOf;
  std::unordered_map<int64_t, std::vector<std::pair<int64_t, int64_t>>> FGlobalsBefore;
  void PlanGlobals(TCompressHeaderList& HeaderList);
  void PutGlobals(TStream32* Source, TStream32* Dest, int64_t OldOffset);
  void CopyKeptEntry(TStream32* OldStream, TStream32* NewStream, TCompressFileInfo& Record) override;
};
