// The text encoder: the layout of each form, what the standard tools read of it (uudecode,
// base64 -d, python's email parser), continuation files, split zip sets, and the output that is
// kept when a run does not finish.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/component/Volumes.h"
#include "uue_util.h"

namespace {

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;
using uut::Lines;

TEST(UUEncode, LayoutOfEachForm) {
  struct Case {
    TCompressMethod Method;
    bool Mime;
    bool Table;
    std::size_t Size;
    std::vector<std::string> Expected;  // the lines from the begin line (or the first MIME line) on
  };
    const std::vector<Case> cases = {
      {cmUUEncode, false, false, 45, {"begin 644 in.bin", "M" + std::string(60, '?'), "`", "end", "45 bytes"}},
      {cmUUEncode, false, false, 46, {"begin 644 in.bin", "M" + std::string(60, '?'), "!80``", "`", "end", "46 bytes"}},
      {cmUUEncode, false, false, 0, {"begin 644 in.bin", "`", "end", "0 bytes"}},
      {cmXXEncode, false, false, 1, {"begin 644 in.bin", "-ME++", "+", "end", "1 bytes"}},
      {cmBase64, false, false, 1, {"begin-base64 664 in.bin", "YQ==", "====", "1 bytes"}},
      {cmBase64, false, false, 0, {"begin-base64 664 in.bin", "====", "0 bytes"}},
      {cmBase64, true, true, 2,
       {"Content-Type: application/octet-stream; name=\"in.bin\";", "Content-Transfer-Encoding: base64",
        "Content-Disposition: attachment; filename=\"in.bin\"", "Content-Description: B64Encode 2011.4 (Quillpack archive engine)",
        "", "YWE="}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.Sub("in.bin"), std::string(c.Size, 'a'));
    const uut::TRunLog log =
        uut::Encode(dir.Sub("in.bin"), dir.Sub("out.txt"), c.Method, c.Mime, [&](TUUEncode& e) { e.SetWriteTableToFile(c.Table); });
    ASSERT_EQ(log.Result, 1) << c.Size;
    ASSERT_EQ(log.Ends.size(), 1u);
    EXPECT_TRUE(log.Ends[0].second);
    const std::string text = ReadFile(dir.Sub("out.txt"));
    const std::string eol = c.Method == cmBase64 ? "\n" : "\r\n";
    std::vector<std::string> lines = Lines(text, eol);
    if (!c.Mime) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0], (c.Method == cmUUEncode ? "UUEncode " : c.Method == cmXXEncode ? "XXEncode " : "B64Encode") +
                              std::string(" 2011.4 (Quillpack archive engine)"));
      EXPECT_EQ(lines[1], "");
      lines.erase(lines.begin(), lines.begin() + 2);
    }
    ASSERT_EQ(lines.size(), c.Expected.size()) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (c.Expected[i].find('?') != std::string::npos) {
        EXPECT_EQ(lines[i].size(), c.Expected[i].size()) << i;  // a full line: its length only
      } else {
        EXPECT_EQ(lines[i], c.Expected[i]) << c.Size << " line " << i;
      }
    }
    EXPECT_EQ(text.find("\r\n") == std::string::npos, c.Method == cmBase64);
  }
}

TEST(UUEncode, TableLinesHoldTheAlphabet) {
  TempDir dir;
  WriteFile(dir.Sub("t"), "x");
  ASSERT_EQ(uut::Encode(dir.Sub("t"), dir.Sub("t.xxe"), cmXXEncode, false, [](TUUEncode& e) { e.SetWriteTableToFile(true); }).Result, 1);
  const std::vector<std::string> lines = Lines(ReadFile(dir.Sub("t.xxe")), "\r\n");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "table");
  EXPECT_EQ(lines[3], "+-0123456789ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(lines[4], "UVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(lines[5], "begin 644 t");
}

