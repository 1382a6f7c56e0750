// Extraction and testing through the main window with the real dialogs: all and selected
// entries of archives made by the standard tools, compared with what those tools extract;
// overwrite answers, password prompt and cache, damaged archives, the test report, one-click
// extraction and cancelling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "app/Main.h"
#include "app/dialogs/Extract.h"
#include "common/HistoryCombo.h"
#include "app/dialogs/Notices.h"
#include "app/dialogs/Password.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"
#include "engine/base/Consts.h"
#include "tests/dialogs/dialog_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

const char* const kClassic = "[Ui]\nStyle=0\nTree=0\n";

// The sample tree that the archives of the tests hold.
const std::vector<std::string> kSample = {"docs/readme.txt=read me\n", "docs/sub/deep.txt=deep inside\n",
                                          "top.txt=top level text\n", "notes.txt=some notes\n"};

// Answers the extract dialog: target folder, all or selected entries, confirm overwrites.
TScriptedReplies::Reply ExtractAnswer(const std::string& folder, bool selected, bool confirm = true,
                                      bool useFolders = true) {
  return {QDialog::Accepted, [=](QWidget* d) {
            Screenshot(d, "extract_dialog");
            auto* e = static_cast<TfrmExtract*>(d);
            e->cboPath->setEditText(QString::fromStdString(folder));
            e->ckbConfirm->setChecked(confirm);
            e->ckbFolderNames->setChecked(useFolders);
            e->ckbShowFolder->setChecked(false);
            (selected ? e->rbSel : e->rbAll)->setChecked(true);
          }};
}

void Answer(TScriptedReplies& s, const TScriptedReplies::Reply& r) { s.Answer(r.result, r.before); }

struct TFixture {
  std::string name;
  std::string archive;
  std::vector<std::string> peerExtract;  // "{dir}" is replaced by the target
  QStringList selectNames;               // rows to select
  std::vector<std::string> selectedFiles;  // files the selected extraction gives
};

std::vector<std::string> WithDir(std::vector<std::string> argv, const std::string& dir) {
  for (std::string& a : argv) {
    const auto at = a.find("{dir}");
    if (at != std::string::npos) a.replace(at, 5, dir);
  }
  return argv;
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { UseRealDialogs(); }
  TProgramFolder folder;
  qp::test::TempDir work{"qp-extract"};
  std::string Path(const std::string& rel) const { return work.Sub(rel); }
};

}  // namespace

// All entries and a selection of zip, tar.gz, LHA and cabinet archives give the files the
// standard tools extract.
TEST_F(ExtractTest, AllAndSelectedEntriesMatchThePeerTools) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), kSample);
  std::vector<TFixture> cases;
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", Path("s.zip"), "docs", "top.txt", "notes.txt"}, nullptr, Path("src")), 0);
  cases.push_back({"zip", Path("s.zip"), {"/usr/bin/unzip", "-qo", Path("s.zip"), "-d", "{dir}"}, {"top.txt"},
                   {"top.txt"}});
  ASSERT_EQ(Peer({"/usr/bin/tar", "-czf", Path("s.tar.gz"), "-C", Path("src"), "docs", "top.txt", "notes.txt"}), 0);
  cases.push_back({"tar.gz", Path("s.tar.gz"), {"/usr/bin/tar", "-xzf", Path("s.tar.gz"), "-C", "{dir}"}, {}, {}});
  fs::copy_file(QP_FIXTURES "/multiple.lzh", Path("m.lzh"));
  cases.push_back({"lha", Path("m.lzh"), {"/usr/bin/lhasa", "xq", Path("m.lzh")}, {"file2-1.txt", "file4.txt"},
                   {"file2-1.txt", "file4.txt"}});
  ASSERT_EQ(Peer({"/usr/bin/gcab", "-cz", Path("s.cab"), "top.txt", "notes.txt", "docs/readme.txt"}, nullptr,
                 Path("src")),
            0);
  if (EngineExtracts(atCab))
    cases.push_back({"cab", Path("s.cab"), {"/usr/bin/cabextract", "-q", "-d", "{dir}", Path("s.cab")}, {"notes.txt"},
                     {"notes.txt"}});
  else
    std::cerr << "cabinet case skipped: this build's table of formats has no cabinet extractor\n";

  // 7z goes through the 7-Zip driver from the same commands.
  if (fs::exists("/usr/bin/7zz")) {
    ASSERT_EQ(Peer({"/usr/bin/7zz", "a", "-bso0", Path("s.7z"), "top.txt", "notes.txt", "docs"}, nullptr, Path("src")), 0);
    cases.push_back({"7z", Path("s.7z"), {"/usr/bin/7zz", "x", "-bso0", "-o{dir}", Path("s.7z")}, {"notes.txt"},
                     {"notes.txt"}});
  }

  for (const TFixture& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string peerDir = Path(c.name + "-peer"), allDir = Path(c.name + "-all"), selDir = Path(c.name + "-sel");
    fs::create_directories(peerDir);
    ASSERT_EQ(Peer(WithDir(c.peerExtract, peerDir), nullptr, peerDir), 0);
    auto w = StartWindow({QString::fromStdString(c.archive)});
    ASSERT_EQ(w->OpenArchiveName().toStdString(), c.archive);
    {
      TScriptedReplies s;
      Answer(s, ExtractAnswer(allDir, false));
      w->actExtractExecute();
      EXPECT_EQ(s.Unexpected(), 0);
    }
    std::map<std::string, std::string> peer = FolderTree(peerDir);
    std::map<std::string, std::string> ours = FolderTree(allDir);
    // A gzip file names its tar; that tar is unpacked as well and kept, as the gzip tool would.
    if (c.name == "tar.gz") ours.erase("s.tar");
    EXPECT_EQ(ours, peer);
    if (c.selectNames.isEmpty()) continue;
    SelectRows(*w, c.selectNames);
    {
      TScriptedReplies s;
      Answer(s, ExtractAnswer(selDir, true));
      w->actExtractExecute();
    }
    std::map<std::string, std::string> want;
    for (const std::string& f : c.selectedFiles) want[f] = peer[f];
    EXPECT_EQ(FolderTree(selDir), want);
  }
}

