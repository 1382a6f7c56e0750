// The table of formats: for each archive type the engine knows, its extractor, writer,
// directory walk and the extensions it writes. The programs dispatch through it; the tester
// and the directory reader see it as the TFormatTable installed when the program starts. A
// new format adds one row here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/read/FormatTable.h"

class TCompBase;

// One row: what the readers know of the format (types, extractor, directory walk, nested
// archives) and what the writing side adds.
struct TFormatInfo : TFormatDescriptor {
  const char* Name = "";                                  // short name ("zip", "tar", ...)
  std::unique_ptr<TCompBase> (*CreateWriter)() = nullptr;  // null: not written
  std::vector<std::string> WriteExtensions;               // lower case with the dot: ".zip", ".tar.gz"
  bool Encrypts = false;  // the writer enciphers entries (Password, EncryptionMethod)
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

// A fresh extractor for a type, or null when the engine cannot extract it.
std::unique_ptr<TUnBase> CreateExtractorOf(TArcType Type);

// Whether the directory reader lists a type.
bool ListsArcType(TArcType Type);

// The table above as the readers see it; installed when the program starts.
const TFormatTable& EngineFormatTable();
