// Delete and rename of entries and folder rows (zipinfo shows the result, the comment stays),
// rename, delete and copy of the archive file, the self-extractor builder's start, and the
// decoding of an opened UU-encoded file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QItemSelectionModel>

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>

#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/MainState.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/detect/ArcType.h"
#include "engine/write/CompBase.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

namespace {

// A zip with the comment and entries (name=size, or name/ for a folder) by Python's zipfile;
// entries listed in `encrypted` are added by zip with a password afterwards.
void MakeCommentedZip(const std::string& path, const std::vector<std::string>& entries, const std::string& comment) {
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "z.comment = sys.argv[2].encode()\n"
      "for e in sys.argv[3:]:\n"
      "    if e.endswith('/'):\n"
      "        z.writestr(zipfile.ZipInfo(e, (2021, 3, 4, 5, 6, 0)), b'')\n"
      "    else:\n"
      "        n, s = e.rsplit('=', 1)\n"
      "        z.writestr(n, n.encode() * int(s))\n"
      "z.close()\n";
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, path, comment};
  argv.insert(argv.end(), entries.begin(), entries.end());
  ASSERT_EQ(Run(argv), 0);
}

std::string ZipComment(const std::string& zip) {
  std::string out;
  qptest::Run({"/usr/bin/python3", "-c", "import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).comment.decode())", zip},
      &out);
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class EntryCommands : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/zipinfo") || !Have("/usr/bin/zip")) GTEST_SKIP() << "zip and unzip are not installed";
  }
  TProgramFolder folder_;
  qp::test::TempDir dir_{"qp-entries"};
};

// Answers the next input box with a text.
qp::TScriptedReplies& AnswerInput(qp::TScriptedReplies& r, const QString& text, int result = QDialog::Accepted) {
  return r.Answer(result, [text](QWidget* w) {
    if (auto* box = qobject_cast<QInputDialog*>(w)) box->setTextValue(text);
  });
}

}  // namespace

TEST_F(EntryCommands, DeleteEntriesAndFolderRowsKeepsTheComment) {
  const std::string zip = dir_.Sub("d.zip");
  MakeCommentedZip(zip, {"a.txt=3", "a.txt.bak=2", "dir/", "dir/x.txt=4", "dir/sub/y.txt=5", "dirt.txt=1", "keep.txt=1"},
                   "the archive's comment");
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  // A folder row and a file row together.
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("dir"), QStringLiteral("a.txt")}));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    w->actDelExecute();
    EXPECT_EQ(replies.Requests().size(), 1u);
  }
  EXPECT_EQ(Sorted(ZipNames(zip)), (std::vector<std::string>{"a.txt.bak", "dirt.txt", "keep.txt"}));
  EXPECT_EQ(ZipComment(zip), "the archive's comment");
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}), 0);
  // No answers No: nothing changes; nothing selected: the box and nothing else.
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("keep.txt")}));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    w->actDelExecute();
  }
  EXPECT_EQ(ZipNames(zip).size(), 3u);
  qp::Probe(*w).elvFiles()->Selection()->clearSelection();
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    w->actDelExecute();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0063);
  }
}