// A selection longer than an extractor's list of masks is extracted whole, and a selected
// name with mask characters in it brings no other entry along.
TEST_F(ExtractTest, LongSelectionsAndNamesWithMaskCharacters) {
  folder.WriteSettings(kClassic);
  std::vector<std::string> files{"a[1].txt=bracket", "a1.txt=plain", "readme.txt=top", "docs/readme.txt=docs"};
  QStringList many;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".txt";
    files.push_back(name + "=" + name);
    many << QString::fromStdString(name);
  }
  MakeFiles(Path("src"), files);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", Path("m.zip"), "."}, nullptr, Path("src")), 0);
  auto w = StartWindow({QString::fromStdString(Path("m.zip"))});
  struct TCase {
    const char* name;
    QStringList rows;
  } cases[] = {{"many", many}, {"bracket", {QStringLiteral("a[1].txt")}}, {"namesake", {QStringLiteral("readme.txt")}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Path(std::string("out-") + c.name);
    // Rows by stored name: the flat list shows both readme.txt rows.
    qp::Probe(*w).elvFiles()->Selection()->clearSelection();
    const qp::TFileListModel* m = qp::Probe(*w).elvFiles()->Model();
    for (int r = 0; r < m->Count(); ++r)
      if (c.rows.contains(m->Row(r)->StoredName)) qp::Probe(*w).elvFiles()->SelectRow(r);
    Screenshot(w.get(), std::string("extract_selected_") + c.name);
    TScriptedReplies s;
    Answer(s, ExtractAnswer(out, true));
    w->actExtractExecute();
    EXPECT_EQ(s.Unexpected(), 0);
    std::map<std::string, std::string> want;
    for (const QString& r : c.rows) want[r.toStdString()] = qp::test::ReadFile(Path("src/" + r.toStdString()));
    EXPECT_EQ(FolderTree(out), want);
  }
}