// Every form at the line-length edges: the standard tools read what we write, and so do we.
TEST(UUEncode, StandardToolsReadOurOutput) {
  TempDir dir;
  const std::vector<std::size_t> sizes = {0, 1, 44, 45, 46, 57, 58, 100000};
  std::vector<std::string> pythonArgs;  // MIME files and their expected data, checked in one run
  for (std::size_t size : sizes) {
    const std::vector<uint8_t> data = qp::test::RandomBytes(size, static_cast<unsigned>(size));
    const std::string stem = "data" + std::to_string(size);
    WriteFile(dir.Sub(stem + ".bin"), data);
    struct Form {
      TCompressMethod Method;
      bool Mime;
      const char* Ext;
    };
    for (const Form& f : {Form{cmUUEncode, false, ".uue"}, Form{cmXXEncode, false, ".xxe"}, Form{cmBase64, false, ".b64"},
                          Form{cmBase64, true, ".mim"}}) {
      const std::string encoded = stem + f.Ext;
      SCOPED_TRACE(encoded);
      ASSERT_EQ(uut::Encode(dir.Sub(stem + ".bin"), dir.Sub(encoded), f.Method, f.Mime).Result, 1);
      // Our own decoder.
      fs::remove_all(dir.Sub("back"));
      const uut::TRunLog log = uut::Decode(dir.Sub(encoded), dir.Sub("back"));
      EXPECT_EQ(log.Result, 1);
      EXPECT_TRUE(log.Errors.empty());
      EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("back/" + stem + ".bin")), uut::Str(data)));
      // The standard tools.
      const std::string text = ReadFile(dir.Sub(encoded));
      if ((f.Method == cmUUEncode || (f.Method == cmBase64 && !f.Mime)) && uut::Have(uut::kUudecode)) {
        EXPECT_EQ(RunProgram({uut::kUudecode, "-o", dir.Sub("peer.bin"), dir.Sub(encoded)}), 0);
        EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("peer.bin")), uut::Str(data)));
      }
      if (f.Method == cmBase64 && uut::Have(uut::kBase64)) {
        // The body alone: the lines between the begin line (or the MIME headers) and the end.
        std::string body;
        bool in = false;
        for (const std::string& l : Lines(text, "\n")) {
          if (in && l == "====") break;
          if (in) body += l + "\n";
          if (l.rfind("begin-base64 ", 0) == 0 || (f.Mime && l.empty())) in = true;
        }
        std::string out;
        EXPECT_EQ(RunProgram({uut::kBase64, "-d"}, &out, uut::WithInput(body)), 0);
        EXPECT_TRUE(uut::Same(out, uut::Str(data)));
      }
      if (f.Mime) {
        pythonArgs.push_back(dir.Sub(encoded));
        pythonArgs.push_back(dir.Sub(stem + ".bin"));
      }
    }
  }
  if (!uut::Have(uut::kPython)) return;
  // python's email parser takes each MIME file as one part, named, without defects.
  const std::string script =
      "import email,sys\n"
      "a=sys.argv[1:]\n"
      "for f,d in zip(a[::2],a[1::2]):\n"
      "  m=email.message_from_binary_file(open(f,'rb'))\n"
      "  assert not m.defects and m.get_filename()==d.split('/')[-1], (f,m.defects,m.get_filename())\n"
      "  assert m.get_payload(decode=True)==open(d,'rb').read(), f\n";
  std::vector<std::string> argv = {uut::kPython, "-c", script};
  argv.insert(argv.end(), pythonArgs.begin(), pythonArgs.end());
  std::string out;
  EXPECT_EQ(RunProgram(argv, &out), 0) << out;
}

TEST(UUEncode, ContinuationFilesAndTheirDecoding) {
  TempDir dir;
  const std::vector<uint8_t> data = qp::test::RandomBytes(2000, 3);
  WriteFile(dir.Sub("x.bin"), data);
  // 16 lines counted from 3: 13 data lines of 45 bytes per file.
  ASSERT_EQ(uut::Encode(dir.Sub("x.bin"), dir.Sub("x.uue"), cmUUEncode, false, [](TUUEncode& e) { e.SetKBytesPerVolume(1); }).Result, 1);
  const std::vector<std::string> first = Lines(ReadFile(dir.Sub("x.uue")), "\r\n");
  ASSERT_EQ(first.size(), 2u + 1u + 13u);  // tag, empty, begin, data (no trailer yet)
  const std::vector<std::string> second = Lines(ReadFile(dir.Sub("x.uu1")), "\r\n");
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(second[0], "part 1");
  EXPECT_EQ(second[1], "begin 644 x.bin");
  // 2000 bytes are 45 lines: files of 13, 13, 13 and 6 lines.
  const std::vector<std::string> last = Lines(ReadFile(dir.Sub("x.uu3")), "\r\n");
  ASSERT_GE(last.size(), 4u);
  EXPECT_EQ(last[last.size() - 3], "end");
  EXPECT_EQ(last[last.size() - 2], "2000 bytes");
  EXPECT_EQ(last.back(), "encoded into 3 file(s)");
  EXPECT_FALSE(fs::exists(dir.Sub("x.uu4")));

  // The parts beside the first are taken without a question; a missing one is asked for.
  uut::TRunLog log = uut::Decode(dir.Sub("x.uue"), dir.Sub("out"));
  EXPECT_EQ(log.Result, 1);
  EXPECT_TRUE(log.Errors.empty());
  EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("out/x.bin")), uut::Str(data)));

  fs::rename(dir.Sub("x.uu2"), dir.Sub("elsewhere.txt"));
  std::vector<std::string> asked;
  log = uut::Decode(dir.Sub("x.uue"), dir.Sub("out2"), [&](TUUDecode& d) {
    d.OnNextVolume = [&](TObject*, std::string& Name, int, bool, bool&) {
      asked.push_back(fs::path(Name).filename());
      Name = dir.Sub("elsewhere.txt");
    };
  });
  EXPECT_EQ(asked, std::vector<std::string>{"x.uu2"});
  EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("out2/x.bin")), uut::Str(data)));
  ASSERT_EQ(log.Ends.size(), 1u);
  EXPECT_TRUE(log.Ends[0].second);
}

