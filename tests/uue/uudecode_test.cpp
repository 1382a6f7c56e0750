// The text decoder: output of the standard tools and of other encoders, mail messages with
// several attachments, names that try to leave the target folder, data lines that look like
// end lines, damaged and cut input, and the per-file choice of the algorithm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/read/ZipCheck.h"
#include "tests/support/TreeSnapshot.h"
#include "uue_util.h"

namespace {

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;

// An xxencoder of its own: python's uuencoder with the alphabet exchanged.
const char* kXXEncoder =
    "import binascii,sys\n"
    "uu=''.join(chr(32+i) for i in range(64))\n"
    "xx='+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'\n"
    "t={ord(uu[i]):xx[i] for i in range(64)}\n"
    "for src,dst in zip(sys.argv[1::2],sys.argv[2::2]):\n"
    "  d=open(src,'rb').read()\n"
    "  o=['begin 644 '+src.split('/')[-1]]\n"
    "  for i in range(0,len(d),45): o.append(binascii.b2a_uu(d[i:i+45]).decode().rstrip('\\n').translate(t))\n"
    "  o+=['+','end','']\n"
    "  open(dst,'w').write('\\n'.join(o))\n";

TEST(UUDecode, OutputOfOtherEncoders) {
  if (!uut::Have(uut::kUuencode)) GTEST_SKIP() << "uuencode not installed";
  TempDir dir;
  const std::vector<std::size_t> sizes = {0, 1, 44, 45, 46, 57, 58, 1 << 20};
  std::vector<std::string> xxArgs;
  for (std::size_t size : sizes) {
    const std::string stem = "f" + std::to_string(size);
    WriteFile(dir.Sub(stem), qp::test::RandomBytes(size, static_cast<unsigned>(size + 1)));
    std::string uu, b64;
    ASSERT_EQ(RunProgram({uut::kUuencode, dir.Sub(stem), stem}, &uu), 0);
    ASSERT_EQ(RunProgram({uut::kUuencode, "-m", dir.Sub(stem), stem}, &b64), 0);
    WriteFile(dir.Sub(stem + ".uue"), uu);
    WriteFile(dir.Sub(stem + ".b64"), b64);
    xxArgs.push_back(dir.Sub(stem));
    xxArgs.push_back(dir.Sub(stem + ".xxe"));
  }
  const bool haveXX = uut::Have(uut::kPython);
  if (haveXX) {
    std::vector<std::string> argv = {uut::kPython, "-c", kXXEncoder};
    argv.insert(argv.end(), xxArgs.begin(), xxArgs.end());
    ASSERT_EQ(RunProgram(argv), 0);
  }
  for (std::size_t size : sizes) {
    const std::string stem = "f" + std::to_string(size);
    for (const char* ext : {".uue", ".b64", ".xxe"}) {
      if (std::string(ext) == ".xxe" && !haveXX) continue;
      SCOPED_TRACE(stem + ext);
      fs::remove_all(dir.Sub("out"));
      const uut::TRunLog log = uut::Decode(dir.Sub(stem + ext), dir.Sub("out"));
      EXPECT_EQ(log.Result, 1);
      EXPECT_TRUE(log.Errors.empty());
      ASSERT_EQ(log.Ends.size(), 1u);
      EXPECT_TRUE(log.Ends[0].second);
      EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("out/" + stem)), ReadFile(dir.Sub(stem))));
      if (size == 0) continue;  // 19 bytes and less are too short for the type detection
      const auto listed = uut::List(dir.Sub(stem + ext));
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed[0].first, stem);
      EXPECT_EQ(listed[0].second, static_cast<int64_t>(size));
    }
  }
}

