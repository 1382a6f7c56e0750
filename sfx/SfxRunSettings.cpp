/*
 * Reads the settings stored in the extra blocks at the end of a self-extracting program and
 * prepares two of them for use. ReadSfxRunSettings finds the block and hands it to
 * ParseSfxSettingsBlock, which converts it to UTF-8, cuts it into lines and decodes the message
 * with DecodeRadix64. ExpandSfxFolder and SplitSfxCommand work on text alone, for a folder name
 * with variables and a command line. The functions here report bad input through their results and
 * output parameters.
 */
#include "sfx/SfxRunSettings.h"

#include <cctype>
#include <cstdint>

#include "crypto/core/qpprim.h"
#include "engine/io/Streams.h"
#include "sfx/ExtraResReader.h"

namespace qp::sfx {

namespace {

// The digits come first, so '0' stands for 0, 'A' for 10 and 'a' for 36. MIME Base64 starts with
// 'A', so the two cannot be exchanged.
const qp::prim::Radix64& Coder() {
  static const qp::prim::Radix64 coder("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/");
  return coder;
}

void AppendUtf8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | C >> 6);
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    // The shift binds tighter than the OR. U+20AC gives E2 82 AC: 2 from the top bits, then two
    // groups of six.
    Out += static_cast<char>(0xE0 | C >> 12);
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | C >> 18);
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// UTF-16 little-endian to UTF-8; false on an odd length or a lone surrogate.
bool Utf16LeToUtf8(const std::string& In, std::string& Out) {
  Out.clear();
  if (In.size() % 2) return false;
  const auto unit = [&](size_t i) {
    // The casts to uint8_t matter: a negative char would otherwise spread its sign into the upper
    // bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(In[i]) | static_cast<uint8_t>(In[i + 1]) << 8);
  };
  for (size_t i = 0; i < In.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xDC00 && c < 0xE000) return false;
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 2 >= In.size()) return false;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low >= 0xE000) return false;
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(Out, c);
  }
  return true;
}

bool Flag(const std::string& Line, bool& Value) {
  // Nothing but these two spellings is accepted, and Value is left alone on failure.
  if (Line != "-1" && Line != "0") return false;
  Value = Line == "-1";
  return true;
}

}  // namespace

std::string EncodeRadix64(const std::string& Bytes) {
  const auto* d = reinterpret_cast<const uint8_t*>(Bytes.data());
  const size_t groups = Bytes.size() / 3, rest = Bytes.size() % 3;
  // The tail gets room for a whole group and is cut below, so the text has no padding: 4 bytes
  // give 6 characters.
  std::string out(groups * 4 + (rest ? 4 : 0), '\0');
  Coder().EncodeGroups(d, groups, out.data());
  if (rest) {
    Coder().EncodeTail(d + groups * 3, rest, out.data() + groups * 4);
    out.resize(groups * 4 + rest + 1);  // 8 bits give two characters, 16 bits three
  }
  return out;
}

bool DecodeRadix64(const std::string& Text, std::string& Bytes) {
  Bytes.clear();
  uint32_t bits = 0;
  int count = 0;
  for (const char c : Text) {
    const int v = Coder().Value(c);
    if (v < 0) return false;
    // At most 6 bits wait from before, so 12 are needed at a time; the mask keeps those and stops
    // older bits from piling up.
    bits = (bits << 6 | static_cast<uint32_t>(v)) & 0xFFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      Bytes += static_cast<char>(bits >> count);
    }
  }
  // Leftover bits are ignored: two characters hold 12 bits and give one byte, with 4 dropped.
  return true;
}

bool ParseSfxSettingsBlock(const std::string& Utf16, TSfxRunSettings& S) {
  std::string text;
  if (!Utf16LeToUtf8(Utf16, text)) return false;
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  // The last line needs its CR LF too, and there must be exactly eight lines.
  if (at != text.size() || lines.size() != 8) return false;
  for (const std::string& l : lines)
    if (l.find_first_of("\r\n") != std::string::npos) return false;
  // Reset only once the shape is right. A failure further down leaves S partly filled, so it
  // counts only when the result is true.
  S = TSfxRunSettings();
  S.ExtractTo = lines[0];
  S.Caption = lines[1];
  S.MessageCaption = lines[2];
  // The message is stored encoded, so line breaks inside it cannot disturb the cutting into lines.
  if (!DecodeRadix64(lines[3], S.Message)) return false;
  // The buttons line depends on the message: 0 to 2 with one, empty without.
  if (!S.Message.empty()) {
    if (lines[4] == "0") S.Buttons = TSfxButtons::Ok;
    else if (lines[4] == "1") S.Buttons = TSfxButtons::OkCancel;
    else if (lines[4] == "2") S.Buttons = TSfxButtons::YesNo;
    else return false;
  } else if (!lines[4].empty()) {
    return false;
  }
  S.Command = lines[5];
  return Flag(lines[6], S.Autorun) && Flag(lines[7], S.Overwrite);
}

