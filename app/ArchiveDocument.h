// The open archive without any widget: its directory reader, the integrity tester, the
// extractors and writers of the table of formats (made on first use and kept, so that the
// properties a command sets stay on them), the component a command works with, the passwords
// and what the last listing found. The document binds its components' events and hands what
// must reach the screen to one view; the commands and the dialogs work on it.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/base/Consts.h"

class TArcDir;
class TCompBase;
class TUnBase;
class TZipCheck;

namespace qp {

// What the document's components report to the window that shows them: one method per
// event, named for the component and the event (the directory reader ArcDir1, the extractors
// UnZIP1, the tester ZipCheck, the writers Zip1). Sender is the component that reports.
class TDocumentView {
public:
  virtual ~TDocumentView() = default;

  virtual void ArcDir1Activate() = 0;
  virtual void ArcDir1Read(TObject* sender, int64_t offset) = 0;
  virtual void ArcDir1Deactivate() = 0;
  virtual void ArcDir1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) = 0;
  virtual void ArcDir1NextVolume(std::string& volumeName, int volumeId, bool exists, bool& cancel) = 0;
  virtual void ArcDir1GetZipFirstDisk(bool& cancel) = 0;
  virtual void ArcDir1GetZipLastDisk(bool& cancel) = 0;
  virtual void ArcDir1GetZipNextDisk(const std::string& volumeName, bool& cancel) = 0;
  virtual void ArcDir1CorruptZipHeader(THeaderTypeState state, bool& cancel) = 0;
  // The password prompt for an entry; false after Cancel. The document decides when to ask.
  virtual bool AskEntryPassword(const std::string& fileName, std::string& password) = 0;

  virtual void UnZIP1Activate(TObject* sender) = 0;
  virtual void UnZIP1Begin(TObject* sender, const std::string& fileName) = 0;
  // Also the progress of the tester and the writers.
  virtual void UnZIP1Progress(TObject* sender, uint8_t byFile, uint8_t byArchive) = 0;
  virtual void UnZIP1FileExists(TObject* sender, const std::string& fileName, std::string& newFileName,
                                TOverwriteMode& mode) = 0;
  virtual void UnZIP1End(TObject* sender, const std::string& fileName, bool crcPass) = 0;
  virtual void UnZIP1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) = 0;
  virtual void UnZIP1Deactivate(TObject* sender) = 0;

  virtual void ZipCheckActivate() = 0;
  virtual void ZipCheckBegin(const std::string& fileName) = 0;
  virtual void ZipCheckStatus(const std::string& fileName, bool passed) = 0;
  virtual void ZipCheckError(TObject* sender, const std::string& fileName, const std::string& extended, int code) = 0;
  virtual void ZipCheckCorruptZipHeader(THeaderTypeState intact, bool& cancel) = 0;
  virtual void ZipCheckDeactivate() = 0;

  virtual void Zip1Activate(TObject* sender) = 0;
  virtual void Zip1Begin(TObject* sender, const std::string& fileName) = 0;
  virtual void Zip1Deactivate(TObject* sender) = 0;
  virtual void Zip1DeleteFile(const std::string& fileName) = 0;
  virtual void Zip1RecurseDir(const std::string& folder) = 0;
  virtual void Zip1NonWriteableArchive(const std::string& archive, bool& writeAnyway) = 0;
  virtual void Zip1TmpFileMoveBegin() = 0;
  virtual void Zip1TmpFileProgress(uint8_t percent) = 0;
  virtual void Zip1InsertDisk(const std::string& volume, bool& cancel) = 0;
  virtual void Zip1DiskError(bool writeProtect, bool& abort) = 0;
  // Also the extractors' and the tester's question for a folder they may not write.
  virtual void Zip1LimitedUser(const std::string& folder, bool& cancel) = 0;
  virtual void Zip1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) = 0;
};

// A password held only as long as needed: its bytes are overwritten when it is replaced,
// cleared or destroyed.
class TSecret {
public:
  TSecret() = default;
  TSecret(const TSecret&) = delete;
  TSecret& operator=(const TSecret&) = delete;
  ~TSecret() { Wipe(); }
  void Set(const QString& value);
  void Set(std::string value);
  const std::string& Value() const { return value_; }
  QString Text() const { return QString::fromStdString(value_); }
  bool Empty() const { return value_.empty(); }
  void Wipe();

private:
  std::string value_;
};

class TArchiveDocument {
public:
  TArchiveDocument();
  ~TArchiveDocument();
  TArchiveDocument(const TArchiveDocument&) = delete;
  TArchiveDocument& operator=(const TArchiveDocument&) = delete;

  // The path of the open archive; empty when none is open.
  QString ArchiveName() const;

  // The view the components report to (set once, before any command runs).
  void SetView(TDocumentView* view);
  // The extractor of a type and the writer of a row of the table of formats ("zip",
  // "tar.gz", ...), made on first use with their events bound; null when there is none.
  TUnBase* ExtractorFor(TArcType type);
  TCompBase* WriterOfRow(const QString& row);
  QString RowOfWriter(const TCompBase* writer) const;

  std::unique_ptr<TArcDir> ArcDir1;  // the open archive's directory reader
  std::unique_ptr<TArcDir> IsArcOk;  // probe of files offered for opening
  // Probes a file with IsArcOk and returns the type it found; each probe starts afresh.
  TArcType ProbeArchive(const std::string& path);
  std::unique_ptr<TZipCheck> ZipCheck;
  std::map<QString, std::unique_ptr<TUnBase>> Extractors;  // by the row's short name
  std::map<QString, std::unique_ptr<TCompBase>> Writers;
  // The component the running or last command uses.
  TUnBase* ActiveExtractor = nullptr;
  TCompBase* ActiveCompressor = nullptr;
  // Set while a selection larger than a mask list holds is extracted: the stored names the
  // extractors' runs take; every other entry is passed over.
  std::function<bool(const std::string& storedName)> EntryWanted;

  // The password of a 7z add, and the one typed while listing that serves the extractions and
  // tests of that archive until another is listed.
  TSecret ArchivePassword;
  TSecret CachedArchivePassword;

  // What the last listing found.
  int ListedEntryCount = 0;
  int64_t ListingPackedTotal = 0, ListingUnpackedTotal = 0;
  int64_t TotalUnpackedSize = 0;
  int SevenZipSolidState = 0;  // 0 unknown, 1 solid, 2 not solid
  // A listed 7z archive with enciphered entries, and the password that serves its runs: the
  // one its enciphered headers were opened with, or the one asked for its first run.
  bool SevenZipEncrypted = false;
  QString SevenZipPasswordArchive;
  TSecret SevenZipPassword;
  bool SevenZipPasswordProven = false;  // the headers opened with it

  // The add commands' state: a 7z add keeps its password here; a new archive's chosen name.
  bool SevenZipAddMode = false;
  QString NewArchiveName;

private:
  void BindExtractor(TUnBase& x);
  void BindWriter(TCompBase& w);
  // The password of an entry: the cached one, else the view asks. Listing keeps what the user
  // typed for the extractions and tests that follow.
  void EntryPassword(const std::string& fileName, std::string& password, bool& tryAgain);
  void ListingPassword(const std::string& fileName, std::string& password, bool& tryAgain);

  TDocumentView* view_ = nullptr;
};

}  // namespace qp
