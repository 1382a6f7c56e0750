// Paths that are not UTF-8 (Latin-1 bytes from a Linux folder) on the window's remaining
// routes: new zip and 7z archives made from such files and folders dropped onto the window,
// the "-a" start with its archive in such a folder, backup scripts that name them, "-md5"
// with such a file, the folder the extract dialog suggests (and keeps in its history) for an
// archive in such a folder or from the settings, and the 7z failure lines. The files reached and written are
// compared by their bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/Main.h"
#include "app/Options.h"
#include "app/dialogs/AddDialog.h"
#include "app/dialogs/DropAdd.h"
#include "app/dialogs/Extract.h"
#include "app/tools/Backup.h"
#include "app/tools/BackupScript.h"
#include "app/tools/Hash.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/HistoryCombo.h"
#include "common/MainState.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/DriverHelpers.h"
#include "tests/app_commands/commands_util.h"
#include "tests/outside/outside_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;
namespace fs = std::filesystem;

namespace {

const std::string kFolder = "d\xE9p\xF4t";
const std::string kFile = "r\xE9sum\xE9.txt";
const std::string kSub = "f\xF6lder";

std::string Unhex(const std::string& h) {
  std::string b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return b;
}

// A zip's entries as Python reads them: name bytes -> data (folders with empty data).
std::map<std::string, std::string> ZipEntries(const std::string& zip) {
  std::string out;
  EXPECT_EQ(Run({"/usr/bin/python3", "-c",
                 "import sys, zipfile\n"
                 "z = zipfile.ZipFile(sys.argv[1])\n"
                 "for i in z.infolist():\n"
                 "  n = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                 "  print(n.hex(), z.read(i).hex() or '-')\n",
                 zip},
                &out),
            0);
  std::map<std::string, std::string> entries;
  std::istringstream lines(out);
  for (std::string name, data; lines >> name >> data;) entries[Unhex(name)] = data == "-" ? std::string() : Unhex(data);
  return entries;
}

// The entries that are files, by the part of their name after the last "/" of a folder
// given (the stored names of the writers differ in how much path they keep).
std::map<std::string, std::string> FileEntries(const std::string& zip) {
  std::map<std::string, std::string> files;
  for (const auto& [name, data] : ZipEntries(zip))
    if (!name.empty() && name.back() != '/') files[name] = data;
  return files;
}

bool HasReplacedName(const std::string& folder) {
  std::error_code error;
  for (const auto& e : fs::recursive_directory_iterator(folder, error))
    if (e.path().filename().string().find("\xEF\xBF\xBD") != std::string::npos) return true;
  return false;
}

class Latin1Routes : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    folder_.WriteSettings("[Ui]\nStyle=0\nTree=0\n[Path]\nExtractTo=0\n");
    ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
    qp::test::WriteFileMakingFolders(dir_.Sub("src/" + kFile), "dropped bytes\n");
    qp::test::WriteFileMakingFolders(dir_.Sub("src/" + kSub + "/x.txt"), "in a folder\n");
  }
  std::string Folder() const { return dir_.Sub(kFolder); }
  std::string Src(const std::string& name) const { return dir_.Sub("src/" + name); }

  TProgramFolder folder_;
  qp::test::TempDir dir_{"qp-latin1-routes"};
};

}  // namespace