// Deleted rows take no other entry along: not a namesake in a folder, not a name that a
// bracket in the row's name would match; and a selection longer than one run's masks goes
// whole, in one rewrite of the archive (not one for each hundred names).
TEST_F(EntryCommands, DeleteTakesExactlyTheSelectedRows) {
  std::vector<std::string> entries{"a[1].txt=1", "a1.txt=2", "readme.txt=3", "docs/readme.txt=4", "keep.txt=5",
                                   "gone/", "gone/x.txt=2", "gone/deep/y.txt=3", "gone.txt=1"};
  QStringList rows{QStringLiteral("a[1].txt"), QStringLiteral("readme.txt"), QStringLiteral("gone")};
  for (int i = 0; i < 250; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".txt";
    entries.push_back(name + "=1");
    rows << QString::fromStdString(name);
  }
  const std::string zip = dir_.Sub("exact.zip");
  MakeCommentedZip(zip, entries, "kept comment");
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  ASSERT_TRUE(SelectRows(*w, rows));
  Screenshot(w.get(), "delete_exact_selection");
  TCompBase* writer = w->EntryWriter(atZip);
  ASSERT_TRUE(writer);
  int rewrites = 0;
  const TTmpFileMoveBegin moved = writer->OnTmpFileMoveBegin;
  writer->OnTmpFileMoveBegin = [&](TObject* s, const std::string& a, const std::string& t, bool& c) {
    ++rewrites;
    if (moved) moved(s, a, t, c);
  };
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    w->actDelExecute();
    EXPECT_EQ(replies.Requests().size(), 1u);
  }
  writer->OnTmpFileMoveBegin = moved;
  EXPECT_EQ(rewrites, 1);
  EXPECT_FALSE(writer->DeleteAlso) << "the selection's test stays with that delete";
  EXPECT_EQ(Sorted(ZipNames(zip)), (std::vector<std::string>{"a1.txt", "docs/readme.txt", "gone.txt", "keep.txt"}));
  EXPECT_EQ(ZipComment(zip), "kept comment");
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}), 0);
}

// An add through the add dialog leaves the writer storing names relative to the folder the
// dialog showed; a later delete of a top-level entry was turned into that folder's path, found
// nothing and left the archive as it was without a word.
TEST_F(EntryCommands, DeleteAfterAnAddTakesTheSelectedTopLevelEntry) {
  const std::string zip = dir_.Sub("after_add.zip");
  MakeCommentedZip(zip, {"top.txt=3", "keep.txt=1", "sub/", "sub/low.txt=2"}, "kept");
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  TCompBase* writer = w->EntryWriter(atZip);
  ASSERT_TRUE(writer);
  // What the add dialog's "Relative path" leaves on the writer.
  writer->SetStoredDirNames(sdExplorer_UserDefineDefaultDir);
  writer->DefaultDir = dir_.Sub("picked");
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("top.txt")}));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    w->actDelExecute();
  }
  Screenshot(w.get(), "delete_after_add");
  EXPECT_EQ(Sorted(ZipNames(zip)), (std::vector<std::string>{"keep.txt", "sub/", "sub/low.txt"}));
  EXPECT_EQ(RowNames(*w), QStringList({QStringLiteral("sub"), QStringLiteral("keep.txt")}));
  EXPECT_EQ(writer->StoredDirNames(), sdExplorer_UserDefineDefaultDir) << "the next add keeps its mode";
}

// A delete the archive cannot take (another program has put other bytes in its place) says
// why; it used to leave the archive as it was without a word.
TEST_F(EntryCommands, ADeleteThatFailsSaysWhy) {
  const std::string zip = dir_.Sub("replaced.zip");
  MakeCommentedZip(zip, {"a.txt=2", "b.txt=3"}, "");
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("a.txt")}));
  qp::test::WriteFile(zip, "these bytes are no archive");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes).Answer(QMessageBox::Ok, [](QWidget* box) {
      Screenshot(box, "delete_failed");
    });
    replies.fallback = QMessageBox::Ok;
    w->actDelExecute();
    ASSERT_GE(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0064);
    EXPECT_EQ(replies.Requests()[1].icon, QMessageBox::Critical);
    EXPECT_EQ(replies.Requests()[1].text,
              QString::fromStdString(LoadEngineMessage(ERR_UNKNOWN_FILE_TYPE)));
  }
  EXPECT_EQ(qp::test::ReadFile(zip), "these bytes are no archive");
}

TEST_F(EntryCommands, DeletingAnEncryptedEntryLeavesLongerNames) {
  qp::test::WriteFile(dir_.Sub("a.txt"), "secret");
  qp::test::WriteFile(dir_.Sub("a.txt.bak"), "backup");
  const std::string zip = dir_.Sub("enc.zip");
  qp::test::RunOptions in;
  in.Cwd = dir_.Path();
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "-P", "pw", zip, "a.txt"}, nullptr, in), 0);
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", zip, "a.txt.bak"}, nullptr, in), 0);
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("a.txt*")})) << RowNames(*w).join(QLatin1Char(',')).toStdString();
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Yes);
  w->actDelExecute();
  EXPECT_EQ(ZipNames(zip), std::vector<std::string>{"a.txt.bak"});
}