// The overwrite answers: Yes replaces, No keeps (and the kept file stays read-only), Yes to
// All replaces the rest without asking, Cancel stops; the next run asks again.
TEST_F(ExtractTest, OverwriteAnswers) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"a.txt=new a", "b.txt=new b", "c.txt=new c"});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX", Path("abc.zip"), "a.txt", "b.txt", "c.txt"}, nullptr, Path("src")), 0);
  struct TCase {
    const char* name;
    std::vector<int> answers;
    std::string expect;  // per file: n new, o old
    int prompts;
  } cases[] = {{"yes", {6, 6, 6}, "nnn", 3},     {"no", {7, 7, 7}, "ooo", 3},       {"all", {10}, "nnn", 1},
               {"cancel", {2}, "ooo", 1},         {"mixed", {6, 7, 10}, "non", 3}};
  auto w = StartWindow({QString::fromStdString(Path("abc.zip"))});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Path(std::string("out-") + c.name);
    MakeFiles(dir, {"a.txt=old a", "b.txt=old b", "c.txt=old c"});
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) ::chmod((dir + "/" + f).c_str(), 0444);
    TScriptedReplies s;
    Answer(s, ExtractAnswer(dir, false));
    bool shot = false;
    for (int a : c.answers)
      s.Answer(a, [&shot](QWidget* d) {
        if (!shot) Screenshot(d, "overwrite_dialog");
        shot = true;
        EXPECT_FALSE(static_cast<TfrmOverwrite*>(d)->lblName->Caption().isEmpty());
      });
    // A cancelled run reports "User canceled" and offers the output.
    if (c.answers.back() == 2) s.Answer(QMessageBox::No);
    w->actExtractExecute();
    EXPECT_EQ(CountRequests(s, QStringLiteral("frmOverwrite")), c.prompts);
    EXPECT_EQ(s.Unexpected(), 0);
    int i = 0;
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
      const std::string path = dir + "/" + f;
      const bool replaced = c.expect[i++] == 'n';
      EXPECT_EQ(qp::test::ReadFile(path), std::string(replaced ? "new " : "old ") + f[0]) << f;
      struct stat st {};
      ::stat(path.c_str(), &st);
      // A kept file keeps its read-only state.
      if (!replaced) {
        EXPECT_EQ(st.st_mode & 0222, 0u) << f;
      }
    }
  }
  // Yes to All of one run does not reach the next.
  const std::string again = Path("out-all");
  TScriptedReplies s;
  Answer(s, ExtractAnswer(again, false));
  s.Answer(7).Answer(7).Answer(7);
  w->actExtractExecute();
  EXPECT_EQ(CountRequests(s, QStringLiteral("frmOverwrite")), 3);
}

// The password prompt names the entry and one answer serves the rest of the run; Cancel gives
// up the entry; the extractor keeps a password that fitted for the next run, and a password
// cached while listing is used without asking until another archive is listed.
TEST_F(ExtractTest, PasswordPromptAndCache) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"one.txt=first secret", "two.txt=second secret", "plain/other.txt=x"});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX", "-P", "s3cret", Path("enc.zip"), "one.txt", "two.txt"}, nullptr, Path("src")),
            0);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX", Path("plain.zip"), "plain/other.txt"}, nullptr, Path("src")), 0);
  auto w = StartWindow({QString::fromStdString(Path("enc.zip"))});
  {
    // Cancel: nothing is written and the run's problems are offered.
    TScriptedReplies s;
    Answer(s, ExtractAnswer(Path("cancelled"), false));
    // One Cancel gives up every encrypted entry of the run.
    s.Answer(2);
    s.Answer(QMessageBox::No);
    w->actExtractExecute();
    EXPECT_EQ(CountRequests(s, QStringLiteral("frmUnPass")), 1);
    EXPECT_EQ(CountRequests(s, ui::St0086), 1);
    EXPECT_EQ(s.Unexpected(), 0);
    EXPECT_TRUE(FolderTree(Path("cancelled")).empty());
  }
  {
    TScriptedReplies s;
    Answer(s, ExtractAnswer(Path("right"), false));
    s.Answer(QDialog::Accepted, [](QWidget* d) {
      auto* p = static_cast<TfrmUnPass*>(d);
      EXPECT_EQ(p->lblFN->Caption().section(QLatin1Char('/'), -1), QStringLiteral("one.txt"));
      EXPECT_FALSE(p->btnOk->isEnabled());
      p->edtPass->setText(QStringLiteral("s3cret"));
      EXPECT_TRUE(p->btnOk->isEnabled());
      Screenshot(d, "password_prompt");
    });
    w->actExtractExecute();
    EXPECT_EQ(CountRequests(s, QStringLiteral("frmUnPass")), 1);
    EXPECT_EQ(s.Unexpected(), 0);
  }
  EXPECT_EQ(qp::test::ReadFile(Path("right/one.txt")), "first secret");
  EXPECT_EQ(qp::test::ReadFile(Path("right/two.txt")), "second secret");
  {
    TScriptedReplies s;
    Answer(s, ExtractAnswer(Path("again"), false));
    w->actExtractExecute();
    EXPECT_EQ(CountRequests(s, QStringLiteral("frmUnPass")), 0);
    EXPECT_EQ(qp::test::ReadFile(Path("again/one.txt")), "first secret");
  }
  auto w2 = StartWindow({QString::fromStdString(Path("enc.zip"))});
  {
    // An empty cached password does not count; a cached one is used silently.
    w2->Document().CachedArchivePassword.Set(QStringLiteral("s3cret"));
    TScriptedReplies s;
    s.Answer(QDialog::Rejected);
    Answer(s, ExtractAnswer(Path("cached"), false));
    w2->actTestExecute();
    EXPECT_EQ(CountRequests(s, QStringLiteral("frmUnPass")), 0);
    w2->actExtractExecute();
    EXPECT_EQ(CountRequests(s, QStringLiteral("frmUnPass")), 0);
    EXPECT_EQ(qp::test::ReadFile(Path("cached/two.txt")), "second secret");
    EXPECT_TRUE(OutputLines(*w2).contains(ui::St0061 + QStringLiteral(" \"") + QString::fromStdString(Path("cached")) +
                                          QStringLiteral("/\"")))
        << OutputLines(*w2).join(QLatin1Char('\n')).toStdString();
  }
  // Listing another archive forgets it.
  w2->OpenArchiveFile(QString::fromStdString(Path("plain.zip")));
  EXPECT_TRUE(w2->Document().CachedArchivePassword.Empty());
}