TEST(UUEncode, SplitZipSetPartsStandAlone) {
  if (!uut::Have(uut::kZip) || !uut::Have(uut::kUudecode)) GTEST_SKIP() << "zip or uudecode not installed";
  TempDir dir;
  WriteFile(dir.Sub("data.bin"), qp::test::RandomBytes(150000, 9));
  ASSERT_EQ(RunProgram({uut::kZip, "-q", "-0", "-s", "64k", "set.zip", "data.bin"}, nullptr, uut::InDir(dir.Path())), 0);
  const std::vector<std::string> parts = {"set.z01", "set.z02", "set.zip"};
  for (const std::string& p : parts) ASSERT_TRUE(fs::exists(dir.Sub(p))) << p;
  for (TCompressMethod method : {cmUUEncode, cmBase64}) {
    SCOPED_TRACE(method);
    const std::string first = method == cmBase64 ? "enc.b64" : "enc.uue";
    ASSERT_EQ(uut::Encode(dir.Sub("set.zip"), dir.Sub(first), method, true).Result, 1);
    // One complete encoding per part: the first file, then the continuation files.
    const std::vector<std::string> files = {first, MakeEncodedVolumeName(first, 1, nvChangeExt, false),
                                            MakeEncodedVolumeName(first, 2, nvChangeExt, false)};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      fs::remove_all(dir.Sub("peer"));
      fs::create_directories(dir.Sub("peer"));
      EXPECT_EQ(RunProgram({uut::kUudecode, dir.Sub(files[i])}, nullptr, uut::InDir(dir.Sub("peer"))), 0) << files[i];
      EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("peer/" + parts[i])), ReadFile(dir.Sub(parts[i])))) << parts[i];
    }
    const std::string eol = method == cmBase64 ? "\n" : "\r\n";
    EXPECT_EQ(Lines(ReadFile(dir.Sub(files[2])), eol).back(), "encoded into 2 file(s)");
    // Our decoder takes the whole set in one run, one output per part.
    fs::remove_all(dir.Sub("out"));
    const uut::TRunLog log = uut::Decode(dir.Sub(first), dir.Sub("out"));
    EXPECT_EQ(log.Result, 3);
    EXPECT_TRUE(log.Errors.empty());
    for (const std::string& p : parts) EXPECT_TRUE(uut::Same(ReadFile(dir.Sub("out/" + p)), ReadFile(dir.Sub(p)))) << p;
  }
}