TEST_F(EntryCommands, RenameAnEntryAndItsRefusals) {
  const std::string zip = dir_.Sub("r.zip");
  MakeCommentedZip(zip, {"one.txt=2", "two.txt=3", "sub/", "sub/three.txt=1"}, "kept");
  qp::test::WriteFile(dir_.Sub("e.txt"), "x");
  qp::test::RunOptions in;
  in.Cwd = dir_.Path();
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "-P", "pw", zip, "e.txt"}, nullptr, in), 0);
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  struct {
    QString row;
    QString answer;
    int result;
    QString box;  // the refusal's text, or empty
  } const cases[] = {
      {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QDialog::Accepted, QString(qp::ui::St0123).replace("%s", "two.txt")},
      {QStringLiteral("one.txt"), QStringLiteral("one.txt"), QDialog::Accepted, QString()},
      {QStringLiteral("one.txt"), QString(), QDialog::Accepted, QString()},
      {QStringLiteral("one.txt"), QStringLiteral("new.txt"), QDialog::Rejected, QString()},
      {QStringLiteral("e.txt*"), QString(), QDialog::Accepted, qp::ui::St0122},
      {QStringLiteral("sub"), QString(), QDialog::Accepted, qp::ui::St0121},
      // Taken by a folder, or by an entry whose row shows the encryption mark.
      {QStringLiteral("one.txt"), QStringLiteral("sub"), QDialog::Accepted, QString(qp::ui::St0123).replace("%s", "sub")},
      {QStringLiteral("one.txt"), QStringLiteral("e.txt"), QDialog::Accepted, QString(qp::ui::St0123).replace("%s", "e.txt")},
      // Names that are no file of this folder.
      {QStringLiteral("one.txt"), QStringLiteral("."), QDialog::Accepted, qp::FillText(qp::kBadEntryName, ".")},
      {QStringLiteral("one.txt"), QStringLiteral(".."), QDialog::Accepted, qp::FillText(qp::kBadEntryName, "..")},
      {QStringLiteral("one.txt"), QStringLiteral("/"), QDialog::Accepted, qp::FillText(qp::kBadEntryName, "/")},
      {QStringLiteral("one.txt"), QStringLiteral("../up.txt"), QDialog::Accepted, qp::FillText(qp::kBadEntryName, "../up.txt")},
      {QStringLiteral("one.txt"), QStringLiteral("sub/one.txt"), QDialog::Accepted,
       qp::FillText(qp::kBadEntryName, "sub/one.txt")},
      {QStringLiteral("one.txt"), QStringLiteral("..\\..\\up.txt"), QDialog::Accepted,
       qp::FillText(qp::kBadEntryName, "..\\..\\up.txt")},
  };
  const auto before = Sorted(ZipNames(zip));
  for (const auto& c : cases) {
    ASSERT_TRUE(SelectRows(*w, {c.row})) << c.row.toStdString();
    qp::TScriptedReplies replies;
    if (c.box != qp::ui::St0122 && c.box != qp::ui::St0121) AnswerInput(replies, c.answer, c.result);
    replies.Answer(QMessageBox::Ok);
    w->actRenameFileExecute();
    QString shown;
    for (const auto& r : replies.Requests())
      if (r.kind == qp::TDialogRequest::MessageBox) shown = r.text;
    EXPECT_EQ(shown, c.box) << c.row.toStdString() << " -> " << c.answer.toStdString();
    EXPECT_EQ(Sorted(ZipNames(zip)), before) << c.answer.toStdString();
  }
  Screenshot(w.get(), "rename_refusals");
  // A rename that goes through: the entry keeps its folder, the others and the comment stay.
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("one.txt")}));
  {
    qp::TScriptedReplies replies;
    AnswerInput(replies, QStringLiteral("renamed.txt"));
    w->actRenameFileExecute();
  }
  EXPECT_EQ(Sorted(ZipNames(zip)), (std::vector<std::string>{"e.txt", "renamed.txt", "sub/", "sub/three.txt", "two.txt"}));
  EXPECT_EQ(UnzipBytes(zip, "renamed.txt"), "one.txtone.txt");
  EXPECT_EQ(ZipComment(zip), "kept");
}

