// The directory reader's steps for cabinets (also inside executables): the header, its set
// names and the first folder at the archive start, then one file entry per step, and on to the
// next cabinet of a set through the next-volume rule.
#pragma once

class TArcDir;

void CabDirStart(TArcDir& Dir);
void CabDirHeader(TArcDir& Dir);
