// The context-menu library's reader of settings and language files, and its path texts,
// over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shellext/ContextMenu.h"
#include "shellext/ShellIni.h"

// Parses the input as a profile, looks up fixed keys in it, then runs its start through the path
// helpers; no result is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const qp::shellext::TProfileFile file = qp::shellext::TProfileFile::FromBytes(bytes);
  std::string value;
  for (const char* key : {"Shl01", "Shl13", "SubMenu", "Language", ""}) {
    file.Find("Misc", key, value);
    qp::shellext::ReadIniInteger(file, "Shell", key, 1);
  }
  // substr clamps, so shorter or empty input is taken whole, while 5000 bytes would give a
  // 4096-byte path.
  const std::string path = bytes.substr(0, 4096);
  qp::shellext::ShortenPath(path);
  qp::shellext::ChangeFileExt(path, ".zip");
  qp::shellext::ExtractFileName(qp::shellext::RemoveTrailingBackslash(qp::shellext::ExtractFilePath(path)));
  return 0;
}