// Rows whose names are not UTF-8 (a zip whose UTF-8 flag sits on Latin-1 bytes, as older
// writers made them) delete and rename their own entries: the names go back byte for byte.
TEST_F(EntryCommands, RowsWhoseNamesAreNotUtf8DeleteAndRenameTheirEntries) {
  const std::string zip = dir_.Sub("latin1.zip");
  ASSERT_EQ(qptest::Run({"/usr/bin/python3", "-c",
                         "import sys, struct, zlib\n"
                         "out = b''; cen = b''\n"
                         "names = (b'caf\\xe9.txt', b'd\\xe9j\\xe0.txt', b'other.txt')\n"
                         "for n in names:\n"
                         "  c = zlib.crc32(b'abc'); o = len(out)\n"
                         "  out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0x800, 0, 0, 0x21, c, 3, 3, len(n), 0) + n + b'abc'\n"
                         "  cen += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x0B14, 20, 0x800, 0, 0, 0x21, c, 3, 3,\n"
                         "                     len(n), 0, 0, 0, 0, 0x20, o) + n\n"
                         "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(names), len(names), len(cen), len(out), 0)\n"
                         "open(sys.argv[1], 'wb').write(out + cen + end)\n",
                         zip}),
            0);
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  ASSERT_TRUE(SelectRows(*w, {qp::NameText("d\xE9j\xE0.txt")}));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    w->actDelExecute();
  }
  EXPECT_EQ(Sorted(ZipNames(zip)), (std::vector<std::string>{"caf\xE9.txt", "other.txt"}));
  ASSERT_TRUE(SelectRows(*w, {qp::NameText("caf\xE9.txt")}));
  Screenshot(w.get(), "rename_latin1_row");
  {
    qp::TScriptedReplies replies;
    AnswerInput(replies, QStringLiteral("renamed.txt"));
    replies.Answer(QMessageBox::Ok);
    w->actRenameFileExecute();
  }
  EXPECT_EQ(Sorted(ZipNames(zip)), (std::vector<std::string>{"other.txt", "renamed.txt"}));
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}), 0);
}

TEST_F(EntryCommands, RenamingTheArchiveNeverReplacesAFile) {
  const std::string zip = dir_.Sub("first.zip");
  MakeZip(zip, {"a.txt=1"});
  qp::test::WriteFile(dir_.Sub("taken.zip"), "someone else's file");
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  {
    qp::TScriptedReplies replies;
    AnswerInput(replies, QStringLiteral("taken.zip"));
    replies.Answer(QMessageBox::Ok);
    w->actRenameExecute();
    EXPECT_EQ(replies.Requests().size(), 2u);
  }
  EXPECT_EQ(qp::test::ReadFile(dir_.Sub("taken.zip")), "someone else's file");
  EXPECT_TRUE(qp::test::Exists(zip));
  EXPECT_FALSE(qp::OperationRunning);
  {
    qp::TScriptedReplies replies;
    AnswerInput(replies, QStringLiteral("second.zip"));
    w->actRenameExecute();
  }
  EXPECT_FALSE(qp::test::Exists(zip));
  EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(dir_.Sub("second.zip")));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack - [ second.zip ]"));
}

