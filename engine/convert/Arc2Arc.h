// The archive converter: extracts a source archive into a private temporary folder with the
// reader of its type, packs that folder into a target of another format with the writer of
// the chosen type, optionally tests the result, and always removes what it extracted.
// Every step forwards its events to the converter's own, so one set of handlers follows a run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/component/Base.h"

enum TOutArcType : uint8_t { tyBh, tyCab, tyLzh, tyZip, tyTar, tyTarGzip, tyTarBzip, tyJar };
enum TOutArcMethod : uint8_t { amCreateNew, amAddToArc };

class TCompBase;

class TArc2Arc : public TZipCommon {
 public:
  TArc2Arc();
  ~TArc2Arc() override;

  // ---- published properties -------------------------------------------------------------
  const std::string& NewArchive() const { return FNewArchive; }
  void SetNewArchive(const std::string& Value) { FNewArchive = Value; }
  TOutArcType OutArcType() const { return FOutArcType; }
  void SetOutArcType(TOutArcType Value) { FOutArcType = Value; }
  TOutArcMethod OutArcMethod() const { return FOutArcMethod; }
  void SetOutArcMethod(TOutArcMethod Value) { FOutArcMethod = Value; }
  bool IntegrityCheck() const { return FIntegrityCheck; }
  void SetIntegrityCheck(bool Value) { FIntegrityCheck = Value; }

  // ---- events ------------------------------------------------------------------------------
  TNotifyEvent OnExtractActivate, OnExtractDeactivate;
  TOnBegin OnExtractBegin;
  TOnEnd OnExtractEnd;
  TNotifyEvent OnCompressActivate, OnCompressDeactivate;
  TOnBegin OnCompressBegin;
  TOnEnd OnCompressEnd;
  TNotifyEvent OnIntegrityActivate, OnIntegrityDeactivate;
  TOnIntegrityBegin OnIntegrityBegin;
  TOnIntegrityEnd OnIntegrityEnd;
  TOnIntegrityStatus OnIntegrityStatus;
  // Asked before an existing target is replaced (hides the extractors' form of the base).
  TOnFileExists OnFileExists;
  TOnRemoveTempfile OnRemoveTempfile;

  // Runs a conversion with the current properties; reports through the events and, for
  // errors that end the run, the host's message box.
  void Convert();
  // Keeps the name as given too: a source that cannot be opened is reported by that name.
  void SetArchiveFile(const std::string& Value) override;

  // The name handed to the writer: for tyTarGzip a ".tgz" name becomes ".tar" and a
  // ".tar.gz" name (longer than 7 characters) loses its ".gz"; other names are kept.
  std::string TargetArchiveName() const;

  // The archive the last run wrote (the target, or the target with the writer's extension).
  const std::string& ResultName() const { return FResultName; }
  // True when the last run ended without a new archive for another reason than a cancel or
  // a "no" to the overwrite question.
  bool Failed() const { return FFailed; }
  // The last error the run reported (cancels aside) and the file it named; 0 and empty when none.
  int LastError() const { return FLastError; }
  const std::string& LastErrorFile() const { return FLastErrorFile; }
  // The extracted-names list of the last run, in extraction order.
  const std::vector<std::string>& ExtractedNames() const { return FExtractedNames; }
  // While a run works: whether FileName lies in one of its private working folders, and then
  // the user's archive it stands for (the source for the extraction folder, the target for
  // the folder the new archive is made in) and its name below that folder (empty for the
  // folder itself). Events name files there; a user knows only the two archives.
  bool WorkingFileOf(const std::string& FileName, std::string& Archive, std::string& Entry) const;

  // Where the private working folders go (empty: the process's temporary folder); tests
  // point it at a folder they watch.
  std::string WorkBase;
  // Where the writer is started (tests substitute a failing one); empty: by OutArcType.
  std::function<std::unique_ptr<TCompBase>(TOutArcType)> WriterFactory;

 protected:
  virtual void DoExtractEnd(TObject* Sender, const std::string& FileName, bool CRC_PASS);
  virtual void DoExtractActivate(TObject* Sender);
  virtual void DoExtractDeactivate(TObject* Sender);

 private:
  bool ExtractToTemp(const std::string& Folder);
  bool CompressFromTemp(const std::string& Folder, const std::string& Staging);
  void TestNewArchive();
  void RemoveExtracted(const std::string& Folder);
  // The archive name the writer ends with when given Name (tar.gz gets its ".gz").
  std::string WriterResultName(const std::string& Name) const;

  std::string FNewArchive;
  std::string FSourceName;  // the source as given, also when it could not be opened
  TOutArcType FOutArcType = tyBh;
  TOutArcMethod FOutArcMethod = amCreateNew;
  bool FIntegrityCheck = true;
  std::vector<std::string> FExtractedNames;
  bool FNestedTarUnpacked = false;
  std::string FResultName;  // the archive the last run wrote
  bool FFailed = false;
  int FLastError = 0;
  std::string FLastErrorFile;
  std::string FExtractDir, FStagingDir;  // the private working folders of the run in work
};

// A new writer for a target type, with its compression method set.
std::unique_ptr<TCompBase> CreateConvertWriter(TOutArcType Type);