// Several files whose names are not UTF-8 dropped onto the window with no archive open, and
// New in the drop-add dialog: the new archive, zip or 7z, holds them under their own names.
TEST_F(Latin1Routes, DroppedFilesMakeANewArchive) {
  const qp::test::TLibraryFolder library(QP_BIN_DIR "/");
  // The last one in a folder whose name is not UTF-8, as the file dialog gives it (U+FFFD).
  std::vector<std::string> targets = {dir_.Sub("new.zip")};
  if (Have("/usr/bin/7zz")) targets.push_back(dir_.Sub("new.7z"));
  targets.push_back(Folder() + "/new.zip");
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    auto w = StartWindow();
    QMimeData data;
    data.setUrls({qp::FileUrlOf(qp::NameText(Src(kFile))), qp::FileUrlOf(qp::NameText(Src(kSub)))});
    QWidget* list = qp::Probe(*w).elvFiles()->Report()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
    ASSERT_TRUE(qp::Probe(*w).DropTimer()->isActive());
    qp::Probe(*w).DropTimer()->stop();
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* add = qobject_cast<qp::TfrmDropAdd*>(d);
      ASSERT_TRUE(add);
      EXPECT_EQ(add->paths(), (QStringList{qp::NameText(Src(kFile)), qp::NameText(Src(kSub) + "/*")}));
      add->btnNew->click();
      EXPECT_EQ(qp::NameBytes(qp::NameInEdit(add->edtArcFile)), target);
      Screenshot(d, "latin1_drop_new_archive");
      add->btnAddClick();
    });
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* save = static_cast<QFileDialog*>(d);
      save->setDirectory(QString::fromStdString(dir_.Path()));
      save->selectFile(qp::ShownName(qp::NameText(target.substr(dir_.Path().size() + 1))));
    });
    w->DropTimerTimer();
    EXPECT_EQ(r.Unexpected(), 0);
    for (const auto& q : r.Requests())
      EXPECT_NE(q.kind, qp::TDialogRequest::MessageBox) << q.text.toStdString();
    if (target.size() > 3 && target.compare(target.size() - 3, 3, ".7z") == 0) {
      std::string out;
      EXPECT_EQ(qptest::Run({"/usr/bin/7zz", "t", target}, &out), 0) << out;
      EXPECT_NE(out.find("Files: 2"), std::string::npos) << out;
    } else {
      EXPECT_EQ(FileEntries(target),
                (std::map<std::string, std::string>{{kFile, "dropped bytes\n"}, {kSub + "/x.txt", "in a folder\n"}}));
    }
    EXPECT_EQ(qp::NameBytes(w->OpenArchiveName()), target);
  }
  EXPECT_FALSE(HasReplacedName(dir_.Path()));
}

// "-a" with an archive in a folder whose name is not UTF-8 and files of such names: the
// drop-add dialog takes them by their bytes and the archive at its own path gets them.
TEST_F(Latin1Routes, AddStartAddsLatin1FilesToALatin1Archive) {
  const std::string target = Folder() + "/neu\xE9.zip";
  MakeZip(dir_.Sub("made.zip"), {"old.txt=3"});
  ASSERT_EQ(::rename(dir_.Sub("made.zip").c_str(), target.c_str()), 0);
  qp::TScriptedReplies r;
  auto w = StartWindow({QStringLiteral("-a"), qp::NameText(target), qp::NameText(Src(kFile)) + "\n" + qp::NameText(Src(kSub))});
  auto* drop = qobject_cast<qp::TfrmDropAdd*>(w->StartForm(QStringLiteral("TfrmDropAdd")));
  ASSERT_TRUE(drop);
  ASSERT_TRUE(drop->isVisible());
  // Shown with U+FFFD, carried with its bytes.
  EXPECT_EQ(drop->edtArcFile->text(), qp::ShownName(qp::NameText(target)));
  EXPECT_EQ(drop->paths(), (QStringList{qp::NameText(Src(kFile)), qp::NameText(Src(kSub) + "/*")}));
  Screenshot(drop, "latin1_add_start_dialog");
  drop->btnAddClick();
  EXPECT_EQ(r.Requests().size(), 0u);
  const auto entries = FileEntries(target);
  EXPECT_EQ(entries, (std::map<std::string, std::string>{
                         {"old.txt", "xxx"}, {kFile, "dropped bytes\n"}, {kSub + "/x.txt", "in a folder\n"}}));
  EXPECT_FALSE(HasReplacedName(dir_.Path()));
  EXPECT_EQ(qp::NameBytes(w->OpenArchiveName()), target);
  Screenshot(w.get(), "latin1_add_start_listed");
}

// "-a" with an archive that does not exist yet: nothing is listed and nothing reported at the
// start, the name stays in the dialog, and the add makes that archive.
TEST_F(Latin1Routes, AddStartMakesAnArchiveThatDoesNotExistYet) {
  const std::string target = Folder() + "/nouveau-\xE9.zip";
  qp::TScriptedReplies r;
  auto w = StartWindow({QStringLiteral("-a"), qp::NameText(target), qp::NameText(Src(kFile))});
  auto* drop = qobject_cast<qp::TfrmDropAdd*>(w->StartForm(QStringLiteral("TfrmDropAdd")));
  ASSERT_TRUE(drop);
  ASSERT_TRUE(drop->isVisible());
  EXPECT_EQ(r.Requests().size(), 0u);
  EXPECT_EQ(drop->edtArcFile->text(), qp::ShownName(qp::NameText(target)));
  Screenshot(drop, "add_start_new_archive_dialog");
  drop->btnAddClick();
  for (const auto& q : r.Requests()) EXPECT_NE(q.kind, qp::TDialogRequest::MessageBox) << q.text.toStdString();
  EXPECT_EQ(FileEntries(target), (std::map<std::string, std::string>{{kFile, "dropped bytes\n"}}));
  EXPECT_EQ(qp::NameBytes(w->OpenArchiveName()), target);
}

