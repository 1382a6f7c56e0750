// The directory reader's steps for the MS GZ type: a 54-byte archive header whose 32-bit value
// at 41 leads to a chain of 6-byte blocks (each moving on by its 16-bit length at 2; a length
// of 0 ends it), then entry records of 29 fixed bytes and a name, each giving its own length.
#pragma once

#include "engine/read/ArcDir.h"

extern const TArcDirSteps MsGzDirSteps;
