// Digest of a file the way the checksum tool computes it (16 KiB blocks, the tool's progress
// work after each block), for timing against the standard tools.
//   qpdigest md5|sha1|sha256|sha384|sha512|ripemd160 FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "filetools/ChecksumFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qpdigest ALGORITHM FILE\n");
    return 2;
  }
  using qp::tools::TChecksumAlgo;
  const struct {
    const char* Name;
    TChecksumAlgo Algo;
  } algos[] = {{"md5", TChecksumAlgo::MD5},       {"sha1", TChecksumAlgo::SHA1},     {"sha256", TChecksumAlgo::SHA256},
               {"sha384", TChecksumAlgo::SHA384}, {"sha512", TChecksumAlgo::SHA512}, {"ripemd160", TChecksumAlgo::RIPEMD160}};
  for (const auto& a : algos) {
    if (std::strcmp(argv[1], a.Name) != 0) continue;
    // The tool's per-block work: a percentage and a look at the clock.
    int64_t size = 1, sink = 0;
    uint64_t next = 0;
    if (FILE* f = std::fopen(argv[2], "rb")) {
      std::fseek(f, 0, SEEK_END);
      size = std::max<int64_t>(1, std::ftell(f));
      std::fclose(f);
    }
    try {
      const std::string d = qp::tools::DigestOfFile(argv[2], a.Algo, [&](int64_t done) {
        sink += done * 100 / size;
        const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now().time_since_epoch())
                                                       .count());
        if (now >= next) next = now + 100;
      });
      std::printf("%s  %s\n", d.c_str(), argv[2]);
      return sink < 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "unknown algorithm %s\n", argv[1]);
  return 2;
}
