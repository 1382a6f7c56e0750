// INI files in UTF-8 or UTF-16 text: the settings file (read and written, shared by several
// of our processes) and the language files (read whole into memory, never written).
// Plain C++ without Qt; strings are UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace qp {

enum class TIniEncoding {
  Utf8,        // no byte-order mark (the narrow code page of this host)
  Utf8Bom,
  Utf16LeBom,
  Utf16BeBom,
};

// The parsed text of an INI file. Every line is kept as it stands so that comments,
// blank lines, unknown sections and keys survive a rewrite untouched. An index from section
// and key names to their lines keeps every lookup and write independent of the file's size
// (a script may hold tens of thousands of keys).
class TIniDocument {
public:
  TIniDocument() = default;
  TIniDocument(const TIniDocument& other);
  TIniDocument& operator=(const TIniDocument& other);
  // Moving keeps the lines' nodes, so the index stays valid.
  TIniDocument(TIniDocument&&) = default;
  TIniDocument& operator=(TIniDocument&&) = default;

  void Parse(const std::string& bytes);  // detects the encoding from the byte-order mark
  std::string Serialize() const;         // in Encoding()

  TIniEncoding Encoding() const { return encoding_; }
  void SetEncoding(TIniEncoding e) { encoding_ = e; }

  // Lookups and changes act on the first block of a section met more than once (an erase
  // removes every block) and, within it, on the first line of a key met more than once
  // (a delete removes every such line).
  bool FindValue(const std::string& section, const std::string& key, std::string& value) const;
  bool SectionHasKeys(const std::string& section) const;
  std::vector<std::string> KeyNames(const std::string& section) const;
  std::vector<std::string> SectionNames() const;

  void SetValue(const std::string& section, const std::string& key, const std::string& value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

private:
  struct Line {
    std::string text;     // the line without its terminator
    std::string section;  // section header name when isSection
    std::string key;      // key name when isKey
    std::string value;    // trimmed value when isKey
    bool isSection = false;
    bool isKey = false;
  };
  using Lines = std::list<Line>;
  using LineIt = Lines::iterator;
  // A section's lines by name (ASCII case folded).
  struct SectionIndex {
    std::vector<LineIt> headers;  // every header of the name, in file order
    LineIt lastKey;               // last key line of the first block, or its header
    std::unordered_map<std::string, std::vector<LineIt>> keys;  // in the first block, file order
  };
  static Line ParseLine(const std::string& text);
  void RebuildIndex();
  void IndexHeader(LineIt header);  // a header that is the file's last block so far
  static void IndexKey(SectionIndex& s, LineIt key);  // a key after every other of the block
  const SectionIndex* Find(const std::string& section) const;

  Lines lines_;
  std::unordered_map<std::string, SectionIndex> sections_;
  TIniEncoding encoding_ = TIniEncoding::Utf8;
  std::string eol_ = "\n";
  bool finalEol_ = true;
};

// Section and key names are compared without regard to (ASCII) case.
bool IniSameText(const std::string& a, const std::string& b);
// False for a key name holding "=", "[", "]", ";" or a line break: written, it would read
// back as another key or a section. Writes of such names are refused (false).
bool IniNameAllowed(const std::string& name);
// False for a section name holding a line break; its header ends at the line's last "]", so
// any other character reads back as written.
bool IniSectionAllowed(const std::string& name);

// Value rules shared by both INI objects.
// Text values are cut to 2047 UTF-16 code units (never inside a surrogate pair).
std::string IniCutValue(const std::string& value);
// Decimal, or hexadecimal after "0x"/"0X"; anything else gives the default.
int IniParseInteger(const std::string& text, int def);

// The settings file. Every read sees the file as it is on disk now (it is re-read when it
// has changed), every write goes to the file at once: under an exclusive lock on a hidden
// side file ".<name>.lock" in its folder the file is read again, this object's changes are applied on top of
// what other processes wrote, and the result replaces the file atomically in the encoding
// it was read in. A write the system refuses is reported through OnWriteError and kept in
// memory (later reads of this object see it, a later write tries again); it never throws.
// A file the object creates gets mode 0600: it may hold enciphered passwords.
class TUnicodeIniFile {
public:
  explicit TUnicodeIniFile(std::string fileName);
  ~TUnicodeIniFile();
  TUnicodeIniFile(const TUnicodeIniFile&) = delete;
  TUnicodeIniFile& operator=(const TUnicodeIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def);
  int ReadInteger(const std::string& section, const std::string& key, int def);
  bool ReadBool(const std::string& section, const std::string& key, bool def);

  // Each returns false when the change could not be written to the file.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section);  // the section holds at least one key
  bool ValueExists(const std::string& section, const std::string& key);
  std::vector<std::string> ReadSection(const std::string& section);  // key names in file order
  std::vector<std::string> ReadSections();
  bool EraseSection(const std::string& section);
  bool DeleteKey(const std::string& section, const std::string& key);
  bool UpdateFile();  // writes changes still pending (after a failed write or a batch)

  // Between BeginUpdate and EndUpdate writes are collected and go to the file together
  // at EndUpdate (one lock, one replacement); this object's reads see them at once.
  void BeginUpdate() { ++batch_; }
  bool EndUpdate();

  bool HasPendingChanges() const { return !pending_.empty(); }
  const std::string& LastError() const { return lastError_; }
  TIniEncoding Encoding();  // encoding of the file as last read (UTF-8 for a new file)

  // Called on every refused write with the file name and the system's reason.
  std::function<void(const std::string& fileName, const std::string& reason)> OnWriteError;

private:
  struct Change {
    enum Kind { Set, Delete, Erase } kind;
    std::string section, key, value;
  };
  void Refresh();
  bool Apply(Change c);
  bool Commit();
  void ApplyTo(TIniDocument& doc, const Change& c) const;

  std::string fileName_;
  TIniDocument doc_;  // the file as last read, with pending_ applied
  std::vector<Change> pending_;
  std::string lastError_;
  int batch_ = 0;
  // identity of the file last read
  bool haveStamp_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t size_ = 0;
  struct timespec mtime_ {};
  struct timespec ctime_ {};
};

// A language file: read whole into memory once, never written.
class TUnicodeMemIniFile {
public:
  TUnicodeMemIniFile() = default;
  static std::unique_ptr<TUnicodeMemIniFile> Load(const std::string& fileName);  // null when unreadable
  void LoadFromBytes(const std::string& bytes) { doc_.Parse(bytes); }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  bool SectionExists(const std::string& section) const { return doc_.SectionHasKeys(section); }
  std::vector<std::string> ReadSection(const std::string& section) const { return doc_.KeyNames(section); }
  TIniEncoding Encoding() const { return doc_.Encoding(); }
  const std::string& FileName() const { return fileName_; }

private:
  TIniDocument doc_;
  std::string fileName_;
};

// Text conversions used by the INI objects (invalid input becomes U+FFFD).
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);

}  // namespace qp
