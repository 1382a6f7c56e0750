// The self-extractor's settings block as its stub reads it, over hostile bytes: the eight
// UTF-16 lines, the radix-64 message, the "Extract to" folder's variables and the command
// line's words. The first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sfx/SfxRunSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0 || Size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  namespace sfx = qp::sfx;
  switch (Data[0] % 4) {
    case 0: {
      sfx::TSfxRunSettings s;
      sfx::ParseSfxSettingsBlock(text, s);
      break;
    }
    case 1: {
      std::string bytes;
      sfx::DecodeRadix64(text, bytes);
      if (!sfx::DecodeRadix64(sfx::EncodeRadix64(text), bytes) || bytes != text) abort();
      break;
    }
    case 2: {
      bool temp = false;
      std::string error;
      const auto env = [](const char* Name) -> const char* {
        const std::string n = Name;
        if (n == "HOME") return "/home/u";
        if (n == "DOT") return "..";
        if (n == "EMPTY") return "";
        return nullptr;
      };
      sfx::ExpandSfxFolder(text, env, "/tmp", temp, error);
      break;
    }
    default: {
      std::vector<std::string> argv;
      if (sfx::SplitSfxCommand(text, argv))
        for (const std::string& a : argv)
          if (a.size() > text.size()) abort();
      break;
    }
  }
  return 0;
}
