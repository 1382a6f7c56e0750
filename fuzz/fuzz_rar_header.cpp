// RAR 4 and RAR 5 headers over hostile bytes, as the RAR library reads them before libarchive
// sees any data: block sizes, variable-length integers, names, extra records.
#include <cstring>

#include "archivers/unrar/RarHeaders.cpp"  // the reader is built into the library only

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qp::rar::TRarVolume v;
  qp::rar::ReadRarVolume(
      [&](uint64_t Offset, void* Buffer, std::size_t Size) {
        if (Offset > size || Size > size - Offset) return false;
        std::memcpy(Buffer, data + Offset, Size);
        return true;
      },
      size, v, 4096);
  const std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
  (void)qp::rar::NextVolumeName(name, true);
  (void)qp::rar::NextVolumeName(name, false);
  (void)qp::rar::FirstVolumeName(name, true);
  (void)qp::rar::DecodeRar4UnicodeName(data, size, name);
  return 0;
}
