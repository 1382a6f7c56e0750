// The batch extractor and the batch compressor driven offscreen: archives of eight types made
// by the standard tools land in folders named after them with the same files as the tools'
// own extraction; twenty folders become twenty archives of every writable type that their
// testers accept; a damaged or foreign file is logged and the batch goes on; a cancel in the
// middle of an item takes back what that item had begun, and leaves the others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/dialogs/Batch.h"
#include "app/dialogs/BatchAdd.h"
#include "app/dialogs/BatchList.h"
#include "tests/batch/batch_drop.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"
#include "tests/dialogs/dialog_test_util.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

// Bytes that do not compress away, the same in every run.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// Replaces every "{A}" and "{D}" in the arguments.
std::vector<std::string> Args(std::vector<std::string> argv, const std::string& a, const std::string& d = {}) {
  for (std::string& s : argv) {
    for (size_t at; (at = s.find("{A}")) != std::string::npos;) s.replace(at, 3, a);
    for (size_t at; (at = s.find("{D}")) != std::string::npos;) s.replace(at, 3, d);
  }
  if (!argv.empty() && argv[0][0] != '/') argv[0] = "/usr/bin/" + argv[0];
  return argv;
}

bool Have(const char* tool) { return fs::exists(std::string("/usr/bin/") + tool); }

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRealDialogs();
    MakeFiles(Path("src"), {"a.txt=" + std::string(2000, 'a') + "\n", "sub/b.txt=bravo\n",
                            "sub/deep/c.bin=" + Noise(70000, 7)});
    fs::create_directories(Path("arcs"));
  }
  TProgramFolder folder;
  qp::test::TempDir work{"qp-batch"};
  std::string Path(const std::string& rel) const { return work.Sub(rel); }
};

// A batch extractor shown as the main window's command shows it.
std::unique_ptr<TfrmBatch> Extractor() {
  auto d = std::make_unique<TfrmBatch>();
  d->show();
  return d;
}

std::unique_ptr<TfrmBatchAdd> Compressor(const std::string& out) {
  auto d = std::make_unique<TfrmBatchAdd>();
  d->show();
  d->setOutputFolder(QString::fromStdString(out));
  return d;
}

}  // namespace

