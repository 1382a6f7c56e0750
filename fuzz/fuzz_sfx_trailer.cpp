// Arbitrary bytes as the end of a self-extractor: the appended-block trailer is tested, its
// blocks read and the trailer stripped from a copy; the same bytes as text in each of the
// builder's text formats (the first byte picks one) are checked and decoded.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/Streams.h"
#include "sfx/ExtraResManager.h"
#include "sfx/QCLUtilOld.h"

namespace {

const std::string& WorkFile() {
  static const std::string file = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzsfxXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    return std::string(r ? r : "/tmp") + "/prog.run";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream32 s;
  if (Size) s.WriteBuffer(Data, static_cast<int32_t>(Size));
  std::vector<qp::sfx::TExtraResBlock> blocks;
  const bool valid = qp::sfx::ReadExtraResBlocks(s, blocks);

  // Stripping never cuts a file without a valid trailer.
  {
    TFileStream32 f(WorkFile(), fmCreate);
    if (Size) f.WriteBuffer(Data, static_cast<int32_t>(Size));
  }
  const bool stripped = qp::sfx::StripExtraResTrailer(WorkFile());
  if (stripped != valid || (!stripped && std::filesystem::file_size(WorkFile()) != Size)) abort();

  if (Size) {
    static const int formats[] = {qp::sfx::fmtCOPY, qp::sfx::fmtHEX, qp::sfx::fmtHEXL,
                                  qp::sfx::fmtMIME64, qp::sfx::fmtUU, qp::sfx::fmtXX};
    const int format = formats[Data[0] % 6];
    const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    try {
      qp::sfx::TextToBytes(text, format);
    } catch (const qp::sfx::EStringFormat&) {
    }
    // Whatever is encoded decodes to itself.
    if (qp::sfx::TextToBytes(qp::sfx::BytesToText(text, format), format) != text) abort();
  }
  return 0;
}
