// Unreduce: decoder of reduced zip entries (methods 2-5, compression factor = method - 1).
#pragma once

#include "engine/codecs/Inflate64.h"

// Decodes one entry up to its uncompressed size. A failed write raises 25136 through the
// component (without a component the decoder returns false instead); damaged follower sets
// end the entry, which then fails its CRC test.
bool Unreduce(TZipCommon* Component, TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
              TDecodeEntry& EntryRecord);