// Testing without the password (an empty answer): each encrypted entry is skipped for it,
// none is said to fail its check.
TEST_F(ExtractTest, TestWithoutThePasswordSkipsTheEntries) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"one.txt=first secret", "two.txt=second secret"});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX", "-P", "s3cret", Path("enc.zip"), "one.txt", "two.txt"}, nullptr, Path("src")),
            0);
  auto w = StartWindow({QString::fromStdString(Path("enc.zip"))});
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [](QWidget* d) { static_cast<TfrmUnPass*>(d)->edtPass->clear(); });
  s.Answer(QDialog::Rejected, [](QWidget* d) { Screenshot(d, "test_report_without_password"); });
  w->actTestExecute();
  EXPECT_EQ(CountRequests(s, QStringLiteral("frmUnPass")), 1);
  const QStringList lines = OutputLines(*w);
  for (const char* f : {"one.txt", "two.txt"})
    EXPECT_TRUE(lines.contains(ui::St0094 + QLatin1String(f) + QStringLiteral("     Invalid password"))) << f;
  EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("CRC"))) << lines.join(QLatin1Char('\n')).toStdString();
  // Nothing was tested: never "No errors found".
  EXPECT_EQ(lines.value(lines.size() - 2),
            QStringLiteral("Warning: 2 error(s) found in archive: ") + QString::fromStdString(Path("enc.zip")));
}

