// TUnSfx: the archive inside a self-extractor written out as a plain archive. Zip archives
// are rebuilt so that their offsets start at 0 again; other types are copied from where the
// archive starts.
#pragma once

#include <string>

#include "engine/component/Base.h"

class TUnSfx : public TZipCommon {
 public:
  TUnSfx();
  ~TUnSfx() override;

  // Detection; OutFilename becomes the archive's name cut before its first "." with the
  // extension of the detected type (".ZIP", ".Lha", ...); 25244 for other types.
  void SetArchiveFile(const std::string& Value) override;
  const std::string& OutFilename() const { return FOutFilename; }
  // Value's folder, else the archive's, else the current one, with Value's file name.
  void SetOutFilename(const std::string& Value);

  // Asked before an existing OutFilename is replaced.
  TOnFileExists OnFileExists;

  // Writes the embedded archive to OutFilename (through a file beside it that takes its name
  // only when complete). Errors go through OnError; a missing archive and equal names raise.
  void ExtractArchive();

 private:
  bool RebuildZip(int64_t& Written);
  bool CopyPlain();

  std::string FOutFilename;
};