// Ten types, each made by its own tool (the lzh and the rar by other programs), extracted in one batch
// into "<archive without its extension>" and compared with the tool's own extraction.
TEST_F(BatchTest, ExtractsEveryTypeLikeItsPeer) {
  struct TCase {
    const char* tool;
    const char* archive;
    std::vector<std::string> make;  // run in src; {A} the archive
    std::vector<std::string> peer;  // run in {D}
  } cases[] = {
      {"zip", "plain.zip", {"zip", "-qr", "{A}", "."}, {"unzip", "-q", "{A}", "-d", "{D}"}},
      {"7zz", "aes.zip", {"7zz", "a", "-bso0", "-bd", "-tzip", "-mem=AES256", "-pBatch-Secret", "{A}", "."},
       {"7zz", "x", "-bso0", "-bd", "-pBatch-Secret", "-o{D}", "{A}"}},
      {"tar", "gz.tar.gz", {"tar", "-czf", "{A}", "."}, {"tar", "-xzf", "{A}", "-C", "{D}"}},
      {"tar", "bz.tar.bz2", {"tar", "-cjf", "{A}", "."}, {"tar", "-xjf", "{A}", "-C", "{D}"}},
      {"lha", "other.lzh", {}, {"lha", "xqw={D}", "{A}"}},
      {"gcab", "cabinet.cab", {"gcab", "-c", "-z", "{A}", "a.txt", "sub/b.txt", "sub/deep/c.bin"},
       {"cabextract", "-q", "-d", "{D}", "{A}"}},
      {"7zz", "seven.7z", {"7zz", "a", "-bso0", "-bd", "{A}", "."}, {"7zz", "x", "-bso0", "-bd", "-o{D}", "{A}"}},
      {"jar", "classes.jar", {"jar", "cf", "{A}", "."}, {"unzip", "-q", "{A}", "-d", "{D}"}},
      {"arj", "old.arj", {"arj", "a", "-r", "-y", "{A}", "*"}, {"arj", "x", "-y", "{A}"}},
      {"unar", "legacy.rar", {}, {"unar", "-q", "-D", "-o", "{D}", "{A}"}},
  };
  QStringList archives;
  std::vector<const TCase*> made;
  for (const TCase& c : cases) {
    if (!Have(c.tool) || !Have(c.peer[0].c_str())) {
      std::cout << "[ SKIPPED ] " << c.archive << ": " << c.tool << " missing\n";
      continue;
    }
    const std::string a = Path("arcs/") + c.archive;
    // Types no installed tool writes come from other programs' archives.
    if (c.make.empty() && std::string(c.tool) == "lha")
      fs::copy_file(QP_SOURCE_DIR "/tests/fixtures/lha/unix_h2_subdir.lzh", a);
    else if (c.make.empty())
      fs::copy_file(QP_SOURCE_DIR "/tests/fixtures/rar/test_read_format_rar.rar", a);
    else
      ASSERT_EQ(Peer(Args(c.make, a), nullptr, Path("src")), 0) << c.archive;
    const std::string ref = Path("ref/") + c.archive;
    fs::create_directories(ref);
    ASSERT_EQ(Peer(Args(c.peer, a, ref), nullptr, ref), 0) << c.archive;
    archives << QString::fromStdString(a);
    made.push_back(&c);
  }
  ASSERT_GE(made.size(), 8u);
  auto d = Extractor();
  EXPECT_EQ(d->addArchives(archives), archives.size());
  Screenshot(d.get(), "batch_extract_list");
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [](QWidget* w) {
    auto* ask = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), ui::St0227);
    EXPECT_EQ(ask->textEchoMode(), QLineEdit::Password);
    Screenshot(w, "batch_extract_password");
    ask->setTextValue(QStringLiteral("Batch-Secret"));
  });
  d->btnExtract->click();
  EXPECT_EQ(s.Unexpected(), 0);
  for (const TCase* c : made) {
    SCOPED_TRACE(c->archive);
    const std::string own = TfrmBatch::SubFolderOf(QString::fromStdString(Path("arcs/") + c->archive)).toStdString();
    const auto want = FolderTree(Path("ref/") + c->archive);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(FolderTree(own), want);
  }
  QStringList expected;
  for (const TCase* c : made) expected << QString::fromLatin1(c->archive) + QStringLiteral(": ") + ui::St0177;
  EXPECT_EQ(d->log(), expected);
  // A clean batch closes the dialog.
  EXPECT_FALSE(d->isVisible());
}

// A damaged archive and a file that is no archive, between two good ones: both are reported
// and logged, the others are extracted, and the dialog stays open with its log.
TEST_F(BatchTest, DamagedArchiveInTheMiddleIsLoggedAndTheRestDone) {
  const std::string good1 = Path("arcs/good1.zip"), bad = Path("arcs/bad.zip"), notes = Path("arcs/notes.txt"),
                    good2 = Path("arcs/good2.tar.gz");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", good1, "."}, nullptr, Path("src")), 0);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr0", bad, "."}, nullptr, Path("src")), 0);
  ASSERT_EQ(Peer({"/usr/bin/tar", "-czf", good2, "."}, nullptr, Path("src")), 0);
  qp::test::WriteFile(notes, "just some notes\n");
  // One byte of a stored file's data changed: its CRC no longer fits.
  std::string bytes = qp::test::ReadFile(bad);
  const size_t at = bytes.find(std::string(50, 'a'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10] = 'X';
  qp::test::WriteFile(bad, bytes);

  auto d = Extractor();
  d->addArchives({QString::fromStdString(good1), QString::fromStdString(bad), QString::fromStdString(notes),
                  QString::fromStdString(good2)});
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  d->btnExtract->click();
  EXPECT_EQ(CountRequests(s, ui::St0060), 1);
  EXPECT_GE(CountRequests(s, ui::St0176), 1);
  const QStringList log = d->log();
  ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
  EXPECT_EQ(log[0], QStringLiteral("good1.zip: ") + ui::St0177);
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("bad.zip: ") + ui::St0176)) << log[1].toStdString();
  EXPECT_EQ(log[2], QStringLiteral("notes.txt: ") + ui::St0060);
  EXPECT_EQ(log[3], QStringLiteral("good2.tar.gz: ") + ui::St0177);
  const auto src = FolderTree(Path("src"));
  EXPECT_EQ(FolderTree(Path("arcs/good1")), src);
  EXPECT_EQ(FolderTree(Path("arcs/good2.tar")), src);
  // The files of the damaged archive that were sound are there.
  EXPECT_EQ(FolderTree(Path("arcs/bad")).count("sub/b.txt"), 1u);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->btnExtract->isEnabled());
  Screenshot(d.get(), "batch_extract_log_with_errors");
}

