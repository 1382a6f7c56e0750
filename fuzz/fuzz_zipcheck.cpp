// Arbitrary bytes through the tester: the type found by the directory reader's probe, the
// extractor from the table of formats, every entry tested (nothing is written). The seeds in
// fuzz/seeds/zipcheck are the hostile zips the tester must refuse: many central records over
// one local entry, sizes that reach past the central directory, a bare signature.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "fuzz_zip_common.h"

static const std::string kWorkDir = qpfuzz::MakeWorkDir("qpfuzzzipcheck");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string archive = kWorkDir + "/input.zip";
  if (!qpfuzz::WriteInput(archive, Data, Size)) return 0;
  TArcDir probe;
  qpfuzz::Answer(probe);
  probe.SetArchiveFile(archive);
  const TArcType type = probe.ArcType();

  TZipCheck check;
  qpfuzz::Answer(check);
  uint64_t seen = 0;
  check.OnStatus = [&seen](TObject*, const std::string& Name, bool Pass) { seen += Name.size() + (Pass ? 1 : 0); };
  check.SetArchiveFile(archive);
  check.SetArcType(type == atNA || type == atUnknown ? atZip : type);
  check.SetFileSpec({"*"});
  check.SetPassword("x");
  check.SetPasswordAttempts(1);
  check.Activate();
  (void)seen;
  return 0;
}
