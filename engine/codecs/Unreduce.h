// Unreduce: decoder of reduced zip entries (methods 2-5, compression factor = method - 1).
#pragma once

#include "engine/codecs/Inflate64.h"

// Decodes one entry up to its uncompressed size. A failed write reports 25136 through
// Hooks.Error (which may raise) and returns false; damaged follower sets end the entry, which
// then fails its CRC test.
bool Unreduce(TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
              TDecodeEntry& EntryRecord);
