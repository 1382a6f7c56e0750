// The open archive without any widget: its directory reader, the integrity tester, the
// extractors and writers of the table of formats (made on first use and kept, so that the
// properties a command sets stay on them), the component a command works with, the passwords
// and what the last listing found. The main window shows it; the commands and the dialogs
// work on it.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TArcDir;
class TCompBase;
class TUnBase;
class TZipCheck;

namespace qp {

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

  std::unique_ptr<TArcDir> ArcDir1;  // the open archive's directory reader
  std::unique_ptr<TArcDir> IsArcOk;  // probe of files offered for opening
  std::unique_ptr<TZipCheck> ZipCheck;
  std::map<QString, std::unique_ptr<TUnBase>> Extractors;  // by the row's short name
  std::map<QString, std::unique_ptr<TCompBase>> Writers;
  // The component the running or last command uses.
  TUnBase* ActiveExtractor = nullptr;
  TCompBase* ActiveCompressor = nullptr;

  // The password of a 7z add, and the one typed while listing that serves the extractions and
  // tests of that archive until another is listed.
  TSecret ArchivePassword;
  TSecret CachedArchivePassword;

  // What the last listing found.
  int ListedEntryCount = 0;
  int64_t ListingPackedTotal = 0, ListingUnpackedTotal = 0;
  int64_t TotalUnpackedSize = 0;
  int SevenZipSolidState = 0;  // 0 unknown, 1 solid, 2 not solid

  // The add commands' state: a 7z add keeps its password here; a new archive's chosen name.
  bool SevenZipAddMode = false;
  QString NewArchiveName;
};

}  // namespace qp
