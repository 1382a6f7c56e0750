// Arbitrary bytes as a cabinet: the record reader on its own, then the directory reader's
// cabinet steps and the cabinet reader in test and extraction mode through the cabinet layer
// of the build's program folder (the shared run of the DOS-era archive targets).
#include <cstdint>
#include <string>

#include "engine/formats/cab/CabFormat.h"
#include "engine/base/DriverHelpers.h"
#include "engine/read/UnBase.h"
#include "fuzz_dos_archives.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Fuzz programs run from build-fuzz/fuzz; the layer lies in the program folder beside it.
  static const bool bound = [] {
    qp::outside::SetArchiverLibraryFolder(qp::platform::ProgramDir() + "../bin/");
    return true;
  }();
  (void)bound;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  qp::cab::CabDirectory records;
  (void)qp::cab::ReadCabDirectory(
      [&bytes](int64_t Pos, void* Buf, int32_t N) -> int32_t {
        if (Pos < 0 || Pos >= static_cast<int64_t>(bytes.size())) return 0;
        const int64_t n = std::min<int64_t>(N, static_cast<int64_t>(bytes.size()) - Pos);
        std::copy_n(bytes.data() + Pos, n, static_cast<char*>(Buf));
        return static_cast<int32_t>(n);
      },
      0, static_cast<int64_t>(bytes.size()), records);
  qpfuzz::ReadArchive(Data, Size, atCab, "input.cab");
  return 0;
}