// A second archive of the kind of the one open (LHA after LHA, tar after tar) was refused as
// "not a valid archive": the probe took the type it had named before for none.
TEST_F(EntryCommands, AnArchiveOfTheKindOfTheOpenOneOpens) {
  const std::string lzh = std::string(QP_SOURCE_DIR) + "/tests/fixtures/lha/jlha_lh5_level0.lzh";
  qp::test::WriteFile(dir_.Sub("a.txt"), "entry");
  qp::test::RunOptions how;
  how.Cwd = dir_.Path();
  for (const char* name : {"one", "two"}) {
    std::filesystem::copy_file(lzh, dir_.Sub(std::string(name) + ".lzh"));
    if (Have("/usr/bin/tar")) {
      ASSERT_EQ(qp::test::RunProgram({"/usr/bin/tar", "cf", dir_.Sub(std::string(name) + ".tar"), "a.txt"}, nullptr, how), 0);
    }
  }
  auto w = StartWindow();
  for (const auto& [ext, row] : {std::pair<std::string, QString>{".lzh", QStringLiteral("far32k.txt")},
                                 {".tar", QStringLiteral("a.txt")}}) {
    if (ext == ".tar" && !Have("/usr/bin/tar")) continue;
    for (const char* name : {"one", "two", "one"}) {
      const std::string archive = dir_.Sub(name + ext);
      SCOPED_TRACE(archive);
      qp::TScriptedReplies replies;
      OpenInWindow(*w, archive);
      EXPECT_TRUE(replies.Requests().empty());
      EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(archive));
      EXPECT_EQ(RowNames(*w), QStringList({row}));
    }
  }
}

// Copy and move into the archive's own folder, under its own name or through a link to
// that folder: refused before anything is asked, the archive whole.
TEST_F(EntryCommands, CopyOrMoveOfTheArchiveOntoItselfIsRefused) {
  const std::string zip = dir_.Sub("self.zip");
  MakeZip(zip, {"a.txt=100"});
  ASSERT_EQ(::symlink(dir_.Path().c_str(), dir_.Sub("linked").c_str()), 0);
  const std::string bytes = qp::test::ReadFile(zip);
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  for (const bool move : {false, true}) {
    for (const std::string& folder : {dir_.Path(), dir_.Sub("linked")}) {
      SCOPED_TRACE(folder + (move ? " move" : " copy"));
      qp::TScriptedReplies replies;
      replies.Answer(QDialog::Accepted, [folder](QWidget* d) {
        if (auto* b = qobject_cast<qp::TfrmBrowse*>(d)) b->SelectPath(QString::fromStdString(folder));
      });
      replies.Answer(QMessageBox::Ok);
      replies.fallback = QMessageBox::Yes;  // a question to replace the file would be answered Yes
      if (move) w->actMoveExecute();
      else w->actCopyExecute();
      ASSERT_EQ(replies.Requests().size(), 2u);
      EXPECT_TRUE(replies.Requests()[1].text.startsWith(qp::FillText(qp::kSameFile, QString())));
      EXPECT_TRUE(replies.Requests()[1].text.endsWith(QStringLiteral("/self.zip")));
      EXPECT_EQ(qp::test::ReadFile(zip), bytes);
    }
  }
  Screenshot(w.get(), "archive_copied_onto_itself_refused");
  // Moved into another folder: the window follows it there.
  ASSERT_EQ(::mkdir(dir_.Sub("other").c_str(), 0700), 0);
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [this](QWidget* d) {
      if (auto* b = qobject_cast<qp::TfrmBrowse*>(d)) b->SelectPath(QString::fromStdString(dir_.Sub("other")));
    });
    w->actMoveExecute();
    EXPECT_EQ(replies.Requests().size(), 1u);
  }
  EXPECT_EQ(qp::test::ReadFile(dir_.Sub("other/self.zip")), bytes);
  EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(dir_.Sub("other/self.zip")));
  EXPECT_EQ(RowNames(*w), QStringList({QStringLiteral("a.txt")}));
}