// A zip cut short: the damaged header is a question ("Continue?") that the user answers.
// A file of the user's that holds the name of an archive's folder: the archive fails, the
// file stays, and the log names the folder that could not be made, once.
TEST_F(BatchTest, AFileWhereTheFolderWouldGoIsNamedInTheLog) {
  const std::string arc = Path("arcs/notes.zip");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", arc, "."}, nullptr, Path("src")), 0);
  qp::test::WriteFile(Path("arcs/notes"), "the user's notes\n");
  auto d = Extractor();
  d->addArchives({QString::fromStdString(arc)});
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  d->btnExtract->click();
  const QStringList log = d->log();
  ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
  EXPECT_EQ(log[0], QStringLiteral("notes.zip: ") + ui::St0176 + QStringLiteral(" Error creating dir ExtractDir (notes)"));
  EXPECT_EQ(qp::test::ReadFile(Path("arcs/notes")), "the user's notes\n");
  Screenshot(d.get(), "batch_extract_folder_name_taken");
}

TEST_F(BatchTest, DamagedHeaderIsAskedAsAQuestion) {
  const std::string cut = Path("arcs/cut.zip");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", cut, "."}, nullptr, Path("src")), 0);
  fs::resize_file(cut, 300);
  auto d = Extractor();
  d->addArchives({QString::fromStdString(cut)});
  TScriptedReplies s;
  s.fallback = QMessageBox::No;
  s.Answer(QMessageBox::No, [](QWidget* box) { Screenshot(box, "batch_damaged_header_question"); });
  d->btnExtract->click();
  const QString question = ui::St0057 + QStringLiteral("\n\nContinue?");
  ASSERT_EQ(CountRequests(s, question), 1) << (s.Requests().empty() ? std::string() : s.Requests()[0].text.toStdString());
  for (const auto& r : s.Requests())
    if (r.text == question) {
      EXPECT_EQ(r.buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

// An archive that gives nothing (its password not given, or its header refused) leaves no
// empty folder in its name; a folder that was there before stays.
TEST_F(BatchTest, AnArchiveThatGaveNothingLeavesNoEmptyFolder) {
  const struct {
    const char* Name;
    bool FolderBefore;
  } cases[] = {{"locked", false}, {"kept", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string zip = Path(std::string("arcs/") + c.Name + ".zip");
    ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", "-P", "secret", zip, "."}, nullptr, Path("src")), 0);
    if (c.FolderBefore) fs::create_directories(Path(std::string("arcs/") + c.Name));
    auto d = Extractor();
    d->addArchives({QString::fromStdString(zip)});
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    s.Answer(QDialog::Rejected);  // the password prompt
    d->btnExtract->click();
    EXPECT_TRUE(d->log().join('\n').contains(ui::St0176)) << d->log().join('\n').toStdString();
    EXPECT_EQ(fs::exists(Path(std::string("arcs/") + c.Name)), c.FolderBefore);
    Screenshot(d.get(), std::string("batch_nothing_extracted_") + c.Name);
  }
}

// Cancel while the third of four archives is being extracted: the first two are complete,
// nothing of the third is left (its new folder gone, or in a shared folder only what stood
// there before), the fourth is not begun.
TEST_F(BatchTest, CancelHalfWayLeavesNothingOfTheCancelledArchive) {
  QStringList archives;
  for (int i = 0; i < 4; ++i) {
    const std::string dir = Path("many" + std::to_string(i));
    for (int f = 0; f < 24; ++f)
      qp::test::WriteFileMakingFolders(dir + "/arc" + std::to_string(i) + "/f" + std::to_string(f) + ".bin",
                                       Noise(40000, static_cast<uint32_t>(i * 100 + f)));
    const std::string a = Path("arcs/arc" + std::to_string(i) + ".zip");
    ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", a, "."}, nullptr, dir), 0);
    archives << QString::fromStdString(a);
  }
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "one folder" : "folder per archive");
    const std::string out = Path(shared ? "out-shared" : "unused");
    if (shared) qp::test::WriteFileMakingFolders(out + "/arc2/keep.txt", "kept\n");
    auto d = Extractor();
    d->addArchives(archives);
    if (shared) d->setOutputFolder(QString::fromStdString(out));
    QObject::connect(d.get(), &TfrmBatch::ArchiveStarted, d.get(), [&d](int index, const QString&) {
      if (index == 2) QTimer::singleShot(0, d.get(), [&d] { d->btnCancel->click(); });
    });
    TScriptedReplies s;
    d->btnExtract->click();
    EXPECT_EQ(s.Unexpected(), 0);
    const QStringList log = d->log();
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_EQ(log[2], QStringLiteral("arc2.zip: ") + ui::St0192);
    EXPECT_EQ(log[3], ui::St0192);
    for (int i = 0; i < 4; ++i) {
      const std::string place = shared ? out + "/arc" + std::to_string(i)
                                       : Path("arcs/arc" + std::to_string(i)) + "/arc" + std::to_string(i);
      const auto want = FolderTree(Path("many" + std::to_string(i) + "/arc" + std::to_string(i)));
      if (i < 2) EXPECT_EQ(FolderTree(place), want) << i;
      else if (shared && i == 2) EXPECT_EQ(FolderTree(place), (std::map<std::string, std::string>{{"keep.txt", "kept\n"}}));
      else EXPECT_FALSE(fs::exists(shared ? place : Path("arcs/arc" + std::to_string(i)))) << i;
    }
    EXPECT_TRUE(d->isVisible());
    if (shared) Screenshot(d.get(), "batch_extract_cancelled");
    d->btnClose->click();
    if (!shared)
      for (int i = 0; i < 2; ++i) fs::remove_all(Path("arcs/arc" + std::to_string(i)));
  }
}

// The list keeps each archive once and shows exact sizes; an empty "Extract to:" is refused;
// the folder rule drops the last extension only.
TEST_F(BatchTest, ListAndTargetRules) {
  const std::string big = Path("arcs/big.zip");
  {
    std::ofstream f(big);
  }
  fs::resize_file(big, 123456789);
  auto d = Extractor();
  EXPECT_EQ(d->addArchives({QString::fromStdString(big), QString::fromStdString(big)}), 1);
  EXPECT_EQ(d->addArchives({QString::fromStdString(big), QString::fromStdString(Path("arcs/missing.zip"))}), 0);
  {
    // The Add button's open dialog: a file listed already is not listed again.
    const std::string other = Path("arcs/other.zip");
    qp::test::WriteFile(other, "x");
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(fd, nullptr);
      EXPECT_EQ(fd->windowTitle(), ui::St0338);
      fd->selectFile(QString::fromStdString(other));
    });
    s.Answer(QDialog::Accepted, [&](QWidget* w) { static_cast<QFileDialog*>(w)->selectFile(QString::fromStdString(big)); });
    d->btnAdd->click();
    d->btnAdd->click();
    ASSERT_EQ(d->List->topLevelItemCount(), 2);
    d->List->topLevelItem(1)->setSelected(true);
    d->btnRemove->click();
  }
  ASSERT_EQ(d->List->topLevelItemCount(), 1);
  EXPECT_EQ(d->box->count(), 1);
  EXPECT_EQ(d->List->topLevelItem(0)->text(0), QStringLiteral("big.zip"));
  EXPECT_EQ(d->List->topLevelItem(0)->text(1), QStringLiteral("123,456,789"));
  EXPECT_EQ(d->List->topLevelItem(0)->text(2), QString::fromStdString(Path("arcs")));
  {
    TScriptedReplies s;
    d->setOutputFolder(QString());
    Screenshot(d.get(), "batch_extract_custom_folder");
    d->btnExtract->click();
    ASSERT_EQ(s.Requests().size(), 1u);
    EXPECT_EQ(s.Requests()[0].text, ui::St0230);
    EXPECT_TRUE(d->log().isEmpty());
  }
  d->List->topLevelItem(0)->setSelected(true);
  d->btnRemove->click();
  EXPECT_EQ(d->List->topLevelItemCount(), 0);
  EXPECT_EQ(d->box->count(), 0);

  const struct {
    const char* archive;
    const char* folder;
  } rules[] = {{"/d/in/a.zip", "/d/in/a"}, {"/d/in/x.tar.gz", "/d/in/x.tar"}, {"/d/in/v1.2.lzh", "/d/in/v1.2"}};
  for (const auto& r : rules)
    EXPECT_EQ(TfrmBatch::SubFolderOf(QString::fromLatin1(r.archive)), QString::fromLatin1(r.folder));
}

