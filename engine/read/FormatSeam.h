// What the directory reader and the tester need of the table of formats. The table itself
// (engine/formats/Formats.cpp) sits above this layer and defines these routines, so the
// readers dispatch by type without knowing any format.
#pragma once

#include <memory>

#include "engine/base/Consts.h"

class TArcDir;
class TUnBase;

// One format's steps of the directory reader. Start positions the walk (FReadPos,
// FFixedSize) and reads any archive header; Header takes the FFixedSize bytes just read at
// FHeaderOffset into FHeaderBuf, reports the entry and moves FReadPos to the next header.
// Either may end the walk by setting FFixedSize to 0 or FReadPos to the archive size.
struct TArcDirSteps {
  void (*Start)(TArcDir& Dir) = nullptr;
  void (*Header)(TArcDir& Dir) = nullptr;
};

// The steps for a type, or null when no format lists it.
const TArcDirSteps* ArcDirStepsOf(TArcType Type);

// A fresh extractor for a type, or null when the engine cannot extract it.
std::unique_ptr<TUnBase> CreateExtractorOf(TArcType Type);

// Whether the extractor of a type may go on into an archive it has just written (a tar
// inside a gzip or bzip2 file) and then tells OnChangeArchive.
bool ExtractsNestedArchives(TArcType Type);
