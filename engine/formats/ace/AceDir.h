// The directory reader's steps for ACE archives: the main header at the start, then one file
// header after the other; a file split over volumes is reported once, at its first part, and
// the volumes after it are asked for through the next-volume rule of the reader.
#pragma once

#include <memory>

#include "engine/read/FormatTable.h"

std::unique_ptr<TArcDirWalk> NewAceDirWalk();