// A backup script whose own path, archive and sources are not UTF-8: the wizard loads it by
// those bytes, shows them with U+FFFD, saves them back unchanged and its run backs up those
// very files into that very archive.
TEST_F(Latin1Routes, BackupScriptKeepsAndReachesLatin1Paths) {
  const std::string script = Folder() + "/sauvegarde-\xE9t\xE9.qpb";
  const std::string archive = Folder() + "/copie-\xE9t\xE9.zip";
  qp::tools::TBackupScript s;
  s.Archive = archive;
  s.Files = {Src(kFile), Src(kSub) + "/"};
  s.Path = true;
  ASSERT_TRUE(qp::tools::WriteBackupScript(script, s, true));
  {
    // Loaded and closed: the script still names the same bytes.
    qp::tools::TfrmBackup wizard;
    qp::BackupScriptPath = qp::NameText(script);
    wizard.show();
    ASSERT_EQ(wizard.lbList->count(), 2);
    EXPECT_EQ(wizard.lbList->item(0)->text(), qp::ShownName(qp::NameText(Src(kFile))));
    EXPECT_EQ(wizard.edtArcFile->text(), qp::ShownName(qp::NameText(archive)));
    Screenshot(&wizard, "latin1_backup_wizard_files");
    wizard.btnClose->click();
    const qp::tools::TBackupScript back = qp::tools::ReadBackupScript(script);
    EXPECT_EQ(back.Archive, archive);
    EXPECT_EQ(back.Files, s.Files);
  }
  {
    // The script given to the program: its overview, then the run.
    qp::TScriptedReplies r;
    r.fallback = QMessageBox::Ok;
    r.Answer(QDialog::Accepted, [](QWidget* d) {
      auto* wizard = static_cast<qp::tools::TfrmBackup*>(d);
      EXPECT_EQ(wizard->Wiz->currentIndex(), 2);
      Screenshot(d, "latin1_backup_overview");
      wizard->btnNext->click();
    });
    auto w = StartWindow({qp::NameText(script)});
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(w->TerminateStatus(), 0);
  }
  EXPECT_EQ(FileEntries(archive),
            (std::map<std::string, std::string>{{"src/" + kFile, "dropped bytes\n"}, {kSub + "/x.txt", "in a folder\n"}}));
  EXPECT_EQ(qp::tools::ReadBackupScript(script).Files, s.Files);
  EXPECT_FALSE(HasReplacedName(dir_.Path()));
}

// "-md5" with a file whose path is not UTF-8: the checksum tool shows the path with U+FFFD
// and digests that very file.
TEST_F(Latin1Routes, ChecksumOfAFileWhosePathIsNotUtf8) {
  const std::string file = Folder() + "/" + kFile;
  qp::test::WriteFile(file, "abc");
  QString shown, digest;
  qp::TScriptedReplies r;
  r.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* hash = qobject_cast<qp::tools::TfrmHash*>(d);
    ASSERT_TRUE(hash);
    shown = hash->boxInputFile->text();
    hash->cboAlgo->setCurrentIndex(0);
    hash->btnHash->click();
    digest = hash->edtOutput->text();
    Screenshot(d, "latin1_checksum_tool");
  });
  auto w = StartWindow({QStringLiteral("-md5"), qp::NameText(file)});
  EXPECT_EQ(r.Unexpected(), 0);
  EXPECT_EQ(shown, qp::ShownName(qp::NameText(file)));
  EXPECT_EQ(digest.toLower(), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));  // MD5 of "abc"
  EXPECT_TRUE(w->Terminated());
}

