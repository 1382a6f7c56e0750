// The directory reader's walk over zip and jar archives: the central directory when the
// archive has one, else the local headers from the start (an archive cut short).
#pragma once

#include <memory>

#include "engine/read/FormatTable.h"

std::unique_ptr<TArcDirWalk> NewZipDirWalk();