// Also an archive whose name is not UTF-8: that very file goes to the trash.
TEST_F(EntryCommands, DeletingTheArchiveClosesItAndTrashesIt) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", dir_.Sub("data").c_str(), 1);
  for (const std::string name : {"gone.zip", "caf\xE9.zip"}) {
    SCOPED_TRACE(name);
    const std::string zip = dir_.Sub(name);
    MakeZip(dir_.Sub("made.zip"), {"a.txt=1"});
    ASSERT_EQ(::rename(dir_.Sub("made.zip").c_str(), zip.c_str()), 0);
    auto w = StartWindow();
    OpenInWindow(*w, zip);
    {
      qp::TScriptedReplies replies;
      replies.Answer(QMessageBox::No);
      w->actDelArcExecute();
      ASSERT_EQ(replies.Requests().size(), 1u);
      EXPECT_TRUE(replies.Requests()[0].text.startsWith(qp::ui::St0102));
      EXPECT_TRUE(replies.Requests()[0].text.endsWith(qp::ShownName(qp::NameText(zip))));
    }
    EXPECT_TRUE(qp::test::Exists(zip));
    {
      qp::TScriptedReplies replies;
      replies.Answer(QMessageBox::Yes);
      w->actDelArcExecute();
      EXPECT_EQ(replies.Requests().size(), 1u);
    }
    EXPECT_FALSE(qp::test::Exists(zip));
    EXPECT_TRUE(qp::test::Exists(dir_.Sub("data/Trash/files/" + name)));
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
  }
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST_F(EntryCommands, SelfExtractorBuilderGetsTheArchiveAsOneArgument) {
  const std::string zip = dir_.Sub("with blanks \"and\" quotes.zip");
  MakeZip(zip, {"a.txt=1"});
  TFakeBin bin;
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  // No builder in the program folder: the box.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    w->actMakeExeExecute();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0096);
  }
  bin.Add("qpsfx", folder_.Sub("qpsfx"));
  w->actMakeExeExecute();
  w->mnuExtractor1Click();
  ASSERT_TRUE(PumpUntil([&] { return bin.Calls("qpsfx").size() == 2; }));
  // Both start without waiting, so either may be recorded first.
  auto calls = bin.Calls("qpsfx");
  std::sort(calls.begin(), calls.end());
  EXPECT_TRUE(calls[0].empty());
  EXPECT_EQ(calls[1], std::vector<std::string>{zip});

  // A type the builder does not take says so instead of doing nothing.
  const std::string lzh = dir_.Sub("old.lzh");
  std::filesystem::copy_file(std::string(QP_SOURCE_DIR) + "/tests/fixtures/lha/jlha_lh5_level0.lzh", lzh);
  OpenInWindow(*w, lzh);
  ASSERT_TRUE(w->findChild<QAction*>(QStringLiteral("actMakeExe"))->isEnabled());
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    w->actMakeExeExecute();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_TRUE(replies.Requests()[0].text.startsWith(QStringLiteral("Only zip and 7z archives")));
  }
  EXPECT_EQ(bin.Calls("qpsfx").size(), 2u);
}

TEST_F(EntryCommands, AnOpenedEncodedFileIsDecodedAndListed) {
  if (!Have("/usr/bin/uuencode")) GTEST_SKIP() << "uuencode (package sharutils) is not installed";
  const std::string inner = dir_.Sub("inner.zip");
  MakeZip(inner, {"x.txt=3"});
  // A file whose encoded name is an archive name stays as it is; any other (UTF-8 or not) is
  // decoded into the temporary folder and the decoded file is listed.
  const struct {
    const char* file;
    const char* encodedName;
    bool decoded;
  } cases[] = {{"z.uue", "inner.zip", false}, {"d.uue", "payload.dat", true}, {"l.uue", "caf\xE9.dat", true}};
  for (const auto& c : cases) {
    std::string encoded;
    qp::test::RunOptions how;
    how.CaptureStderr = false;
    ASSERT_EQ(qp::test::RunProgram({"/usr/bin/uuencode", inner, c.encodedName}, &encoded, how), 0);
    qp::test::WriteFile(dir_.Sub(c.file), encoded);
    auto w = StartWindow();
    w->mruListClick(QString::fromStdString(dir_.Sub(c.file)));
    if (c.decoded) {
      EXPECT_EQ(w->OpenArchiveName(), qp::AddBackslashW(qp::TempFolder) + qp::NameText(c.encodedName));
      EXPECT_EQ(RowNames(*w), QStringList{QStringLiteral("x.txt")});
      EXPECT_TRUE(qp::TempItems.contains(w->OpenArchiveName()));
    } else {
      EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(dir_.Sub(c.file)));
    }
  }
}
