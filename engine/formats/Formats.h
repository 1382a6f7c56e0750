// The table of formats: for each archive type the engine knows, its extractor, writer,
// directory-reader steps and the extensions it writes. The tester, the directory reader,
// qpbench and the programs dispatch through it; a new format adds one row here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/read/FormatSeam.h"

class TCompBase;

struct TFormatInfo {
  const char* Name;                                // short name ("zip", "tar", ...)
  std::vector<TArcType> Types;                     // detected types this row reads
  std::unique_ptr<TUnBase> (*CreateExtractor)();   // null: not extracted by the engine
  std::unique_ptr<TCompBase> (*CreateWriter)();    // null: not written
  TArcDirSteps DirSteps;                           // null Start: not listed
  std::vector<std::string> WriteExtensions;        // lower case with the dot: ".zip", ".tar.gz"
  bool Encrypts = false;        // the writer enciphers entries (Password, EncryptionMethod)
  bool NestedArchives = false;  // the extractor may go on into an archive it wrote (OnChangeArchive)
};

// Every row, in a fixed order.
const std::vector<TFormatInfo>& EngineFormats();

// The row that reads a type, or null.
const TFormatInfo* FormatOf(TArcType Type);

// The row whose writer makes an archive of this name (by its longest matching extension,
// case ignored), or null.
const TFormatInfo* WriterFormatFor(const std::string& ArchiveName);

// A fresh writer for an archive name, or null when no row writes that extension.
std::unique_ptr<TCompBase> CreateWriterFor(const std::string& ArchiveName);
