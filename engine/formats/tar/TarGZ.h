// The tar.gz writer: a tar archive written into a private temporary folder, then compressed
// into the archive's name with an inner gzip writer (one member named after the tar file).
#pragma once

#include <string>

#include "engine/formats/tar/Tar.h"

class TTarGZ : public TTar {
 public:
  TTarGZ();
  ~TTarGZ() override;

  // Returns the number of files put into the tar archive; 0 when the archive was not
  // written (it then stays as it was).
  int Compress() override;
  // Compresses the finished tar archive TarName into TargetName; True when written.
  bool GzipTar(const std::string& TarName, const std::string& TargetName);

  // (Sender, the archive, its date, var OverwriteMode) when the archive exists and
  // ConfirmOverwrites is set.
  TOnFileExists OnFileExists;
};
