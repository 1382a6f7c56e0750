// TMakeSFX: a self-extractor from an archive: the extractor stub's bytes, then the archive.
// For zip and JAR archives every offset the archive stores is moved by the stub's length, so
// that the archive stays readable inside the program (the same bytes `zip -A` gives).
//
// Stubs lie in the stub folder (the program folder unless SfxStubPath names another);
// targets are named ".run" and made executable.
#pragma once

#include <string>

#include "engine/component/Base.h"

class TStream;

// The stub file for an archive type ("vov_Zip.sfx" ...); empty for types without one.
std::string SfxStubNameForType(TArcType Type);

class TMakeSFX : public TZipCommon {
 public:
  TMakeSFX();

  // Detection, then TargetSfx is defaulted (once) through its getter.
  void SetArchiveFile(const std::string& Value) override;
  TSfxType SfxType() const { return FSfxType; }
  void SetSfxType(TSfxType Value) { FSfxType = Value; }
  // When empty and ArchiveFile names an existing file: ArchiveFile with the extension ".run"
  // (nothing else of the name changes), stored from then on.
  std::string TargetSfx();
  void SetTargetSfx(const std::string& Value) { FTargetSfx = Value; }
  const std::string& SfxStubFile() const { return FSfxStubFile; }
  void SetSfxStubFile(const std::string& Value) { FSfxStubFile = Value; }
  // The stored folder with "/" when it exists, else the program folder.
  std::string SfxStubPath() const;
  void SetSfxStubPath(const std::string& Value) { FSfxStubPath = Value; }

  // Asked before an existing TargetSfx is replaced (the base's event of this name is the
  // extractors' form).
  TOnFileExists OnFileExists;

  // Writes TargetSfx; True on success. The program is built beside the target and takes its
  // place only when complete, so a failed build leaves an existing target as it was.
  bool BuildSfx();

  // Adds Shift to the directory offset of the end record found near the end of Stream.
  bool RebaseEndRecord(TStream& Stream, int64_t Shift);
  // RebaseEndRecord, then Shift added to every central header's local-header offset; True
  // when the walk ends on the end record.
  bool RebaseCentralDirectory(TStream& Stream, int64_t Shift);
  // Local headers of entries written with data descriptors get the CRC and sizes of their
  // central headers, for stubs that read local headers.
  bool FixJarLocalHeaders(TStream& Stream);

 private:
  TSfxType FSfxType = stAutoDetect;
  std::string FTargetSfx;
  std::string FSfxStubFile;
  std::string FSfxStubPath;
};
