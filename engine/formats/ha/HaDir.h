// The directory reader's steps for HA archives: "HA", a 16-bit entry count, then entries of a
// type byte, packed and original sizes, a CRC-32, a Unix time, a path and a name (each ending
// in a zero byte), a machine-information length byte with two bytes of it, and the data.
#pragma once

#include "engine/read/ArcDir.h"

extern const TArcDirSteps HaDirSteps;