TEST(UUEncode, NamesAndContentTypes) {
  const std::vector<std::pair<std::string, std::string>> types = {
      {"page.html", "text/html"}, {"a.HTM", "text/html"}, {"notes.txt", "text/plain; Charset=US-ASCII"},
      {"p.gif", "image/gif"},     {"p.jpg", "image/jpeg"}, {"p.jpeg", "application/octet-stream"},
      {"s.au", "audio/basic"},    {"s.snd", "audio/basic"}, {"v.avi", "video/avi"},
      {"d.rtf", "text/rtf"},      {"noext", "application/octet-stream"}};
  for (const auto& [name, type] : types) EXPECT_EQ(MimeContentType("/some/dir/" + name), type) << name;

  TUUEncode e;
  EXPECT_EQ(e.DefaultExt(), ".uue");
  e.SetArchiveFile("/tmp/report.txt");
  EXPECT_EQ(e.ArchiveFile(), "/tmp/report.txt");  // the input is used as given
  EXPECT_EQ(e.OutFilename(), "/tmp/report.uue");
  e.SetOutFilename("/tmp/other");
  EXPECT_EQ(e.OutFilename(), "/tmp/other.uue");
  e.SetOutFilename(".");
  EXPECT_EQ(e.OutFilename(), "");
  e.SetArcType(atZip);
  EXPECT_EQ(e.ArcType(), atUUE);
  e.SetDefaultExt("ENC");
  EXPECT_EQ(e.DefaultExt(), ".enc");
  EXPECT_EQ(e.ArchiveFile(), "/tmp/report.txt");

  // A name beyond printable ASCII goes into the MIME headers in the RFC 2231 form.
  TempDir dir;
  const std::string name = "gr\xC3\xBC\xC3\x9F \"q\".txt";
  WriteFile(dir.Sub(name), "hello");
  ASSERT_EQ(uut::Encode(dir.Sub(name), dir.Sub("n.mim"), cmBase64, true).Result, 1);
  const std::string text = ReadFile(dir.Sub("n.mim"));
  EXPECT_NE(text.find("filename*=utf-8''gr%C3%BC%C3%9F%20%22q%22.txt"), std::string::npos) << text;
  const uut::TRunLog log = uut::Decode(dir.Sub("n.mim"), dir.Sub("out"));
  EXPECT_EQ(ReadFile(dir.Sub("out/" + name)), "hello");
}

// A line break in the input's name cannot end the begin line: what follows it would read as
// an end line and a begin line of another file. The decoder finds one file, under the name
// with its control characters replaced.
TEST(UUEncode, LineBreaksInTheNameStayOnTheBeginLine) {
  TempDir dir;
  const std::string name = "nl\nend\r\nbegin 644 other.txt";
  WriteFile(dir.Sub(name), "hello");
  for (const TCompressMethod method : {cmUUEncode, cmXXEncode, cmBase64}) {
    SCOPED_TRACE(static_cast<int>(method));
    fs::remove_all(dir.Sub("out"));
    ASSERT_EQ(uut::Encode(dir.Sub(name), dir.Sub("n.uue"), method, false).Result, 1);
    std::size_t begins = 0;
    for (const std::string& l : Lines(ReadFile(dir.Sub("n.uue")), "\n")) begins += l.rfind("begin", 0) == 0;
    EXPECT_EQ(begins, 1u);
    const uut::TRunLog log = uut::Decode(dir.Sub("n.uue"), dir.Sub("out"));
    EXPECT_TRUE(log.Errors.empty());
    ASSERT_EQ(log.Ends.size(), 1u);
    EXPECT_EQ(ReadFile(dir.Sub("out/nl_end__begin 644 other.txt")), "hello");
    EXPECT_FALSE(fs::exists(dir.Sub("out/other.txt")));
  }
}

// The old output stays whenever no new one is complete: skipped, cancelled, failed.
TEST(UUEncode, ExistingOutputKeptUnlessReplaced) {
  TempDir dir;
  WriteFile(dir.Sub("in.bin"), qp::test::RandomBytes(300000, 4));
  WriteFile(dir.Sub("out.uue"), "old");
  uut::TRunLog log = uut::Encode(dir.Sub("in.bin"), dir.Sub("out.uue"), cmUUEncode, false, [](TUUEncode& e) {
    e.SetOverwriteMode(omSkip);
    e.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omSkip; };
  });
  EXPECT_EQ(log.Result, 0);
  EXPECT_EQ(ReadFile(dir.Sub("out.uue")), "old");

  log = uut::Encode(dir.Sub("in.bin"), dir.Sub("out.uue"), cmUUEncode, false, [](TUUEncode& e) {
    e.OnProgress = [&e](TObject*, uint8_t, uint8_t) { e.SetCancel(true); };
  });
  EXPECT_EQ(log.Result, 0);
  EXPECT_EQ(ReadFile(dir.Sub("out.uue")), "old");
  ASSERT_EQ(log.Ends.size(), 1u);
  EXPECT_FALSE(log.Ends[0].second);

  log = uut::Encode(dir.Sub("missing.bin"), dir.Sub("out.uue"), cmUUEncode);
  EXPECT_EQ(log.Result, 0);
  EXPECT_TRUE(log.HasError(ERR_OPENING_FILE));
  EXPECT_EQ(ReadFile(dir.Sub("out.uue")), "old");

  log = uut::Encode(dir.Sub("in.bin"), "", cmUUEncode, false, [](TUUEncode& e) { e.SetOutFilename("."); });
  EXPECT_TRUE(log.HasError(ERR_INVALID_FILE_NAME));

  // Replaced when asked, and then complete.
  log = uut::Encode(dir.Sub("in.bin"), dir.Sub("out.uue"), cmUUEncode, false, [](TUUEncode& e) {
    e.SetOverwriteMode(omSkip);
    e.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
  });
  EXPECT_EQ(log.Result, 1);
  EXPECT_EQ(Lines(ReadFile(dir.Sub("out.uue")), "\r\n").back(), "300000 bytes");
}

