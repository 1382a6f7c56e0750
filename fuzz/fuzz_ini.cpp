// The INI reader behind the settings file, the language files and the backup scripts, over
// hostile bytes: the in-memory document (both byte-order marks and none), the reads a
// language file gets, a write that must read back, and a backup script's reads through the
// file object (its numbered lists and its enciphered password).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/UnicodeIni.h"
#include "filetools/SettingCipher.h"

namespace {

const std::string& WorkFile() {
  static const std::string file = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzziniXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    return std::string(r ? r : "/tmp") + "/script.qpb";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);

  // A language file.
  qp::TUnicodeMemIniFile lang;
  lang.LoadFromBytes(bytes);
  for (const std::string& section :
       {std::string("Language"), std::string("TfrmMain"), std::string()}) {
    for (const std::string& key : lang.ReadSection(section)) lang.ReadString(section, key, "");
    lang.ReadInteger(section, "Count", 0);
    lang.ValueExists(section, "Caption");
  }

  // The document: a value written reads back, the rest survives a rewrite.
  qp::TIniDocument doc;
  doc.Parse(bytes);
  const std::vector<std::string> sections = doc.SectionNames();
  doc.SetValue("Main", "Archive", "a=b;[c]");
  std::string value;
  if (!doc.FindValue("Main", "Archive", value) || value != "a=b;[c]") abort();
  qp::TIniDocument again;
  again.Parse(doc.Serialize());
  if (!again.FindValue("Main", "Archive", value) || value != "a=b;[c]") abort();
  if (again.Encoding() != doc.Encoding()) abort();
  qp::IniCutValue(bytes);
  qp::IniParseInteger(bytes.substr(0, 64), 7);
  qp::Utf16ToUtf8(qp::Utf8ToUtf16(bytes));

  // A backup script, read as a run reads it.
  {
    std::ofstream f(WorkFile(), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  qp::TUnicodeIniFile ini(WorkFile());
  ini.ReadString("Main", "Archive", "");
  ini.ReadBool("Main", "Compression", false);
  ini.ReadInteger("Main", "CompressionType", 0);
  const std::string pw = ini.ReadString("Main", "Password", "");
  if (!pw.empty()) qp::tools::DecryptSettingString("41fm_93xe", pw);
  for (const char* section : {"Filters", "Files"})
    for (int i = 0; i <= 65535 && !ini.ReadString(section, std::to_string(i), "").empty(); ++i) {}
  ini.WriteString("Main", "Archive", "x.zip");
  if (ini.ReadString("Main", "Archive", "") != "x.zip") abort();
  return 0;
}
