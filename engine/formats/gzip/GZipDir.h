// The directory reader's steps for gzip and compress (.Z) files: one entry, always reported.
#pragma once

#include "engine/read/ArcDir.h"

extern const TArcDirSteps GZipDirSteps;