// A damaged entry gives the CRC warning, the question to see the output, and the output
// window; the test report says which entry failed.
TEST_F(ExtractTest, DamagedArchiveMessageQuestionAndTestReport) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"good.txt=all is well here", "bad.txt=this text will be damaged in the archive"});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX0", Path("d.zip"), "good.txt", "bad.txt"}, nullptr, Path("src")), 0);
  std::string bytes = qp::test::ReadFile(Path("d.zip"));
  const auto at = bytes.find("damaged");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'D';
  qp::test::WriteFile(Path("d.zip"), bytes);
  std::string peerOut;
  ASSERT_NE(Peer({"/usr/bin/unzip", "-tq", Path("d.zip")}, &peerOut), 0);

  auto w = StartWindow({QString::fromStdString(Path("d.zip"))});
  {
    TScriptedReplies s;
    Answer(s, ExtractAnswer(Path("out"), false));
    s.Answer(QMessageBox::Yes, [](QWidget* box) { Screenshot(box, "extract_problems_question"); });
    s.Answer(QDialog::Rejected, [](QWidget* d) { Screenshot(d, "output_after_damage"); });
    w->actExtractExecute();
    ASSERT_GE(s.Requests().size(), 3u);
    EXPECT_EQ(s.Requests()[1].text, ui::St0086);
    EXPECT_EQ(s.Requests()[2].name, QStringLiteral("frmOutput"));
    const QStringList lines = OutputLines(*w);
    EXPECT_TRUE(lines.contains(QString(ui::St0347).replace(QLatin1String("%s"), QString::fromStdString(Path("out/bad.txt")))))
        << lines.join(QLatin1Char('\n')).toStdString();
  }
  {
    TScriptedReplies s;
    s.Answer(QDialog::Rejected, [](QWidget* d) { Screenshot(d, "test_report_damaged"); });
    w->actTestExecute();
    const QStringList lines = OutputLines(*w);
    const QString archive = QString::fromStdString(Path("d.zip"));
    EXPECT_EQ(lines.value(0), ui::St0078 + archive + QStringLiteral(" - ") + lines.value(0).section(QStringLiteral(" - "), -1));
    EXPECT_TRUE(lines.contains(QStringLiteral("Testing file: good.txt      OK")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Testing file: bad.txt      Failed")));
    EXPECT_EQ(lines.mid(lines.size() - 6),
              (QStringList{ui::St0079, QString(), QString(48, QLatin1Char('_')), QString(),
                           QStringLiteral("Warning: 1 error(s) found in archive: ") + archive,
                           QString(48, QLatin1Char('_'))}));
  }
}

// A zip whose end record is damaged: the test reads the entries from their own headers as
// extraction does, names the damaged records and counts the damage.
TEST_F(ExtractTest, TestOfADamagedEndRecord) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"good.txt=all is well here", "other.txt=and here too"});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX", Path("e.zip"), "good.txt", "other.txt"}, nullptr, Path("src")), 0);
  std::string bytes = qp::test::ReadFile(Path("e.zip"));
  const auto end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  bytes[end] ^= 0xFF;
  qp::test::WriteFile(Path("e.zip"), bytes);
  TScriptedReplies open;
  open.Answer(QMessageBox::Yes);  // read it anyway
  auto w = StartWindow({QString::fromStdString(Path("e.zip"))});
  TScriptedReplies s;
  s.Answer(QDialog::Rejected, [](QWidget* d) { Screenshot(d, "test_report_damaged_end_record"); });
  w->actTestExecute();
  const QStringList lines = OutputLines(*w);
  EXPECT_TRUE(lines.contains(ui::St0074)) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.contains(ui::St0075));
  for (const char* f : {"good.txt", "other.txt"})
    EXPECT_TRUE(lines.contains(QStringLiteral("Testing file: %1      OK").arg(QLatin1String(f)))) << f;
  EXPECT_EQ(lines.value(lines.size() - 2),
            QStringLiteral("Warning: 1 error(s) found in archive: ") + QString::fromStdString(Path("e.zip")));
}

TEST_F(ExtractTest, TestReportOfAGoodArchive) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), kSample);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", Path("g.zip"), "docs", "top.txt"}, nullptr, Path("src")), 0);
  auto w = StartWindow({QString::fromStdString(Path("g.zip"))});
  TScriptedReplies s;
  s.Answer(QDialog::Rejected, [](QWidget* d) { Screenshot(d, "test_report_good"); });
  w->actTestExecute();
  const QStringList lines = OutputLines(*w);
  const QString archive = QString::fromStdString(Path("g.zip"));
  // An empty first line, the title, the files and the summary without a closing line.
  EXPECT_EQ(lines.value(0), QString());
  EXPECT_TRUE(lines.value(1).startsWith(ui::St0078 + archive + QStringLiteral(" - ")));
  EXPECT_EQ(lines.mid(2, 3), (QStringList{QString(), QString(48, QLatin1Char('_')), QString()}));
  for (const char* f : {"docs/readme.txt", "docs/sub/deep.txt", "top.txt"})
    EXPECT_TRUE(lines.contains(QStringLiteral("Testing file: %1      OK").arg(QLatin1String(f)))) << f;
  EXPECT_EQ(lines.last(), ui::St0080 + QLatin1Char(' ') + archive);
  EXPECT_EQ(s.Requests().size(), 1u);
}