// Confirmation on: "No" keeps the file, "Yes to all" replaces the rest without more questions.
TEST_F(BatchTest, OverwriteQuestionsInASharedFolder) {
  const std::string zip = Path("arcs/three.zip");
  MakeFiles(Path("three"), {"1.txt=one\n", "2.txt=two\n", "3.txt=three\n"});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-q", zip, "1.txt", "2.txt", "3.txt"}, nullptr, Path("three")), 0);
  const std::string out = Path("out");
  MakeFiles(out, {"1.txt=old\n", "2.txt=old\n", "3.txt=old\n"});
  auto d = Extractor();
  d->addArchives({QString::fromStdString(zip)});
  d->setOutputFolder(QString::fromStdString(out));
  TScriptedReplies s;
  s.Answer(QMessageBox::No, [](QWidget* w) { Screenshot(w, "batch_extract_overwrite_question"); });
  s.Answer(10);
  d->btnExtract->click();
  EXPECT_EQ(s.Requests().size(), 2u);
  EXPECT_EQ(s.Unexpected(), 0);
  EXPECT_EQ(FolderTree(out),
            (std::map<std::string, std::string>{{"1.txt", "old\n"}, {"2.txt", "two\n"}, {"3.txt", "three\n"}}));
}

// Twenty folders into every writable type: twenty archives named after the folders, each
// accepted by its format's tester; the BH archives (no outside tester) are read back by the
// batch extractor.
TEST_F(BatchTest, CompressesTwentyFoldersIntoEveryWritableType) {
  QStringList folders;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "dir" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    MakeFiles(Path("folders/" + name), {"a.txt=" + std::string(500 + i, 'a'), "sub/c.bin=" + Noise(3000, i)});
    folders << QString::fromStdString(Path("folders/" + name));
  }
  const struct {
    int format, compression;
    const char* ext;
    std::vector<std::string> tester;  // {A} the archive; empty: read back here
  } cases[] = {
      {TfrmBatchAdd::bfZIP, 1, ".zip", {"unzip", "-tq", "{A}"}},
      {TfrmBatchAdd::bfZIP, 4, ".zip", {"unzip", "-tq", "{A}"}},
      {TfrmBatchAdd::bfJAR, 0, ".jar", {"unzip", "-tq", "{A}"}},
      {TfrmBatchAdd::bf7Z, 2, ".7z", {"7zz", "t", "-bso0", "{A}"}},
      {TfrmBatchAdd::bfTAR, 0, ".tar", {"tar", "-tf", "{A}"}},
      {TfrmBatchAdd::bfTAR, 1, ".tgz", {"tar", "-tzf", "{A}"}},
      {TfrmBatchAdd::bfTAR, 2, ".tbz", {"tar", "-tjf", "{A}"}},
      {TfrmBatchAdd::bfLHA, 1, ".lzh", {"lha", "t", "{A}"}},
      {TfrmBatchAdd::bfCAB, 0, ".cab", {"cabextract", "-t", "{A}"}},
      {TfrmBatchAdd::bfBH, 4, ".bh", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = Path("out" + std::to_string(n++));
    SCOPED_TRACE(out + c.ext);
    fs::create_directories(out);
    auto d = Compressor(out);
    EXPECT_EQ(d->addPaths(folders), 20);
    d->setFormat(c.format, c.compression);
    EXPECT_EQ(d->Extension(), QString::fromLatin1(c.ext));
    if (n == 1) Screenshot(d.get(), "batch_compress_folders");
    TScriptedReplies s;
    d->btnComp->click();
    EXPECT_EQ(s.Unexpected(), 0);
    EXPECT_EQ(d->log().size(), 20);
    EXPECT_FALSE(d->isVisible()) << d->log().join('\n').toStdString();
    QStringList archives;
    for (const QString& f : folders) {
      const std::string a = out + "/" + QFileInfo(f).fileName().toStdString() + c.ext;
      EXPECT_TRUE(fs::exists(a)) << a;
      archives << QString::fromStdString(a);
      if (!c.tester.empty()) {
        std::string text;
        EXPECT_EQ(Peer(Args(c.tester, a), &text), 0) << a << "\n" << text;
      }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 20);
    if (c.tester.empty()) {
      auto x = Extractor();
      x->addArchives(archives);
      x->btnExtract->click();
      for (const QString& f : folders) {
        const std::string name = QFileInfo(f).fileName().toStdString();
        EXPECT_EQ(FolderTree(out + "/" + name + "/" + name), FolderTree(f.toStdString())) << name;
      }
    }
  }
  // The folder's own name leads every stored name.
  std::string listing;
  Peer({"/usr/bin/unzip", "-Z1", Path("out0/dir07.zip")}, &listing);
  EXPECT_NE(listing.find("dir07/sub/c.bin"), std::string::npos) << listing;
}

