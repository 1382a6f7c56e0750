// The directory reader's steps for .bz2 files: one entry named after the file.
#pragma once

#include "engine/read/ArcDir.h"

extern const TArcDirSteps BZipDirSteps;
