// What the directory reader and the tester need of the formats. The formats sit in a layer
// above the readers, so they hand their table over at run time: the engine's own table is
// installed when the program starts (engine/formats/Formats.cpp), and a reader may be given
// another one (tests, a program that reads fewer formats).
#pragma once

#include <memory>
#include <vector>

#include "engine/base/Consts.h"

class TArcDir;
class TUnBase;

// One listing of one archive by one format: its directory steps and whatever they keep from
// one header to the next. A fresh walk is made for every listing, so no state outlives it.
class TArcDirWalk {
 public:
  virtual ~TArcDirWalk() = default;
  // Positions the walk (FReadPos, FFixedSize) and reads any archive header. It may end the
  // walk at once by setting FFixedSize to 0 or FReadPos to the archive size.
  virtual void Start(TArcDir& Dir) = 0;
  // Takes the FFixedSize bytes just read at FHeaderOffset into FHeaderBuf, reports the entry
  // and moves FReadPos to the next header.
  virtual void Header(TArcDir& Dir) = 0;
};

// What the readers know of one format.
struct TFormatDescriptor {
  std::vector<TArcType> Types;                                // detected types this format reads
  std::unique_ptr<TUnBase> (*CreateExtractor)() = nullptr;    // null: not extracted by the engine
  std::unique_ptr<TArcDirWalk> (*CreateDirWalk)() = nullptr;  // null: not listed
  bool NestedArchives =
      false;  // the extractor may go on into an archive it wrote (OnChangeArchive)
};

// The formats a reader dispatches through.
class TFormatTable {
 public:
  virtual ~TFormatTable() = default;
  // The format that reads a type, or null.
  virtual const TFormatDescriptor* Find(TArcType Type) const = 0;
};

// The table readers use unless they are given one; empty until a table is installed.
const TFormatTable& InstalledFormatTable();
void InstallFormatTable(const TFormatTable& Table);

// A fresh extractor for a type from a table, or null when the table has none for it.
std::unique_ptr<TUnBase> NewExtractor(const TFormatTable& Table, TArcType Type);
