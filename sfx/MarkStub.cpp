// qpsfxmark: writes our extractor stub's own length into its archive-offset marker, so that
// the archive appended to a copy of the stub is found at that offset.
//
//   qpsfxmark STUB OUT...
//
// The marker is the detection's marker text followed by twelve digits and a zero byte; each
// OUT is the marked stub, mode 0755.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/detect/ArcType.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qpsfxmark STUB OUT...\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string marker = SfxOffsetMarker;
  constexpr std::size_t kDigits = 12;
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i + marker.size() + kDigits < bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], marker.data(), marker.size()) != 0) continue;
    std::size_t k = 0;
    while (k < kDigits && bytes[i + marker.size() + k] >= '0' && bytes[i + marker.size() + k] <= '9') ++k;
    if (k == kDigits && bytes[i + marker.size() + kDigits] == 0) {
      found = i + marker.size();
      break;
    }
  }
  if (found == std::string::npos) {
    std::fprintf(stderr, "qpsfxmark: no marker in %s\n", argv[1]);
    return 1;
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%012zu", bytes.size() % 1000000000000u);
  std::memcpy(&bytes[found], digits, kDigits);
  for (int a = 2; a < argc; ++a) {
    std::ofstream out(argv[a], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || ::chmod(argv[a], 0755) != 0) {
      std::fprintf(stderr, "qpsfxmark: cannot write %s\n", argv[a]);
      return 1;
    }
  }
  return 0;
}
