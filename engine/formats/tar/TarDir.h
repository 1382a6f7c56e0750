// The directory reader's steps for tar archives: every entry is walked at the start (the
// extended records of one entry may apply to the next ones), files, folders and links are
// reported, other kinds passed over.
#pragma once

#include "engine/read/ArcDir.h"

extern const TArcDirSteps TarDirSteps;