// Files are named with their own extension; a file dropped twice and a missing path are listed
// once and not at all; a missing output folder stops before anything is written.
TEST_F(BatchTest, CompressesFilesByNameAndRefusesAMissingFolder) {
  MakeFiles(Path("in"), {"report.doc=" + std::string(4000, 'r'), "notes.txt=notes\n"});
  const std::string out = Path("out");
  auto d = Compressor(Path("no-such-folder"));
  DropUrls(d->List, {QUrl::fromLocalFile(QString::fromStdString(Path("in/report.doc"))),
                     QUrl::fromLocalFile(QString::fromStdString(Path("in/report.doc"))),
                     QUrl::fromLocalFile(QString::fromStdString(Path("in/gone.txt"))),
                     QUrl::fromLocalFile(QString::fromStdString(Path("in/notes.txt")))});
  if (HasFatalFailure()) return;
  EXPECT_EQ(d->paths(), QStringList({QString::fromStdString(Path("in/report.doc")),
                                     QString::fromStdString(Path("in/notes.txt"))}));
  {
    TScriptedReplies s;
    d->btnComp->click();
    ASSERT_EQ(s.Requests().size(), 1u);
    EXPECT_EQ(s.Requests()[0].text, ui::St0230);
    EXPECT_TRUE(d->isVisible());
  }
  fs::create_directories(out);
  d->setOutputFolder(QString::fromStdString(out));
  d->setFormat(TfrmBatchAdd::bfCAB, 1);
  Screenshot(d.get(), "batch_compress_files_cab");
  d->setFormat(TfrmBatchAdd::bfZIP);
  EXPECT_EQ(d->cboComp->currentText(), QStringLiteral("Normal"));
  d->btnComp->click();
  std::string listing;
  ASSERT_EQ(Peer({"/usr/bin/unzip", "-Z1", out + "/report.doc.zip"}, &listing), 0);
  EXPECT_EQ(listing, "report.doc\n");
  EXPECT_TRUE(fs::exists(out + "/notes.txt.zip"));
  // Each file its own cabinet, with LZX.
  auto cab = Compressor(out);
  cab->addPaths({QString::fromStdString(Path("in/report.doc")), QString::fromStdString(Path("in/notes.txt"))});
  cab->setFormat(TfrmBatchAdd::bfCAB, 1);
  EXPECT_EQ(cab->cboComp->currentText(), QStringLiteral("Lzx"));
  cab->btnComp->click();
  for (const char* name : {"report.doc", "notes.txt"}) {
    ASSERT_EQ(Peer({"/usr/bin/cabextract", "-l", out + "/" + name + ".cab"}, &listing), 0) << name;
    EXPECT_NE(listing.find(std::string("| ") + name), std::string::npos) << listing;
    EXPECT_NE(listing.find("All done, no errors"), std::string::npos) << listing;
    EXPECT_EQ(Peer({"/usr/bin/cabextract", "-t", out + "/" + name + ".cab"}), 0) << name;
  }
}