// With InputFilesOnly (the encode dialog's inputs) a named pipe is refused without waiting for
// a writer, and a device (/dev/null, which would encode as an empty file) is refused too: the
// open error, nothing written. A regular file still encodes.
TEST(UUEncode, InputFilesOnlyRefusesPipesAndDevices) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Sub("pipe").c_str(), 0600), 0);
  WriteFile(dir.Sub("in.bin"), "plain file");
  const auto filesOnly = [](TUUEncode& e) { e.SetInputFilesOnly(true); };
  for (const std::string& in : {dir.Sub("pipe"), std::string("/dev/null")}) {
    SCOPED_TRACE(in);
    const uut::TRunLog log = uut::Encode(in, dir.Sub("out.uue"), cmUUEncode, false, filesOnly);
    EXPECT_EQ(log.Result, 0);
    EXPECT_EQ(log.Errors, std::vector<int>{ERR_OPENING_FILE});
    EXPECT_EQ(log.ErrorFiles, std::vector<std::string>{in});
    EXPECT_FALSE(fs::exists(dir.Sub("out.uue")));
  }
  EXPECT_EQ(uut::Encode(dir.Sub("in.bin"), dir.Sub("out.uue"), cmUUEncode, false, filesOnly).Result, 1);
  EXPECT_EQ(Lines(ReadFile(dir.Sub("out.uue")), "\r\n").back(), "10 bytes");
}

// An output that cannot take its name is an error of that name, the run fails and no
// temporary is left: a folder in its place (before the run or appearing during it), a
// continuation file's name taken by a folder, a target folder that does not exist.
TEST(UUEncode, OutputThatCannotTakeItsNameFails) {
  struct Case {
    const char* Label;
    const char* Out;          // below the test folder
    const char* FolderBefore;  // made before the run ("" for none)
    const char* FolderAtBegin; // made when the run begins
    int Kb;                   // continuation files every Kb (0: one file)
    const char* Failing;      // the name the error is about
    bool Ended;               // the end event fires (the run had begun)
  };
  const Case cases[] = {
      {"folder in the output's place", "out.uue", "out.uue", "", 0, "out.uue", false},
      {"folder made after the check", "out.uue", "", "out.uue", 0, "out.uue", true},
      {"folder in a continuation's place", "out.uue", "out.uu1", "", 1, "out.uu1", true},
      {"target folder missing", "none/out.uue", "", "", 0, "none/out.uue", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    fs::create_directories(dir.Sub("work"));
    fs::create_directories(dir.Sub("tmp"));
    WriteFile(dir.Sub("in.bin"), qp::test::RandomBytes(3000, 5));
    if (*c.FolderBefore) fs::create_directories(dir.Sub("work/") + c.FolderBefore);
    const uut::TRunLog log = uut::Encode(dir.Sub("in.bin"), dir.Sub("work/") + c.Out, cmUUEncode, false, [&](TUUEncode& e) {
      e.SetTempDir(dir.Sub("tmp"));
      e.SetKBytesPerVolume(c.Kb);
      if (*c.FolderAtBegin)
        e.OnBegin = [&](TObject*, const std::string&, int, bool&) { fs::create_directories(dir.Sub("work/") + c.FolderAtBegin); };
    });
    EXPECT_EQ(log.Result, 0);
    EXPECT_EQ(log.Errors, std::vector<int>{ERR_WRITING_FILE});
    EXPECT_EQ(log.ErrorFiles, std::vector<std::string>{dir.Sub("work/") + c.Failing});
    using Ends = std::vector<std::pair<std::string, bool>>;
    const Ends ends = c.Ended ? Ends{{dir.Sub("work/") + c.Out, false}} : Ends{};
    EXPECT_EQ(log.Ends, ends);
    for (const char* folder : {"work", "tmp"})
      for (const auto& f : fs::recursive_directory_iterator(dir.Sub(folder)))
        EXPECT_NE(f.path().extension(), ".tmp") << f.path();  // no temporary left
  }
}

}  // namespace
