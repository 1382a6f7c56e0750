// The tar.gz writer: one gzip member named after the tar it holds (x.tgz and x.tar.gz hold
// x.tar), deflated on all workers while the tar is written; no tar file is stored.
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
  // Compresses a finished tar archive TarName into TargetName; True when written.
  bool GzipTar(const std::string& TarName, const std::string& TargetName);

  // (Sender, the archive, its date, var OverwriteMode) when the archive exists and
  // ConfirmOverwrites is set.
  TOnFileExists OnFileExists;

 protected:
  bool FinishArchive(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) override;

 private:
  std::string FMember;  // the stored name of the tar
  bool FMemberBegun = false;
};