// The extract dialog suggests the folder of an archive whose path is not UTF-8: shown with
// U+FFFD, it is that folder the entries go to.
TEST_F(Latin1Routes, ExtractDialogSuggestsTheArchivesOwnFolder) {
  const std::string archive = Folder() + "/caf\xE9.zip";
  MakeZip(dir_.Sub("made.zip"), {"a.txt=3", "sub/", "sub/b.txt=5"});
  ASSERT_EQ(::rename(dir_.Sub("made.zip").c_str(), archive.c_str()), 0);
  auto w = StartWindow({qp::NameText(archive)});
  ASSERT_EQ(qp::NameBytes(w->OpenArchiveName()), archive);
  w->Seams().OpenFolderInShell = [](const QString&) { return true; };
  const auto extract = [&](const std::string& screenshot) {
    QString suggested;
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* e = static_cast<qp::TfrmExtract*>(d);
      suggested = e->cboPath->currentText();
      e->ckbFolderNames->setChecked(true);
      e->ckbShowFolder->setChecked(false);
      e->ckbConfirm->setChecked(false);
      e->rbAll->setChecked(true);
      Screenshot(d, screenshot);
      e->btnExtract->click();  // the folder goes into the history as well
    });
    w->actExtractExecute();
    return suggested;
  };
  EXPECT_EQ(extract("latin1_extract_suggestion"), qp::ShownName(qp::NameText(Folder())));
  EXPECT_EQ(qp::test::ReadFile(Folder() + "/a.txt"), "xxx");
  EXPECT_EQ(qp::test::ReadFile(Folder() + "/sub/b.txt"), "xxxxx");
  EXPECT_FALSE(HasReplacedName(dir_.Path()));
  // The newest folder of the history is suggested next, and it is the same folder.
  qp::SettingsIni->WriteInteger("Path", "ExtractTo", 1);
  ASSERT_EQ(::unlink((Folder() + "/a.txt").c_str()), 0);
  EXPECT_EQ(extract("latin1_extract_history"), qp::ShownName(qp::NameText(Folder())));
  EXPECT_EQ(qp::test::ReadFile(Folder() + "/a.txt"), "xxx");
  EXPECT_EQ(folder_.ReadSetting("ExtractHistory", "0"), Folder());
  EXPECT_FALSE(HasReplacedName(dir_.Path()));
}

// The extract folder of the settings, whose name is not UTF-8: suggested, the entries go
// there, and the options dialog saves it back unchanged.
TEST_F(Latin1Routes, ExtractDialogSuggestsTheFolderOfTheSettings) {
  const std::string fixed = dir_.Sub("f\xEFxed"), archive = dir_.Sub("a.zip");
  ASSERT_EQ(::mkdir(fixed.c_str(), 0700), 0);
  MakeZip(archive, {"a.txt=3"});
  folder_.WriteSettings("[Ui]\nStyle=0\nTree=0\n[Path]\nExtractTo=2\nExtractPath=" + fixed + "\n");
  auto w = StartWindow({qp::NameText(archive)});
  w->Seams().OpenFolderInShell = [](const QString&) { return true; };
  QString suggested;
  qp::TScriptedReplies r;
  r.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* e = static_cast<qp::TfrmExtract*>(d);
    suggested = e->cboPath->currentText();
    e->ckbShowFolder->setChecked(false);
    e->rbAll->setChecked(true);
    Screenshot(d, "latin1_extract_settings_folder");
    e->btnExtract->click();
  });
  w->actExtractExecute();
  EXPECT_EQ(suggested, qp::ShownName(qp::NameText(fixed)));
  EXPECT_EQ(qp::test::ReadFile(fixed + "/a.txt"), "xxx");
  EXPECT_FALSE(HasReplacedName(dir_.Path()));
  auto* conf = qobject_cast<qp::TfrmConf*>(w->StartForm(QStringLiteral("TfrmConf")));
  ASSERT_TRUE(conf);
  ASSERT_TRUE(conf->SaveOptions());
  EXPECT_EQ(folder_.ReadSetting("Path", "ExtractPath"), fixed);
}

// A 7z archive whose name is not UTF-8 and whose data is damaged: the test's failure line
// names it as the other messages do, with U+FFFD for the stray byte.
TEST_F(Latin1Routes, SevenZipFailureNamesTheArchiveAsShown) {
  if (!Have("/usr/bin/7zz")) GTEST_SKIP() << "7zz is not installed";
  const qp::test::TLibraryFolder library(QP_BIN_DIR "/");
  qp::test::WriteFileMakingFolders(dir_.Sub("seven/data.txt"), std::string(4000, 'd'));
  const std::string made = dir_.Sub("made.7z");
  qp::test::RunOptions how;
  how.Cwd = dir_.Sub("seven");
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/7zz", "a", "-bso0", "-bd", "-mx0", made, "data.txt"}, nullptr, how), 0);
  {
    // A byte of the stored data changed: the listing reads, the test fails its CRC.
    std::fstream f(made, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('X');
  }
  const std::string archive = Folder() + "/caf\xE9.7z";
  ASSERT_EQ(::rename(made.c_str(), archive.c_str()), 0);
  auto w = StartWindow({qp::NameText(archive)});
  ASSERT_EQ(qp::NameBytes(w->OpenArchiveName()), archive);
  qp::TScriptedReplies r;
  r.fallback = QDialog::Rejected;
  w->actTestExecute();
  const QString out = w->OutputMemo()->toPlainText();
  EXPECT_TRUE(out.contains(qp::ui::St0346 + QLatin1Char(' ') + QString::fromUtf8("caf\xEF\xBF\xBD.7z"))) << out.toStdString();
  EXPECT_EQ(out.count(QChar(0xDCE9)), 0);
}
