// The tar.bz2 writer: one bzip2 stream, its blocks compressed on all workers while the tar is
// written; no tar file is stored.
#pragma once

#include <string>

#include "engine/formats/tar/Tar.h"

class TTarBZ : public TTar {
 public:
  TTarBZ();
  ~TTarBZ() override;

  // Returns the number of files put into the tar archive; 0 when the archive was not
  // written (it then stays as it was).
  int Compress() override;
  // Compresses a finished tar file TarName into TargetName; returns the bzip2 writer's count (0 on failure).
  int Bzip2Tar(const std::string& TarName, const std::string& TargetName);
  // The inner writer's OnFilename: the name it writes becomes the archive's name, and this
  // writer's own OnFilename is told (Sender: the inner writer).
  void PassFilename(TObject* Sender, const std::string& InFilename, const std::string& OutFilename);

  TOnFileExists OnFileExists;

 private:
  std::string FFinalName;
};