bool ReadSfxRunSettings(const std::string& File, TSfxRunSettings& Settings, bool& Found, int64_t& ArchiveEnd) {
  Found = false;
  Settings = TSfxRunSettings();
  TFileStream32 f(File, fmOpenRead | fmShareDenyWrite);
  // False with Found unset means the file could not be opened, and ArchiveEnd is then not set.
  // False with Found set means that the block was there but malformed.
  if (f.Handle < 0) return false;
  ArchiveEnd = f.Size();
  TExtraResInfo info;
  std::vector<TExtraResBlock> blocks;
  if (!ReadExtraResTrailer(f, &info)) return true;
  // Done before the blocks are read, so the archive's end excludes the trailer even when they turn
  // out unreadable.
  ArchiveEnd -= info.Total;
  if (!ReadExtraResBlocks(f, blocks)) return true;
  for (const TExtraResBlock& b : blocks) {
    if (b.ID != 0 || b.Name != SfxSettingsBlockName) continue;
    Found = true;
    // The first matching block decides, even if it fails to parse.
    return ParseSfxSettingsBlock(b.Data, Settings);
  }
  return true;
}

std::string ExpandSfxFolder(const std::string& Text, const TGetEnv& GetEnv, const std::string& TempBase,
                            bool& TempFolder, std::string& Error) {
  TempFolder = false;
  Error.clear();
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // A variable's value; the temporary folder's names never fail.
  const auto lookup = [&](const std::string& Name, bool AnyCase, std::string& Value) {
    const char* v = GetEnv(Name.c_str());
    // Only the percent form tries the upper-case name as well; the dollar forms and HOME are
    // looked up as written.
    if ((!v || !*v) && AnyCase) v = GetEnv(upper(Name).c_str());
    if (v && *v) {
      Value = v;
      return true;
    }
    const std::string u = upper(Name);
    if (u == "TEMP" || u == "TMP" || u == "TMPDIR") {
      Value = TempBase;
      return true;
    }
    Error = "the variable " + Name + " is not set";
    return false;
  };
  const auto isName = [](char c, bool First) {
    return c == '_' || std::isalpha(static_cast<unsigned char>(c)) || (!First && std::isdigit(static_cast<unsigned char>(c)));
  };

  std::string out;
  size_t i = 0;
  // The tilde counts only when alone or before a slash, so "~name" stays literal.
  if (!Text.empty() && Text[0] == '~' && (Text.size() == 1 || Text[1] == '/')) {
    if (!lookup("HOME", false, out)) return {};
    i = 1;
  }
  bool onlyTemp = false;  // the whole text was one temporary-folder variable
  while (i < Text.size()) {
    const char c = Text[i];
    std::string name, value;
    size_t next = std::string::npos;
    bool anyCase = false;
    if (c == '%') {
      const size_t close = Text.find('%', i + 1);
      // The name must not be empty or span a slash, so "50%/a%b" is kept as it stands.
      if (close != std::string::npos && close > i + 1 && Text.find('/', i + 1) > close) {
        name = Text.substr(i + 1, close - i - 1);
        next = close + 1;
        anyCase = true;
      }
    } else if (c == '$' && i + 1 < Text.size() && Text[i + 1] == '{') {
      const size_t close = Text.find('}', i + 2);
      if (close != std::string::npos && close > i + 2) {
        name = Text.substr(i + 2, close - i - 2);
        next = close + 1;
      }
    } else if (c == '$' && i + 1 < Text.size() && isName(Text[i + 1], true)) {
      size_t e = i + 1;
      while (e < Text.size() && isName(Text[e], false)) ++e;
      name = Text.substr(i + 1, e - i - 1);
      next = e;
    }
    // No complete variable starts here, so the character is copied; this also covers an unclosed
    // "${".
    if (next == std::string::npos) {
      out += c;
      ++i;
      continue;
    }
    if (!lookup(name, anyCase, value)) return {};
    const std::string u = upper(name);
    // "%TEMP%" sets this, "%TEMP%/x" does not, since the variable must span the whole text.
    onlyTemp = i == 0 && next == Text.size() && (u == "TEMP" || u == "TMP" || u == "TMPDIR");
    // The value is not scanned again, so a percent or dollar sign inside it stays literal.
    out += value;
    i = next;
  }
  if (out.empty()) {
    Error = "no folder is named";
    return {};
  }
  TempFolder = onlyTemp;
  return out;
}

bool SplitSfxCommand(const std::string& Line, std::vector<std::string>& Argv) {
  Argv.clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) Argv.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // Kept apart from word, so that a pair of quotes with nothing between them still yields an
    // empty argument.
    inWord = true;
    if (c == '\'') {
      const size_t close = Line.find('\'', i + 1);
      if (close == std::string::npos) return false;
      // Nothing is escaped within single quotes. The piece joins whatever touches it, so a'b c'd
      // is one argument.
      word += Line.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= Line.size()) return false;
        if (Line[i] == '"') break;
        // Inside double quotes a backslash escapes only a quote or another backslash; before other
        // characters it is kept.
        if (Line[i] == '\\' && i + 1 < Line.size() && (Line[i + 1] == '"' || Line[i + 1] == '\\')) ++i;
        word += Line[i];
      }
    } else if (c == '\\' && i + 1 < Line.size()) {
      // Outside quotes the next character is taken literally, even a blank. A backslash at the
      // very end of the line is kept as itself.
      word += Line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) Argv.push_back(word);
  return true;
}

}  // namespace qp::sfx