// Cancel while the third of four folders is packed: two archives that pass their tester,
// no third one and nothing else left in the output folder.
TEST_F(BatchTest, CancelHalfWayLeavesNoPartialArchive) {
  QStringList items;
  for (int i = 0; i < 4; ++i) {
    const std::string dir = Path("big" + std::to_string(i));
    for (int f = 0; f < 8; ++f)
      qp::test::WriteFileMakingFolders(dir + "/f" + std::to_string(f) + ".bin", Noise(300000, i * 10 + f));
    items << QString::fromStdString(dir);
  }
  for (const int format : {int(TfrmBatchAdd::bfZIP), int(TfrmBatchAdd::bfTAR), int(TfrmBatchAdd::bf7Z)}) {
    const std::string out = Path("out" + std::to_string(format));
    SCOPED_TRACE(out);
    fs::create_directories(out);
    auto d = Compressor(out);
    d->addPaths(items);
    d->setFormat(format, format == TfrmBatchAdd::bfTAR ? 1 : -1);
    QObject::connect(d.get(), &TfrmBatchAdd::ItemStarted, d.get(), [&d](int index, const QString&) {
      if (index == 2) QTimer::singleShot(0, d.get(), [&d] { d->btnCancel->click(); });
    });
    TScriptedReplies s;
    d->btnComp->click();
    const QStringList log = d->log();
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_EQ(log[2], QStringLiteral("big2") + d->Extension() + QStringLiteral(": ") + ui::St0192);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.insert(e.path().filename().string());
    const std::string ext = d->Extension().toStdString();
    EXPECT_EQ(left, (std::set<std::string>{"big0" + ext, "big1" + ext}));
    if (format == TfrmBatchAdd::bfZIP) Screenshot(d.get(), "batch_compress_cancelled");
    EXPECT_EQ(Peer({"/usr/bin/7zz", "t", "-bso0", out + "/big1" + ext}), 0);
    d->btnClose->click();
  }
}

