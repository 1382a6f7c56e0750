/*
 * Maps an archive type to its fixed display text by using the ordinal as an index into a constant
 * table.
 */
#include "engine/base/Consts.h"

namespace {
// Exactly as the listing shows them, padding included.
constexpr std::string_view kArcTypeDisplay[] = {
    "Not avail. ", "Unsupport.", "File Error", "Unknown   ", "ACE       ", "ACE SFX   ",
    "ARC       ", "ARC SFX   ", "ARJ       ", "ARJ SFX   ", "Base64    ", "BH        ",
    "BH  SFX   ", "BZ2       ", "CAB       ", "CAB SFX   ", "GZip      ", "HA        ",
    "Java JAR  ", "JJAR SFX  ", "LHA       ", "LHA SFX   ", "LZH       ", "LZH SFX   ",
    "MsGZ     \t", "PAK       ", "PAK SFX   ", "RAR       ", "RAR SFX   ", "TAR       ",
    "TarGzip   ", "TarBzip   ", "UUE       ", "ZIP       ", "ZIP SFX   ", "Zip Span  ",
    "Zip MVol  ", "ZOO       "};
// Catches a type added without its text, but not two texts in the wrong order: atZip, ordinal 33,
// must stay the 34th entry.
static_assert(std::size(kArcTypeDisplay) == TEnumNames<TArcType>::Count);
}  // namespace

std::string_view ArcTypeDisplayName(TArcType t) {
  const auto i = static_cast<std::size_t>(t);
  return i < std::size(kArcTypeDisplay) ? kArcTypeDisplay[i] : std::string_view{};
}
