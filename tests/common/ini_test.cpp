// The settings-file INI object: layout preservation, value rules, encodings, several
// processes at once, and files the user may not write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/UnicodeIni.h"
#include "tests/common/test_util.h"

using namespace qp;
using qptest::ReadFile;
using qptest::TempDir;
using qptest::WriteFile;

TEST(UnicodeIni, KeepsOrderCommentsAndUnknownKeysAcrossWrites) {
  TempDir dir;
  const std::string name = dir / "qp.config.ini";
  const std::string original =
      "; written by hand\r\n"
      "[Main]\r\n"
      "Usb=0\r\n"
      "Unknown Key = keep me \r\n"
      "\r\n"
      "; comment inside\r\n"
      "[Other Program]\r\n"
      "zeta=1\r\n"
      "alpha=2\r\n"
      "\r\n"
      "[Listview]\r\n"
      "Order=0,1,2\r\n";
  WriteFile(name, original);
  TUnicodeIniFile ini(name);

  // Reading changes nothing on disk.
  EXPECT_EQ(ini.ReadString("main", "UNKNOWN KEY", "x"), "keep me");
  EXPECT_EQ(ReadFile(name), original);

  ASSERT_TRUE(ini.WriteString("MAIN", "usb", "1"));  // existing key, other case: replaced in place
  ASSERT_TRUE(ini.WriteString("Main", "AppPath", "/opt/q/qparc"));  // new key: after the section's last key
  ASSERT_TRUE(ini.WriteInteger("Start", "First", 1));  // new section: at the end
  EXPECT_EQ(ReadFile(name),
            "; written by hand\r\n"
            "[Main]\r\n"
            "Usb=1\r\n"
            "Unknown Key = keep me \r\n"
            "AppPath=/opt/q/qparc\r\n"
            "\r\n"
            "; comment inside\r\n"
            "[Other Program]\r\n"
            "zeta=1\r\n"
            "alpha=2\r\n"
            "\r\n"
            "[Listview]\r\n"
            "Order=0,1,2\r\n"
            "[Start]\r\n"
            "First=1\r\n");

  EXPECT_EQ(ini.ReadSection("other program"), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other Program", "Listview", "Start"}));
  ASSERT_TRUE(ini.DeleteKey("Other Program", "ZETA"));
  ASSERT_TRUE(ini.EraseSection("listview"));
  EXPECT_FALSE(ini.SectionExists("Listview"));
  EXPECT_TRUE(ini.ValueExists("Other Program", "alpha"));
  EXPECT_FALSE(ini.ValueExists("Other Program", "zeta"));
  // A value cannot break out of its line and plant keys.
  ASSERT_TRUE(ini.WriteString("Path", "TempPath", "/tmp/x\n[Evil]\nk=v"));
  EXPECT_FALSE(ini.SectionExists("Evil"));
  EXPECT_EQ(ini.ReadString("Path", "TempPath", ""), "/tmp/x [Evil] k=v");
}

TEST(UnicodeIni, ValueRules) {
  TempDir dir;
  const std::string name = dir / "v.ini";
  struct Case {
    std::string text;
    int asInt;       // ReadInteger with default -77
    bool asBool;     // ReadBool with default true
  };
  const std::vector<Case> cases = {
      {"12", 12, true},          {"0", 0, false},           {"-5", -5, true},
      {"0x1F", 31, true},        {"0X1f", 31, true},        {"0xEBFBFF", 0xEBFBFF, true},
      {"0xFFFFFFFF", -1, true},  {"0x100000000", -77, true}, {"0x", -77, true},
      {"0xG1", -77, true},       {"abc", -77, true},        {"", -77, true},
      {"1.5", -77, true},        {"2147483647", 2147483647, true},
      {"2147483648", -77, true}, {"-2147483648", -2147483647 - 1, true},
      {"  7  ", 7, true},        {"+3", 3, true},           {"$1F", -77, true},
  };
  std::string content = "[V]\n";
  for (size_t i = 0; i < cases.size(); ++i) content += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
  WriteFile(name, content);
  TUnicodeIniFile ini(name);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("value \"" + cases[i].text + "\"");
    EXPECT_EQ(ini.ReadInteger("V", "k" + std::to_string(i), -77), cases[i].asInt);
    EXPECT_EQ(ini.ReadBool("V", "k" + std::to_string(i), true), cases[i].asBool);
  }
  EXPECT_EQ(ini.ReadInteger("V", "missing", 42), 42);
  EXPECT_FALSE(ini.ReadBool("V", "missing", false));
  EXPECT_EQ(ini.ReadString("V", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("Nope", "missing", "def"), "def");

  // Booleans are written as 1 and 0, integers as decimal text.
  ASSERT_TRUE(ini.WriteBool("W", "t", true));
  ASSERT_TRUE(ini.WriteBool("W", "f", false));
  ASSERT_TRUE(ini.WriteInteger("W", "n", -0x10));
  EXPECT_NE(ReadFile(name).find("[W]\nt=1\nf=0\nn=-16\n"), std::string::npos);

  // Texts are cut to 2047 UTF-16 units; a character outside the BMP is not split.
  const std::string longValue(3000, 'a');
  ASSERT_TRUE(ini.WriteString("T", "long", longValue));
  EXPECT_EQ(ini.ReadString("T", "long", ""), std::string(2047, 'a'));
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 units
  ASSERT_TRUE(ini.WriteString("T", "edge", std::string(2046, 'b') + clef + "c"));
  EXPECT_EQ(ini.ReadString("T", "edge", ""), std::string(2046, 'b'));
  ASSERT_TRUE(ini.WriteString("T", "fits", std::string(2045, 'b') + clef + "c"));
  EXPECT_EQ(ini.ReadString("T", "fits", ""), std::string(2045, 'b') + clef);
  EXPECT_EQ(ini.ReadString("T", "x", std::string(2100, 'd')).size(), 2047u);
  // An empty section does not count as existing; a section with a key does.
  WriteFile(name, "[Empty]\n[Full]\na=\n");
  EXPECT_FALSE(ini.SectionExists("Empty"));
  EXPECT_TRUE(ini.SectionExists("full"));
  EXPECT_TRUE(ini.ValueExists("Full", "A"));
  EXPECT_EQ(ini.ReadString("Full", "a", "def"), "");
}

// Each encoding (fixtures made by iconv) is read and written back in kind.
TEST(UnicodeIni, EncodingsReadAndWrittenBackInKind) {
  const std::string text = "; Größe\r\n[Language]\r\nLanguage=Français ✓ \xF0\x9D\x84\x9E\r\n";
  struct Enc {
    const char* iconvName;
    std::string bom;
    TIniEncoding encoding;
  };
  const std::vector<Enc> encs = {
      {"UTF-8", "", TIniEncoding::Utf8},
      {"UTF-8", "\xEF\xBB\xBF", TIniEncoding::Utf8Bom},
      {"UTF-16LE", "\xFF\xFE", TIniEncoding::Utf16LeBom},
      {"UTF-16BE", "\xFE\xFF", TIniEncoding::Utf16BeBom},
  };
  for (const Enc& e : encs) {
    SCOPED_TRACE(std::string(e.iconvName) + (e.bom.empty() ? "" : " with BOM"));
    TempDir dir;
    const std::string name = dir / "enc.ini";
    const std::string body = qptest::Iconv(text, e.iconvName);
    ASSERT_FALSE(body.empty());
    WriteFile(name, e.bom + body);
    TUnicodeIniFile ini(name);
    EXPECT_EQ(ini.ReadString("language", "LANGUAGE", ""), "Français ✓ \xF0\x9D\x84\x9E");
    EXPECT_EQ(ini.Encoding(), e.encoding);
    ASSERT_TRUE(ini.WriteString("Language", "Next", "Ελληνικά"));
    const std::string bytes = ReadFile(name);
    ASSERT_EQ(bytes.substr(0, e.bom.size()), e.bom);
    EXPECT_EQ(qptest::IconvToUtf8(bytes.substr(e.bom.size()), e.iconvName), text + "Next=Ελληνικά\r\n");

    // The language-file reader takes the same encodings.
    auto mem = TUnicodeMemIniFile::Load(name);
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->ReadString("Language", "next", ""), "Ελληνικά");
  }
  // A file that did not exist is created in the narrow code page (UTF-8, no mark).
  TempDir dir;
  TUnicodeIniFile fresh(dir / "new.ini");
  EXPECT_EQ(fresh.ReadString("A", "b", "none"), "none");
  ASSERT_TRUE(fresh.WriteString("A", "b", "Ä"));
  EXPECT_EQ(ReadFile(dir / "new.ini"), "[A]\nb=Ä\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // private: it may hold enciphered passwords
  // An existing file keeps its mode.
  ASSERT_EQ(::chmod((dir / "new.ini").c_str(), 0644), 0);
  ASSERT_TRUE(fresh.WriteString("A", "c", "1"));
  ASSERT_EQ(::stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(UnicodeIni, BatchedWritesGoTogether) {
  TempDir dir;
  const std::string name = dir / "batch.ini";
  TUnicodeIniFile a(name), b(name);
  ASSERT_TRUE(b.WriteString("Other", "k", "b"));
  a.BeginUpdate();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.WriteInteger("Position", "v" + std::to_string(i), i));
  EXPECT_EQ(a.ReadInteger("Position", "v19", -1), 19);  // seen by the writer at once
  EXPECT_FALSE(b.ValueExists("Position", "v0"));        // not yet by others
  ASSERT_TRUE(b.WriteString("Other", "k2", "b2"));      // someone else writes meanwhile
  ASSERT_TRUE(a.EndUpdate());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b.ReadInteger("Position", "v" + std::to_string(i), -1), i);
  EXPECT_EQ(a.ReadString("Other", "k2", ""), "b2");
  EXPECT_FALSE(a.HasPendingChanges());
}

TEST(UnicodeIni, SeesOtherWritersAtOnceAndMergesConcurrentWrites) {
  TempDir dir;
  const std::string name = dir / "shared.ini";
  TUnicodeIniFile a(name), b(name);
  ASSERT_TRUE(a.WriteString("S", "x", "1"));
  EXPECT_EQ(b.ReadString("S", "x", ""), "1");  // nothing cached
  ASSERT_TRUE(b.WriteString("S", "y", "2"));   // b wrote on top of a's key
  EXPECT_EQ(a.ReadString("S", "y", ""), "2");
  EXPECT_EQ(a.ReadString("S", "x", ""), "1");

  // Several processes write different keys at the same time; none is lost.
  constexpr int kProcs = 4, kKeys = 60;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TUnicodeIniFile mine(name);
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        ok = mine.WriteInteger("P" + std::to_string(k % 3), "p" + std::to_string(p) + "k" + std::to_string(k), k) && ok;
        if (k % 7 == 0) ok = mine.ReadInteger("S", "x", 0) == 1 && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TUnicodeIniFile check(name);
  for (int p = 0; p < kProcs; ++p)
    for (int k = 0; k < kKeys; ++k)
      EXPECT_EQ(check.ReadInteger("P" + std::to_string(k % 3), "p" + std::to_string(p) + "k" + std::to_string(k), -1), k)
          << "process " << p << " key " << k;
  EXPECT_EQ(check.ReadString("S", "y", ""), "2");
}

namespace {
// Runs `body` in a child process as an unprivileged user (nobody), so that file
// permissions apply also when the tests run as root. Returns the child's exit code.
int RunUnprivileged(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0) {
      const gid_t g = 65534;
      if (::setgroups(1, &g) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(90);
    }
    if (::geteuid() == 0) ::_exit(91);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}
}  // namespace

TEST(UnicodeIni, ReadOnlyFileIsReportedAndSkipped) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  // Case 1: neither file nor folder writable. Case 2: the folder is writable, the file is
  // not: a rename would replace it anyway, which the object must not do.
  for (const bool folderWritable : {false, true}) {
    SCOPED_TRACE(folderWritable ? "writable folder" : "read-only folder");
    const std::string sub = dir / (folderWritable ? "open" : "closed");
    ASSERT_EQ(::mkdir(sub.c_str(), folderWritable ? 0777 : 0755), 0);
    ASSERT_EQ(::chmod(sub.c_str(), folderWritable ? 0777 : 0755), 0);
    const std::string name = sub + "/qp.config.limited.ini";
    const std::string content = "[Main]\nUsb=0\n";
    WriteFile(name, content);
    ASSERT_EQ(::chmod(name.c_str(), 0444), 0);

    const int rc = RunUnprivileged([&] {
      TUnicodeIniFile ini(name);
      int reports = 0;
      std::string reported;
      ini.OnWriteError = [&](const std::string& file, const std::string&) {
        ++reports;
        reported = file;
      };
      if (ini.ReadString("Main", "Usb", "") != "0") return 10;
      if (ini.WriteBool("Main", "Usb", true)) return 11;  // refused...
      if (reports != 1 || reported != name) return 12;   // ...reported with the file name...
      if (!ini.ReadBool("Main", "Usb", false)) return 13;  // ...and kept for this session
      if (!ini.HasPendingChanges() || ini.LastError().empty()) return 14;
      if (ini.UpdateFile()) return 15;
      return 0;  // and the caller is still running
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(name), content);
  }
}

// A section or key name that would read back as another section or key is refused and
// nothing is written.
TEST(UnicodeIni, NamesThatWouldMakeAnotherKeyAreRefused) {
  TempDir dir;
  const std::string name = dir / "names.ini";
  const std::string content = "[Main]\nUsb=0\n";
  WriteFile(name, content);
  TUnicodeIniFile ini(name);
  const std::pair<const char*, const char*> cases[] = {
      {"Main", "a=b"},    {"Main", "[Other]"}, {"Main", "k;c"}, {"Main", "Usb\nInjected"},
      {"Main", "Usb\rX"}, {"A\r\nB", "k"},     {"Ma\nin", "k"},
  };
  for (const auto& [section, key] : cases) {
    SCOPED_TRACE(std::string(section) + " / " + key);
    EXPECT_FALSE(ini.WriteString(section, key, "1"));
    EXPECT_FALSE(ini.DeleteKey(section, key));
  }
  EXPECT_FALSE(ini.EraseSection("Main\n[Other]"));
  EXPECT_EQ(ReadFile(name), content);
  EXPECT_FALSE(ini.HasPendingChanges());
  EXPECT_TRUE(ini.WriteString("Main", "Fine Key", "1"));
}

// A section named by the user ("Work [old] (Box)") keeps brackets, "=" and ";": its header
// ends at the line's last "]", so it reads back as written and can be erased again.
TEST(UnicodeIni, SectionNamesWithBracketsReadBackAsWritten) {
  TempDir dir;
  const std::string name = dir / "names.ini";
  WriteFile(name, "[Main]\nUsb=0\n");
  const char* const sections[] = {
      "Work [old] (Box)", "Ma]in", "[Main", "Main]", "Ma=in", "Main;", "]"};
  {
    TUnicodeIniFile ini(name);
    for (const char* section : sections)
      EXPECT_TRUE(ini.WriteString(section, "Provider", section)) << section;
  }
  TUnicodeIniFile again(name);
  std::vector<std::string> expected = {"Main"};
  expected.insert(expected.end(), std::begin(sections), std::end(sections));
  EXPECT_EQ(again.ReadSections(), expected);
  for (const char* section : sections)
    EXPECT_EQ(again.ReadString(section, "Provider", ""), section);
  EXPECT_EQ(again.ReadString("Main", "Usb", ""), "0");
  EXPECT_TRUE(again.EraseSection("Ma]in"));
  EXPECT_FALSE(again.SectionExists("Ma]in"));
  EXPECT_TRUE(again.SectionExists("Main"));
  EXPECT_TRUE(again.SectionExists("Main]"));
}

// Root writing a user's settings file leaves the file and its lock file that user's.
TEST(UnicodeIni, RootKeepsTheOwnerOfAUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write another user's file";
  TempDir dir;
  const std::string name = dir / "user.ini";
  WriteFile(name, "[Main]\nUsb=0\n");
  const uid_t user = 65534;
  const gid_t group = 65534;
  ASSERT_EQ(::chown(name.c_str(), user, group), 0);
  TUnicodeIniFile ini(name);
  ASSERT_TRUE(ini.WriteString("Main", "Usb", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user);
  EXPECT_EQ(st.st_gid, group);
  ASSERT_EQ(::stat((dir / ".user.ini.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user);
  // Nothing but the user's file is seen beside it.
  EXPECT_FALSE(std::filesystem::exists(name + ".lock"));
}

TEST(UnicodeIni, DamagedFilesNeverCrash) {
  TempDir dir;
  const std::string name = dir / "damaged.ini";
  unsigned seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
  const std::vector<std::string> prefixes = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  for (int round = 0; round < 200; ++round) {
    std::string bytes = prefixes[round % 4];
    const int len = static_cast<int>(next()) + (round % 3) * 300;
    for (int i = 0; i < len; ++i) {
      const unsigned r = next();
      bytes += r < 40 ? '\n' : r < 60 ? '[' : r < 80 ? ']' : r < 100 ? '=' : r < 110 ? '\r' : char(next());
    }
    WriteFile(name, bytes);
    TUnicodeIniFile ini(name);
    for (const std::string& s : ini.ReadSections())
      for (const std::string& k : ini.ReadSection(s)) (void)ini.ReadInteger(s, k, 0);
    ASSERT_TRUE(ini.WriteString("Fuzz", "k", "v"));
    EXPECT_EQ(ini.ReadString("Fuzz", "k", ""), "v");
    auto mem = TUnicodeMemIniFile::Load(name);
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->ReadString("Fuzz", "k", ""), "v");
  }
}

// The rules every lookup and change follows, on a document with a section met twice and a
// key met twice: names without regard to case, the first block of a section, the first line
// of a key; an erase takes every block, a delete every line of the key in the first block.
TEST(UnicodeIni, LookupRulesWithDuplicates) {
  const std::string text =
      "[Main]\n"
      "Key=first\n"
      "key=second\n"
      "; note\n"
      "\n"
      "[Other]\n"
      "a=1\n"
      "[MAIN]\n"
      "Later=hidden\n"
      "Key=third\n";
  TIniDocument doc;
  doc.Parse(text);
  struct Lookup {
    const char* Section;
    const char* Key;
    const char* Value;  // nullptr: not found
  };
  for (const Lookup& l : {Lookup{"main", "KEY", "first"}, Lookup{"MAIN", "key", "first"}, Lookup{"Main", "Later", nullptr},
                          Lookup{"other", "A", "1"}, Lookup{"Nope", "a", nullptr}, Lookup{"Other", "Key", nullptr}}) {
    SCOPED_TRACE(std::string(l.Section) + "/" + l.Key);
    std::string v;
    ASSERT_EQ(doc.FindValue(l.Section, l.Key, v), l.Value != nullptr);
    if (l.Value) {
      EXPECT_EQ(v, l.Value);
    }
  }
  EXPECT_EQ(doc.KeyNames("mAiN"), (std::vector<std::string>{"Key", "key"}));
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"Main", "Other"}));
  EXPECT_TRUE(doc.SectionHasKeys("MAIN"));

  struct Change {
    const char* Name;
    std::function<void(TIniDocument&)> Apply;
    std::string Text;  // the document afterwards
  };
  const Change changes[] = {
      {"set an existing key: its first line, spelled as in the file",
       [](TIniDocument& d) { d.SetValue("MAIN", "KEY", "new"); },
       "[Main]\nKey=new\nkey=second\n; note\n\n[Other]\na=1\n[MAIN]\nLater=hidden\nKey=third\n"},
      {"set a new key: after the first block's last key",
       [](TIniDocument& d) { d.SetValue("main", "Later", "x"); },
       "[Main]\nKey=first\nkey=second\nLater=x\n; note\n\n[Other]\na=1\n[MAIN]\nLater=hidden\nKey=third\n"},
      {"delete: every line of the key in the first block; then a new key after the header",
       [](TIniDocument& d) {
         d.DeleteKey("Main", "KEY");
         d.SetValue("Main", "n", "1");
       },
       "[Main]\nn=1\n; note\n\n[Other]\na=1\n[MAIN]\nLater=hidden\nKey=third\n"},
      {"erase: every block of the section",
       [](TIniDocument& d) { d.EraseSection("main"); },
       "[Other]\na=1\n"},
      {"erase, then write: one new block at the end",
       [](TIniDocument& d) {
         d.EraseSection("Main");
         d.SetValue("Main", "k", "v");
         d.SetValue("MAIN", "K2", "w");
       },
       "[Other]\na=1\n[Main]\nk=v\nK2=w\n"},
      {"a new section: at the end",
       [](TIniDocument& d) {
         d.SetValue("New", "k", "v");
         d.DeleteKey("other", "a");
         d.SetValue("Other", "b", "2");
       },
       "[Main]\nKey=first\nkey=second\n; note\n\n[Other]\nb=2\n[MAIN]\nLater=hidden\nKey=third\n[New]\nk=v\n"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.Name);
    TIniDocument d;
    d.Parse(text);
    c.Apply(d);
    EXPECT_EQ(d.Serialize(), c.Text);
    // The index agrees with the text: a copy and a fresh parse find the same.
    TIniDocument copy = d, fresh;
    fresh.Parse(c.Text);
    for (const TIniDocument* x : {&d, &copy}) {
      for (const std::string& s : fresh.SectionNames()) {
        EXPECT_EQ(x->KeyNames(s), fresh.KeyNames(s)) << s;
        for (const std::string& k : fresh.KeyNames(s)) {
          std::string a, b;
          EXPECT_TRUE(x->FindValue(s, k, a) && fresh.FindValue(s, k, b) && a == b) << s << "/" << k;
        }
      }
    }
    EXPECT_EQ(d.SectionNames(), fresh.SectionNames());
  }
}
