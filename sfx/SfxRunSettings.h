// The settings block that the builder appends behind a self-extractor ("STREAM", ID 0), as the
// extractor stub reads it: eight lines of UTF-16 little-endian text, each ended by CR LF. No
// Qt here: the stub is a static console program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qp::sfx {

inline constexpr const char* SfxSettingsBlockName = "STREAM";

// Radix-64 with the digits first ("0".."9", "A".."Z", "a".."z", "+", "/"), most significant
// bits first, a last partial group zero-filled, no padding.
std::string EncodeRadix64(const std::string& Bytes);
// The reverse; the bits of a last partial byte are dropped. False on a character outside
// the alphabet.
bool DecodeRadix64(const std::string& Text, std::string& Bytes);

enum class TSfxButtons { Ok, OkCancel, YesNo };

// The block's lines, texts in UTF-8.
struct TSfxRunSettings {
  std::string ExtractTo;       // as typed; "%temp%" when the field was empty
  std::string Caption;
  std::string MessageCaption;
  std::string Message;         // decoded; line ends as typed (CR LF)
  TSfxButtons Buttons = TSfxButtons::Ok;
  std::string Command;         // one line, split by SplitSfxCommand
  bool Autorun = false;
  bool Overwrite = true;
};

// False when the bytes are not eight such lines with the values the builder writes.
bool ParseSfxSettingsBlock(const std::string& Utf16, TSfxRunSettings& Settings);

// The settings of the self-extractor File. Found: the block is there; false with Found set:
// it is there but damaged. ArchiveEnd receives where the appended blocks start (the file's
// length when there are none).
bool ReadSfxRunSettings(const std::string& File, TSfxRunSettings& Settings, bool& Found, int64_t& ArchiveEnd);

// The folder that "Extract to" names: a leading "~" is the home folder; "$NAME", "${NAME}"
// and "%NAME%" are environment variables ("%NAME%" also in capitals; TEMP, TMP and TMPDIR
// fall back to the system's temporary folder). Empty with Error set when a variable is not
// set or nothing is left. TempFolder tells whether the whole text named the temporary folder.
using TGetEnv = std::function<const char*(const char* Name)>;
std::string ExpandSfxFolder(const std::string& Text, const TGetEnv& GetEnv, const std::string& TempBase,
                            bool& TempFolder, std::string& Error);

// The command line as an argument vector: blanks separate words, '...' keeps its content as
// it stands, "..." too except that \" and \\ stand for " and \, and a backslash elsewhere
// keeps the next character. Nothing is expanded. False on an open quote.
bool SplitSfxCommand(const std::string& Line, std::vector<std::string>& Argv);

}  // namespace qp::sfx
