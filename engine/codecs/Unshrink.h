// Unshrink: decoder of shrunk zip entries (method 1, dynamic LZW with partial clearing).
#pragma once

#include "engine/codecs/Inflate64.h"

// Decodes one entry. Bad codes report 25116 "Bad block", a string longer than 8,192 characters
// 25305 "Stack overflow", a failed write 25136 through Hooks.Error (which may raise); the
// decoder then returns false. Output stops at the entry's uncompressed size.
bool Unshrink(TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
              TDecodeEntry& EntryRecord);