TEST(UUDecode, MailWithTwoAttachments) {
  if (!uut::Have(uut::kPython)) GTEST_SKIP() << "python3 not installed";
  TempDir dir;
  WriteFile(dir.Sub("one"), qp::test::RandomBytes(70000, 5));
  WriteFile(dir.Sub("two"), qp::test::RandomBytes(31, 6));
  const std::string longName = std::string(70, 'a') + " report.bin";  // folded, RFC 2231 continuation
  const std::string script =
      "from email.message import EmailMessage\n"
      "from email import policy\n"
      "import sys\n"
      "m=EmailMessage()\n"
      "m['Subject']='a subject long enough to be folded over two lines '*3\n"
      "m['From']='a@example.org'\n"
      "m.set_content('Two files are attached.\\n'*5)\n"
      "m.add_attachment(open(sys.argv[1],'rb').read(),maintype='application',subtype='octet-stream',filename=sys.argv[3])\n"
      "m.add_attachment(open(sys.argv[2],'rb').read(),maintype='image',subtype='png',filename='second.png')\n"
      "open(sys.argv[4],'wb').write(m.as_bytes(policy=policy.SMTP))\n";
  ASSERT_EQ(RunProgram({uut::kPython, "-c", script, dir.Sub("one"), dir.Sub("two"), longName, dir.Sub("mail.eml")}), 0);
  const std::string mail = ReadFile(dir.Sub("mail.eml"));
  ASSERT_NE(mail.find("\r\n "), std::string::npos);  // folded header lines, CR LF line ends

  const uut::TRunLog log = uut::Decode(dir.Sub("mail.eml"), dir.Sub("out"));
  EXPECT_EQ(log.Result, 2);
  EXPECT_TRUE(log.Errors.empty());
  EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("out/" + longName)), ReadFile(dir.Sub("one"))));
  EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("out/second.png")), ReadFile(dir.Sub("two"))));
  const auto listed = uut::List(dir.Sub("mail.eml"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], std::make_pair(longName, int64_t{70000}));
  EXPECT_EQ(listed[1], std::make_pair(std::string("second.png"), int64_t{31}));
  // The tester of the programs reaches it through the table of formats.
  TZipCheck check;
  std::vector<bool> status;
  check.OnStatus = [&](TObject*, const std::string&, bool Pass) { status.push_back(Pass); };
  check.SetArchiveFile(dir.Sub("mail.eml"));
  check.SetFileSpec({"*"});
  EXPECT_EQ(check.ArcType(), atB64);
  check.Activate();
  EXPECT_EQ(status, (std::vector<bool>{true, true}));
}

TEST(UUDecode, NamesNeverLeaveTheTargetFolder) {
  TempDir dir;
  const std::string outside = dir.Sub("outside.txt");
  struct Case {
    std::string Header;   // the begin line or MIME headers naming the file
    std::string Written;  // the file expected in the target folder; empty: refused
  };
  const std::string uuData = "#86)C\n`\nend\n";  // "abc"
  const std::string mimeData = "\nYWJj\n";
  const std::vector<Case> cases = {
      {"begin 644 ../outside.txt\n" + uuData, ""},
      {"begin 644 " + outside + "\n" + uuData, ""},
      {"begin 644 sub/../../outside.txt\n" + uuData, ""},
      {"begin 644 ..\\outside.txt\n" + uuData, ""},
      {"begin 644 deep/er/kept.txt\n" + uuData, "kept.txt"},
      {"begin 644 C:\\dos\\kept.txt\n" + uuData, "kept.txt"},
      {"Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"../../outside.txt\"\n" + mimeData, ""},
      {"Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"" + outside + "\"\n" + mimeData, ""},
      {"Content-Type: text/plain; name=\"x/y/kept.txt\"\nContent-Transfer-Encoding: base64\n" + mimeData, "kept.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Header.substr(0, c.Header.find('\n')));
    fs::remove_all(dir.Sub("target"));
    fs::create_directories(dir.Sub("target"));
    // A second, harmless file behind the first is still decoded (a MIME part ends at a boundary).
    const std::string gap = c.Header.rfind("Content-", 0) == 0 ? "--=next\n" : "";
    WriteFile(dir.Sub("in.txt"), c.Header + gap + "begin 644 after.txt\n" + uuData);
    const uut::TRunLog log = uut::Decode(dir.Sub("in.txt"), dir.Sub("target"));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(ReadFile(dir.Sub("target/after.txt")), "abc");
    if (c.Written.empty()) {
      EXPECT_TRUE(log.HasError(ERR_INVALID_FILE_NAME));
      EXPECT_EQ(log.Result, 1);
    } else {
      EXPECT_EQ(ReadFile(dir.Sub("target/" + c.Written)), "abc");
      EXPECT_EQ(log.Result, 2);
    }
    std::size_t files = 0;
    for (const auto& entry : qp::test::TreeSnapshot(dir.Sub("target"))) files += entry.second.Kind == qp::test::TTreeEntry::File;
    EXPECT_EQ(files, c.Written.empty() ? 1u : 2u);
  }
}

// Lines of Base64 data may begin with the letters "end"; only "end" alone ends the data.
TEST(UUDecode, DataLinesStartingWithEnd) {
  TempDir dir;
  std::vector<uint8_t> data = qp::test::RandomBytes(1 << 20, 12);
  for (std::size_t i = 0; i + 57 <= data.size(); i += 57) {
    data[i] = 0x7A;  // "end" in Base64
    data[i + 1] = 0x77;
    data[i + 2] = static_cast<uint8_t>(0x40 | (data[i + 2] & 0x3F));
    if (i % 2) {  // "END"
      data[i] = 0x10;
      data[i + 1] = 0xD0;
      data[i + 2] = static_cast<uint8_t>(0xC0 | (data[i + 2] & 0x3F));
    }
  }
  WriteFile(dir.Sub("data.bin"), data);
  for (bool mime : {true, false}) {
    ASSERT_EQ(uut::Encode(dir.Sub("data.bin"), dir.Sub("data.txt"), cmBase64, mime).Result, 1);
    const std::string text = ReadFile(dir.Sub("data.txt"));
    ASSERT_NE(text.find("\nend"), std::string::npos);
    ASSERT_NE(text.find("\nEND"), std::string::npos);
    fs::remove_all(dir.Sub("out"));
    const uut::TRunLog log = uut::Decode(dir.Sub("data.txt"), dir.Sub("out"));
    EXPECT_TRUE(log.Errors.empty());
    EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("out/data.bin")), uut::Str(data)));
  }
}

