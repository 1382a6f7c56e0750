// The tools' readers over hostile bytes: the encrypted-file header, stored name and both
// decryption paths (the check text is patched in so that the cipher dispatch is reached),
// the stored-name clean-up and the checksum-file reading rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "filetools/ChecksumFile.h"
#include "filetools/EncryptedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  static const std::string check = qp::tools::PasswordCheckTextOf("pw");
  for (int patched = 0; patched < 2; ++patched) {
    if (patched && bytes.size() >= qp::tools::kHeaderSize) std::memcpy(bytes.data() + 32, check.data(), 16);
    try {
      std::istringstream in(bytes);
      std::ostringstream out;
      qp::tools::DecryptFileStream(in, out, "pw", nullptr);
    } catch (const std::exception&) {
    }
    try {
      std::istringstream in(bytes);
      std::ostringstream out;
      qp::tools::DecryptOlderStream(in, out, "pw", nullptr);
    } catch (const std::exception&) {
    }
  }
  qp::tools::SafeStoredName(bytes);
  qp::tools::ParseChecksumFile(bytes, "x.rmd");
  return 0;
}
