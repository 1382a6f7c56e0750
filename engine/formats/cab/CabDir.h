// The directory reader's steps for cabinets (also inside executables): the header, its set
// names and the first folder at the archive start, then one file entry per step, and on to the
// next cabinet of a set through the next-volume rule.
#pragma once

#include <memory>

#include "engine/read/FormatTable.h"

std::unique_ptr<TArcDirWalk> NewCabDirWalk();
