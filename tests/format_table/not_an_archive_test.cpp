// A file that starts like an archive of a type of the table of formats but holds random bytes
// behind that start is no archive: extracting and testing it fail (status not 0) and write
// nothing. Every row that reads a type has its case, so a new row cannot be forgotten.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/formats/Formats.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Start {
  const char* FileName;
  std::string Bytes;  // what the detection takes for that type
};

std::string TarStart() {
  std::string h(512, '\x5a');
  h.replace(257, 6, std::string("ustar\0", 6));
  return h;
}

// By row name.
const std::map<std::string, Start>& Starts() {
  static const std::map<std::string, Start> starts = {
      {"zip", {"x.zip", std::string("PK\x03\x04", 4)}},
      {"jar", {"x.jar", std::string("PK\x03\x04", 4)}},
      {"bzip2", {"x.bz2", "BZh91AY&SY"}},
      {"tar", {"x.tar", TarStart()}},
      {"gzip", {"x.gz", std::string("\x1f\x8b\x08\x00", 4)}},
      {"tar.gz", {"x.tgz", std::string("\x1f\x8b\x08\x00", 4)}},
      {"tar.bz2", {"x.tbz", "BZh91AY&SY"}},
      {"lha", {"x.lzh", std::string("\x25\x7f-lh5-", 7)}},
      {"bh", {"x.bh", std::string("BH\x05\x07", 4)}},
      {"cab", {"x.cab", "MSCF"}},
      {"arc", {"x.arc", std::string("\x1a\x08", 2)}},
      {"arj", {"x.arj", std::string("\x60\xea", 2)}},
      {"zoo", {"x.zoo", "ZOO "}},
      {"uue", {"x.uue", "begin 644 x\n"}},
      {"rar", {"x.rar", std::string("Rar!\x1a\x07\x00", 7)}},
      {"ace", {"x.ace", std::string(7, '\0') + "**ACE**"}},
      {"ha", {"x.ha", "HA"}},
      {"msgz", {"x.msgz", std::string("\x13\x5d\x65\x8c", 4)}},
  };
  return starts;
}

TEST(NotAnArchive, EveryTypeOfTheTableFailsAndWritesNothing) {
  const std::string qpbench = qp::test::QpbenchPath();
  if (::access(qpbench.c_str(), X_OK) != 0) GTEST_SKIP() << "qpbench is not built: " << qpbench;
  qp::test::TempDir tmp{"qp-not-an-archive"};
  const std::vector<uint8_t> noise = qp::test::RandomBytes(6000, 19);
  for (const TFormatInfo& row : EngineFormats()) {
    if (row.Types.empty()) continue;  // writes only
    SCOPED_TRACE(row.Name);
    const auto it = Starts().find(row.Name);
    ASSERT_NE(it, Starts().end()) << "no case for this row of the table";
    const std::string file = tmp.Sub(it->second.FileName);
    std::string bytes = it->second.Bytes;
    bytes.append(noise.begin(), noise.end());
    qp::test::WriteFile(file, bytes);
    const std::string out = tmp.Sub(std::string("out-") + row.Name);
    fs::create_directories(out);
    std::string said;
    EXPECT_NE(qp::test::RunProgram({qpbench, "extract", file, out}, &said), 0) << said;
    EXPECT_TRUE(fs::is_empty(out)) << "written from random bytes";
    EXPECT_NE(qp::test::RunProgram({qpbench, "test", file}, &said), 0) << said;
  }
}

}  // namespace