// A split zip whose part is missing: the test asks for it as extraction does ("Required event
// not assigned" and an interrupted test before). Cancel gives the test up as the Cancel command
// does; the report then ends in the interruption, not in "No errors found".
TEST_F(ExtractTest, TestOfASplitZipAsksForAMissingPart) {
  folder.WriteSettings(kClassic);
  std::string noise(200000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  MakeFiles(Path("src"), {"big.bin=" + noise, "small.txt=small\n"});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-q", "-s", "64k", Path("s.zip"), "big.bin", "small.txt"}, nullptr, Path("src")), 0);
  ASSERT_TRUE(fs::exists(Path("s.z02")));
  auto w = StartWindow({QString::fromStdString(Path("s.zip"))});
  fs::create_directory(Path("away"));
  fs::rename(Path("s.z02"), Path("away/moved.z02"));
  const QString archive = QString::fromStdString(Path("s.zip"));
  for (const bool found : {true, false}) {
    TScriptedReplies s;
    s.fallback = QDialog::Rejected;
    QString asked;
    s.Answer(found ? QDialog::Accepted : QDialog::Rejected, [&](QWidget* d) {
      Screenshot(d, "test_asks_for_volume");
      auto* edit = d->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      asked = edit->text();
      edit->setText(QString::fromStdString(Path("away/moved.z02")));
    });
    w->actTestExecute();
    EXPECT_TRUE(asked.endsWith(QStringLiteral("s.z02"))) << asked.toStdString();
    const QStringList lines = OutputLines(*w);
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Required event"))) << found;
    if (found) {
      for (const char* f : {"big.bin", "small.txt"})
        EXPECT_TRUE(lines.contains(QStringLiteral("Testing file: %1      OK").arg(QLatin1String(f)))) << f;
      EXPECT_EQ(lines.last(), ui::St0080 + QLatin1Char(' ') + archive);
    } else {
      // Given up as a cancelled test is, and said so; never "No errors found".
      EXPECT_EQ(CountRequests(s, ui::St0093), 1);
      EXPECT_EQ(lines.last(), QString(ui::St0093));
      EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(ui::St0080));
      for (const char* f : {"big.bin", "small.txt"})
        EXPECT_FALSE(lines.contains(QStringLiteral("Testing file: %1      OK").arg(QLatin1String(f)))) << f;
    }
  }
}

// One-click extraction goes into a folder named like the archive and opens it, also when
// nothing was extracted.
TEST_F(ExtractTest, OneClickTargetFolder) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), kSample);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", Path("bundle.v2.zip"), "docs", "top.txt"}, nullptr, Path("src")), 0);
  auto w = StartWindow({QString::fromStdString(Path("bundle.v2.zip"))});
  QStringList opened;
  w->Seams().OpenFolderInShell = [&opened](const QString& f) {
    opened << f;
    return true;
  };
  w->actOneClickExecute();
  const std::string target = Path("bundle.v2");
  EXPECT_EQ(FolderTree(target).size(), 3u);
  EXPECT_EQ(qp::test::ReadFile(target + "/docs/sub/deep.txt"), "deep inside\n");
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(QDir(opened[0]).absolutePath(), QString::fromStdString(target));
  // A second run answers every overwrite question with No: nothing changes, the folder opens.
  TScriptedReplies s;
  s.fallback = 7;
  w->Seams().OpenFolderInShell = [&opened](const QString& f) {
    opened << f;
    return false;
  };
  w->actOneClickExecute();
  EXPECT_EQ(opened.size(), 2);
  EXPECT_GE(CountRequests(s, ui::St0062), 1);
}

// Cancel during a run stops it: the question is answered No and the rest is not written.
TEST_F(ExtractTest, CancelStopsTheRun) {
  folder.WriteSettings(kClassic);
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) files.push_back("f" + std::to_string(i) + ".bin=" + std::string(200000, char('a' + i % 26)));
  MakeFiles(Path("src"), files);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", Path("big.zip"), "."}, nullptr, Path("src")), 0);
  auto w = StartWindow({QString::fromStdString(Path("big.zip"))});
  TScriptedReplies s;
  Answer(s, ExtractAnswer(Path("out"), false));
  s.Answer(QMessageBox::No);  // "Archive operation interrupted. Continue?"
  s.fallback = QMessageBox::No;
  bool pressed = false;
  // The Cancel command arrives while the run pumps messages.
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (pressed || qp::Probe(*w).ActiveOperations() == 0) return;
    pressed = true;
    if (QWidget* p = w->ProgressWindow()) Screenshot(p, "progress_window");
    w->Act(QStringLiteral("actCancel"))->trigger();
  });
  poll.start();
  w->actExtractExecute();
  poll.stop();
  EXPECT_TRUE(pressed);
  EXPECT_LT(FolderTree(Path("out")).size(), 40u);
  EXPECT_FALSE(qp::Probe(*w).CancelRequested());
  // The window is usable again.
  EXPECT_TRUE(qp::Probe(*w).elvFiles()->isEnabled());
}