TEST(UUDecode, DamagedAndCutInputFails) {
  TempDir dir;
  WriteFile(dir.Sub("data.bin"), qp::test::RandomBytes(5000, 2));
  ASSERT_EQ(uut::Encode(dir.Sub("data.bin"), dir.Sub("d.uue"), cmUUEncode, false).Result, 1);
  ASSERT_EQ(uut::Encode(dir.Sub("data.bin"), dir.Sub("d.b64"), cmBase64, false).Result, 1);
  ASSERT_EQ(uut::Encode(dir.Sub("data.bin"), dir.Sub("d.mim"), cmBase64, true).Result, 1);
  const std::string uu = ReadFile(dir.Sub("d.uue")), b64 = ReadFile(dir.Sub("d.b64")), mime = ReadFile(dir.Sub("d.mim"));
  const auto cutAfterLines = [](const std::string& Text, int Lines) {
    std::size_t at = 0;
    for (int i = 0; i < Lines; ++i) at = Text.find('\n', at) + 1;
    return Text.substr(0, at);
  };
  std::string badChar = uu;
  badChar[uu.find("\nM") + 10] = '~';
  std::string badB64 = mime;
  badB64[mime.find("\n\n") + 20] = '!';
  struct Case {
    const char* Name;
    std::string Text;
    int Error;
  };
  const std::vector<Case> cases = {
      {"uu without end", cutAfterLines(uu, 20), 25178},
      {"uu cut in a line", uu.substr(0, uu.find("\nM", 1000) + 30), 25178},
      {"begin-base64 without ====", cutAfterLines(b64, 20), 25178},
      {"mime cut in a group", mime.substr(0, mime.size() - 3), ERR_CRC_CHECK},
      {"uu character outside the alphabet", badChar, ERR_CRC_CHECK},
      {"base64 character outside the alphabet", badB64, ERR_CRC_CHECK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(dir.Sub("bad.txt"), c.Text);
    // A file of the name stays as it was: no part of the failed data replaces it.
    qp::test::WriteFileMakingFolders(dir.Sub("out/data.bin"), std::string("the user's own file"));
    const uut::TRunLog log = uut::Decode(dir.Sub("bad.txt"), dir.Sub("out"));
    EXPECT_TRUE(log.HasError(c.Error));
    ASSERT_EQ(log.Ends.size(), 1u);
    EXPECT_FALSE(log.Ends[0].second);
    EXPECT_EQ(ReadFile(dir.Sub("out/data.bin")), "the user's own file");
    // The tester says the same.
    TZipCheck check;
    std::vector<bool> status;
    check.OnStatus = [&](TObject*, const std::string&, bool Pass) { status.push_back(Pass); };
    check.SetArchiveFile(dir.Sub("bad.txt"));
    check.SetFileSpec({"*"});
    check.Activate();
    EXPECT_EQ(status, std::vector<bool>{false});
  }
}

TEST(UUDecode, VariantsOfTheTextLayout) {
  TempDir dir;
  std::string preamble;
  for (int i = 0; i < 98; ++i) preamble += "Some mail text before the data.\n";
  struct Case {
    const char* Name;
    std::string Text;
    std::string Output;    // name of the file written; empty: none
    std::string Content;
    int Error = 0;
  };
  const std::vector<Case> cases = {
      {"begin on line 99", preamble + "begin 644 a\n#86)C\n`\nend\n", "a", "abc"},
      {"begin on line 101", preamble + "x\ny\nbegin 644 a\n#86)C\n`\nend\n", "", ""},
      {"space for the grave accent", "begin 644 s\n# ` `\n \nend\n", "s", std::string("\0\0\0", 3)},
      {"table before a short first line",
       "table\n`!\"#$%&'()*+,-./0123456789:;<=>?\n@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\nbegin 644 t\n#86)C\n`\nend\n", "t", "abc"},
      {"charmap", "charmap +-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\nbegin 644 c\n1MK7X\n+\nend\n", "c",
       "abc"},
      {"short first line in neither alphabet", "begin 644 n\n~abc\nend\n", "", "", 25326},
      {"name with a space", "begin 644 my file\n#86)C\n`\nend\n", "my", "abc"},
      {"one byte of Base64", "begin-base64 644 b\nTQ==\n====\n", "b", "M"},
      {"two bytes of Base64", "begin-base64 644 b\nTWE=\n====\n", "b", "Ma"},
      {"CR LF and LF mixed", "begin 644 m\r\n#86)C\n`\r\nend\r\n", "m", "abc"},
      {"old split-set mark on a lone file", "begin 999 z\n#86)C\n`\nend\n", "z", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(dir.Sub("out"));
    fs::create_directories(dir.Sub("out"));
    WriteFile(dir.Sub("v.txt"), c.Text);
    const uut::TRunLog log = uut::Decode(dir.Sub("v.txt"), dir.Sub("out"));
    if (c.Error) {
      EXPECT_TRUE(log.HasError(c.Error));
    } else {
      EXPECT_TRUE(log.Errors.empty());
    }
    if (c.Output.empty()) {
      EXPECT_TRUE(fs::is_empty(dir.Sub("out")));
    } else {
      EXPECT_EQ(ReadFile(dir.Sub("out/" + c.Output)), c.Content);
    }
  }
}

// Each file of an input says for itself what it is; the property is the caller's again after
// each file and run.
TEST(UUDecode, AlgorithmIsChosenPerFile) {
  TempDir dir;
  WriteFile(dir.Sub("mixed.txt"),
            "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"first\"\n\nYWJj\n--=end\n"
            "begin 644 second\n#86)C\n`\nend\n");
  TUUDecode d;
  std::vector<TDecodeMethod> seen;
  d.OnEnd = [&](TObject*, const std::string&, bool) { seen.push_back(d.Algorithm()); };
  d.SetArchiveFile(dir.Sub("mixed.txt"));
  d.SetExtractDir(dir.Sub("out"));
  d.SetFileSpec({"*"});
  EXPECT_EQ(d.Extract(), 2);
  EXPECT_EQ(seen, (std::vector<TDecodeMethod>{B64Decode, uudecode}));
  EXPECT_EQ(d.Algorithm(), uudecode);
  EXPECT_EQ(ReadFile(dir.Sub("out/first")), "abc");
  EXPECT_EQ(ReadFile(dir.Sub("out/second")), "abc");

  // Asked for, Base64 also reads the data after a plain begin line.
  WriteFile(dir.Sub("b.txt"), "begin 644 third\nYWJj\nend\n");
  d.SetArchiveFile(dir.Sub("b.txt"));
  d.SetAlgorithm(B64Decode);
  EXPECT_EQ(d.Extract(), 1);
  EXPECT_EQ(ReadFile(dir.Sub("out/third")), "abc");
  EXPECT_EQ(d.Algorithm(), B64Decode);
}

}  // namespace

// A decoded file gets the mode of any new file (0666 less the umask), as the other formats'
// files do, not the private mode of the temporary it was written under.
TEST(UUDecode, DecodedFileGetsTheUsualMode) {
  TempDir dir;
  const std::string uu = "begin 644 f.txt\n#86)C\n`\nend\n";
  const std::string mime = "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"f.txt\"\n\nYWJj\n";
  for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
    for (const std::string& text : {uu, mime}) {
      SCOPED_TRACE(std::to_string(mask) + " " + text.substr(0, 5));
      fs::remove_all(dir.Sub("target"));
      fs::create_directories(dir.Sub("target"));
      WriteFile(dir.Sub("in.txt"), text);
      const mode_t old = ::umask(mask);
      const uut::TRunLog log = uut::Decode(dir.Sub("in.txt"), dir.Sub("target"));
      ::umask(old);
      EXPECT_EQ(ReadFile(dir.Sub("target/f.txt")), "abc");
      struct stat st {};
      ASSERT_EQ(::stat(dir.Sub("target/f.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
  }
}
