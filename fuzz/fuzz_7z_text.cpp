// The readers of 7zz's texts over hostile bytes: the technical listing (entry names are the
// archive's), the times in it, the progress lines and the error lines an extraction's
// delivery reads, and the check of a link's text against the target folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archivers/qp7z/SevenZipText.h"

namespace {

// Whether the link text, read Depth folders below the target, ends inside it when followed
// by its words alone.
bool StaysInsideByWords(const std::string& Text, int Depth) {
  if (Text.empty() || Text[0] == '/') return false;
  int level = Depth;
  std::size_t i = 0;
  while (i <= Text.size()) {
    std::size_t j = Text.find('/', i);
    if (j == std::string::npos) j = Text.size();
    const std::string c = Text.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    level += c == ".." ? -1 : 1;
    if (level < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  namespace sz = qp::sevenzip;

  sz::TListing listing;
  sz::ParseListing(text, listing);
  if (listing.Members.size() > Size) abort();
  const std::vector<std::string> errors = sz::ErrorLines(text);
  for (const sz::TMember& m : listing.Members) {
    if (m.Path.find('\n') != std::string::npos) abort();  // a name never spans lines
    for (const std::string* t : {&m.Modified, &m.Created, &m.Accessed}) {
      std::tm tm;
      uint32_t ticks;
      if (sz::ParseTime(*t, tm, ticks) &&
          (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || ticks > 9999999))
        abort();
    }
    sz::NamedIn(errors, m.Path);
  }

  // Progress: 7zz ends its lines with CR, LF or backspaces.
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\r\n\b", pos);
    if (end == std::string::npos) end = text.size();
    int percent = -1;
    std::string name;
    if (sz::ParseProgressLine(text.substr(pos, end - pos), percent, name) &&
        (percent < 0 || percent > 100))
      abort();
    pos = end + 1;
  }

  const std::string link = text.substr(0, 4096);
  for (int depth = 0; depth < 3; ++depth)
    if (sz::LinkStaysInside(link, depth) && !StaysInsideByWords(link, depth)) abort();
  return 0;
}