// An archive of the output's name made earlier by another tool keeps its entries: a compressed
// tar or a cabinet cannot be added to, so the run says so and leaves it as it was.
TEST_F(BatchTest, AnExistingArchiveOfTheOutputNameKeepsItsEntries) {
  MakeFiles(Path("in"), {"notes.txt=notes\n", "keep.txt=kept\n"});
  const std::string out = Path("out");
  fs::create_directories(out);
  const struct {
    int format, compression;
    const char* ext;
    std::vector<std::string> make, list;  // {A} the archive
  } cases[] = {
      {TfrmBatchAdd::bfTAR, 1, ".tgz", {"/usr/bin/tar", "-czf", "{A}", "-C", Path("in"), "keep.txt"},
       {"/usr/bin/tar", "-tf", "{A}"}},
      {TfrmBatchAdd::bfTAR, 2, ".tbz", {"/usr/bin/tar", "-cjf", "{A}", "-C", Path("in"), "keep.txt"},
       {"/usr/bin/tar", "-tf", "{A}"}},
      {TfrmBatchAdd::bfCAB, 0, ".cab", {"/usr/bin/gcab", "-c", "-n", "{A}", Path("in/keep.txt")},
       {"/usr/bin/gcab", "-l", "{A}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string archive = out + "/notes.txt" + c.ext;
    const auto withArchive = [&](std::vector<std::string> argv) {
      for (std::string& a : argv)
        if (a == "{A}") a = archive;
      return argv;
    };
    ASSERT_EQ(Peer(withArchive(c.make)), 0);
    const std::string before = qp::test::ReadFile(archive);
    auto d = Compressor(out);
    d->addPaths({QString::fromStdString(Path("in/notes.txt"))});
    d->setFormat(c.format, c.compression);
    TScriptedReplies s;
    d->btnComp->click();
    std::string listing;
    Peer(withArchive(c.list), &listing);
    EXPECT_NE(listing.find("keep.txt"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("notes.txt"), std::string::npos) << listing;
    EXPECT_EQ(qp::test::ReadFile(archive), before) << listing;
    EXPECT_TRUE(d->log().join('\n').contains(QStringLiteral("Invalid or unsupported archive type for this operation")))
        << d->log().join('\n').toStdString();
    if (std::string(c.ext) == ".tgz") Screenshot(d.get(), "batch_compress_existing_tgz");
  }
}

// Files named "q?.txt", "*.txt" and "[q]1.txt" (names, not masks) beside "q1.txt": each is
// packed into its own archive alone, by the engine's writers and by the 7-Zip route, and a
// folder whose name holds "[" is packed whole.
TEST_F(BatchTest, NamesWithMaskCharactersPackOnlyTheirOwnFile) {
  MakeFiles(Path("in"), {"q?.txt=question\n", "*.txt=star\n", "[q]1.txt=set\n", "q1.txt=one\n",
                         "br[a]ck/x.txt=inside\n"});
  MakeFiles(Path("in/brack"), {"y.txt=other\n"});
  fs::create_directories(Path("out"));
  const std::vector<std::string> files = {"q?.txt", "*.txt", "[q]1.txt"};
  auto d = Compressor(Path("out"));
  QStringList items;
  for (const std::string& f : files) items << QString::fromStdString(Path("in/" + f));
  items << QString::fromStdString(Path("in/br[a]ck"));
  d->addPaths(items);
  d->setFormat(TfrmBatchAdd::bfZIP);
  Screenshot(d.get(), "batch_compress_mask_names");
  d->btnComp->click();
  EXPECT_FALSE(d->isVisible()) << d->log().join(QLatin1Char('\n')).toStdString();
  // The peers read "*" and "?" of an archive's name as wildcards: each is looked at as a copy.
  const auto copy = [&](const std::string& archive, const char* as) {
    fs::copy_file(archive, Path(as), fs::copy_options::overwrite_existing);
    return Path(as);
  };
  std::string listing;
  for (const std::string& f : files) {
    ASSERT_EQ(
        Peer({"/usr/bin/unzip", "-Z1", copy(Path("out/" + f + ".zip"), "check.zip")}, &listing), 0)
        << f;
    EXPECT_EQ(listing, f + "\n");
  }
  ASSERT_EQ(Peer({"/usr/bin/unzip", "-Z1", Path("out/br[a]ck.zip")}, &listing), 0);
  EXPECT_NE(listing.find("br[a]ck/x.txt\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("y.txt"), std::string::npos) << listing;
  if (!Have("7zz")) return;
  auto seven = Compressor(Path("out"));
  seven->addPaths(items.mid(0, 3));
  seven->setFormat(TfrmBatchAdd::bf7Z);
  seven->btnComp->click();
  EXPECT_FALSE(seven->isVisible()) << seven->log().join(QLatin1Char('\n')).toStdString();
  for (const std::string& f : files) {
    ASSERT_EQ(Peer({"/usr/bin/7zz", "l", "-ba", "-slt", copy(Path("out/" + f + ".7z"), "check.7z")},
                   &listing),
              0)
        << f;
    std::string paths;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Path = ", 0) == 0) paths += line.substr(7) + "\n";
    EXPECT_EQ(paths, f + "\n");
  }
}
