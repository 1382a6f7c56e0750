// Unshrink: decoder of shrunk zip entries (method 1, dynamic LZW with partial clearing).
#pragma once

#include "engine/codecs/Inflate64.h"

// Decodes one entry. Bad codes raise 25116 "Bad block", a string longer than 8,192 characters
// 25305 "Stack overflow", a failed write 25136 (through the component; without a component the
// decoder returns false instead). Output stops at the entry's uncompressed size.
bool Unshrink(TZipCommon* Component, TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
              TDecodeEntry& EntryRecord);
