// An archive whose own path is not UTF-8 (a Latin-1 file name in a Latin-1 folder), given as
// the window's parameter and dropped alone onto the window: it is opened and shown under its
// shown name, and test, extract, delete, add and the copy and move of the file work on that
// very file, never writing a second file under a name with its bytes replaced; its properties
// show it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDropEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include <algorithm>
#include <set>

#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/dialogs/AddDialog.h"
#include "app/dialogs/Extract.h"
#include "app/dialogs/Properties.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/HistoryCombo.h"
#include "common/UiTextNames.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

namespace {

const std::string kFolder = "d\xE9p\xF4t";
const std::string kArchive = "caf\xE9.zip";
const std::string kOneClick = "caf\xE9";  // the one-click target: the archive's name without extension
const QString kCaption = QString::fromUtf8("Quillpack - [ caf\xEF\xBF\xBD.zip ]");

// The names in a folder, by their bytes.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::vector<std::string> SortedZipNames(const std::string& zip) {
  std::vector<std::string> names = ZipNames(zip);
  std::sort(names.begin(), names.end());
  return names;
}

// Delivers a drop to a widget as the platform does: enter, move, drop.
bool Drop(QWidget* target, const QMimeData* data) {
  const QPointF at(10, 10);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

class Latin1Archive : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/unzip") || !Have("/usr/bin/zipinfo")) GTEST_SKIP() << "unzip is not installed";
    folder_.WriteSettings("[Ui]\nStyle=0\nTree=0\n");
    ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
    MakeZip(dir_.Sub("made.zip"), {"a.txt=3", "sub/", "sub/b.txt=5"});
    ASSERT_EQ(::rename(dir_.Sub("made.zip").c_str(), Archive().c_str()), 0);
    qp::test::WriteFileMakingFolders(dir_.Sub("src/new.txt"), "new file\n");
  }
  std::string Folder() const { return dir_.Sub(kFolder); }
  std::string Archive() const { return Folder() + "/" + kArchive; }
  QString ArchiveText() const { return qp::NameText(Archive()); }

  void ExpectOpen(qp::TfrmMain& w) const {
    EXPECT_EQ(qp::NameBytes(w.OpenArchiveName()), Archive());
    EXPECT_EQ(w.windowTitle(), kCaption);
    EXPECT_TRUE(RowNames(w).contains(QStringLiteral("a.txt"))) << RowNames(w).join(QLatin1Char(',')).toStdString();
  }

  TProgramFolder folder_;
  qp::test::TempDir dir_{"qp-latin1-arc"};
};

}  // namespace

TEST_F(Latin1Archive, GivenAsTheParameterItOpens) {
  auto w = StartWindow({ArchiveText()});
  ExpectOpen(*w);
  Screenshot(w.get(), "latin1_archive_parameter");
  // A relative path is taken from the current folder, whose name is not UTF-8 either.
  char here[4096];
  ASSERT_TRUE(::getcwd(here, sizeof here));
  ASSERT_EQ(::chdir(Folder().c_str()), 0);
  auto relative = StartWindow({qp::NameText(kArchive)});
  ASSERT_EQ(::chdir(here), 0);
  ExpectOpen(*relative);
}

TEST_F(Latin1Archive, DroppedAloneOntoTheWindowItOpens) {
  auto w = StartWindow();
  QMimeData data;
  data.setUrls({qp::FileUrlOf(ArchiveText())});
  qp::TScriptedReplies r;  // a message ("not found") is answered, not waited for
  ASSERT_TRUE(Drop(w.get(), &data));
  EXPECT_EQ(r.Requests().size(), 0u);
  ExpectOpen(*w);
  EXPECT_FALSE(qp::Probe(*w).DropTimer()->isActive());  // opened, not queued for adding
  Screenshot(w.get(), "latin1_archive_dropped");
}

TEST_F(Latin1Archive, TestExtractDeleteAndAddWorkOnThatFile) {
  auto w = StartWindow({ArchiveText()});
  ASSERT_EQ(qp::NameBytes(w->OpenArchiveName()), Archive());
  QStringList opened;
  w->Seams().OpenFolderInShell = [&opened](const QString& f) {
    opened << f;
    return true;
  };
  {
    SCOPED_TRACE("test");
    qp::TScriptedReplies r;
    r.Answer(QDialog::Rejected, [](QWidget* d) { Screenshot(d, "latin1_archive_test_output"); });
    w->actTestExecute();
    const QString out = w->OutputMemo()->toPlainText();
    EXPECT_TRUE(out.contains(qp::ui::St0080 + QLatin1Char(' ') + qp::ShownName(ArchiveText()))) << out.toStdString();
    EXPECT_EQ(w->OutputMemo()->toPlainText().count(QChar(0xDCE9)), 0);  // no carried byte on show
  }
  {
    SCOPED_TRACE("extract");
    const std::string out = dir_.Sub("out");
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [out](QWidget* d) {
      auto* e = static_cast<qp::TfrmExtract*>(d);
      e->cboPath->setEditText(QString::fromStdString(out));
      e->ckbFolderNames->setChecked(true);
      e->ckbShowFolder->setChecked(false);
      e->rbAll->setChecked(true);
    });
    w->actExtractExecute();
    EXPECT_EQ(qp::test::ReadFile(out + "/a.txt"), "xxx");
    EXPECT_EQ(qp::test::ReadFile(out + "/sub/b.txt"), "xxxxx");
  }
  {
    SCOPED_TRACE("one click");
    qp::Probe(*w).elvFiles()->Selection()->clearSelection();
    qp::TScriptedReplies r;
    w->actOneClickExecute();
    EXPECT_EQ(r.Requests().size(), 0u);
    EXPECT_EQ(qp::test::ReadFile(Folder() + "/" + kOneClick + "/a.txt"), "xxx");
    ASSERT_EQ(opened.size(), 1);  // the extract dialog did not ask for its folder
    EXPECT_EQ(qp::NameBytes(opened.last()), Folder() + "/" + kOneClick + "/");
    EXPECT_EQ(NamesIn(Folder()), (std::set<std::string>{kArchive, kOneClick}));
  }
  {
    SCOPED_TRACE("delete");
    ASSERT_TRUE(SelectRows(*w, {QStringLiteral("a.txt")}));
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Yes);
    w->actDelExecute();
    EXPECT_EQ(SortedZipNames(Archive()), (std::vector<std::string>{"sub/", "sub/b.txt"}));
    EXPECT_EQ(NamesIn(Folder()), (std::set<std::string>{kArchive, kOneClick}));
    EXPECT_EQ(qp::NameBytes(w->OpenArchiveName()), Archive());
    EXPECT_FALSE(RowNames(*w).contains(QStringLiteral("a.txt")));
  }
  {
    SCOPED_TRACE("add");
    const std::string src = dir_.Sub("src");
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [src](QWidget* d) {
      auto* add = static_cast<qp::TfrmUAdd*>(d);
      add->Browse(QString::fromStdString(src));
      add->SelectPaths({QString::fromStdString(src + "/new.txt")});
      add->cboPath->setCurrentIndex(0);
      Screenshot(d, "latin1_archive_add");
      add->btnAdd->click();
    });
    w->actAddStdExecute();
    EXPECT_EQ(SortedZipNames(Archive()), (std::vector<std::string>{"new.txt", "sub/", "sub/b.txt"}));
    EXPECT_EQ(UnzipBytes(Archive(), "new.txt"), "new file\n");
    EXPECT_EQ(NamesIn(Folder()), (std::set<std::string>{kArchive, kOneClick}));
    EXPECT_TRUE(RowNames(*w).contains(QStringLiteral("new.txt")));
    EXPECT_EQ(w->windowTitle(), kCaption);
    Screenshot(w.get(), "latin1_archive_after_add");
  }
}

// Copy and move of the archive file, the folder given as the folder picker shows it (U+FFFD
// for each byte outside UTF-8): onto itself refused, else that very file arrives.
TEST_F(Latin1Archive, CopyAndMoveOfTheArchiveReachThatFile) {
  const std::string bytes = qp::test::ReadFile(Archive());
  const std::string copies = dir_.Sub("c\xF6pies"), moved = dir_.Sub("m\xF6ved");
  ASSERT_EQ(::mkdir(copies.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(moved.c_str(), 0700), 0);
  auto w = StartWindow({ArchiveText()});
  const auto pick = [](qp::TScriptedReplies& r, const std::string& folder) {
    r.Answer(QDialog::Accepted, [folder](QWidget* d) {
      if (auto* b = qobject_cast<qp::TfrmBrowse*>(d)) b->lblPath->SetCaption(qp::ShownName(qp::NameText(folder)));
    });
  };
  {
    SCOPED_TRACE("onto itself");
    qp::TScriptedReplies r;
    pick(r, Folder());
    r.Answer(QMessageBox::Ok);
    w->actCopyExecute();
    ASSERT_EQ(r.Requests().size(), 2u);
    EXPECT_TRUE(r.Requests()[1].text.startsWith(qp::FillText(qp::kSameFile, QString())));
    EXPECT_EQ(qp::test::ReadFile(Archive()), bytes);
  }
  {
    SCOPED_TRACE("copy");
    qp::TScriptedReplies r;
    pick(r, copies);
    w->actCopyExecute();
    EXPECT_EQ(r.Requests().size(), 1u);
    EXPECT_EQ(qp::test::ReadFile(copies + "/" + kArchive), bytes);
    EXPECT_EQ(qp::NameBytes(w->OpenArchiveName()), Archive());
  }
  {
    SCOPED_TRACE("move");
    qp::TScriptedReplies r;
    pick(r, moved);
    w->actMoveExecute();
    EXPECT_EQ(r.Requests().size(), 1u);
    EXPECT_EQ(qp::test::ReadFile(moved + "/" + kArchive), bytes);
    EXPECT_EQ(NamesIn(Folder()), std::set<std::string>{});
    EXPECT_EQ(qp::NameBytes(w->OpenArchiveName()), moved + "/" + kArchive);
    EXPECT_TRUE(RowNames(*w).contains(QStringLiteral("a.txt")));
    Screenshot(w.get(), "latin1_archive_moved");
  }
}

// The properties show the file's shown name and its own date, read by its bytes.
TEST_F(Latin1Archive, PropertiesShowThatFile) {
  ASSERT_EQ(::utime(Archive().c_str(), nullptr), 0);
  struct stat st {};
  ASSERT_EQ(::stat(Archive().c_str(), &st), 0);
  auto w = StartWindow({ArchiveText()});
  qp::TScriptedReplies r;
  bool shown = false;
  r.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* p = qobject_cast<qp::TfrmProp*>(d);
    ASSERT_TRUE(p);
    shown = true;
    EXPECT_EQ(p->labName->text(), qp::ShownName(qp::NameText(kArchive)));
    EXPECT_EQ(p->lblDate->text(), QLocale().toString(QDateTime::fromSecsSinceEpoch(st.st_mtime), QLocale::ShortFormat));
    Screenshot(d, "latin1_archive_properties");
  });
  w->Act(QStringLiteral("actProp"))->trigger();
  EXPECT_TRUE(shown);
}

// A split archive in that folder whose first part is missing: the question for the part
// names it by its bytes, and once the part is back an OK reaches it.
TEST_F(Latin1Archive, AMissingPartOfASplitArchiveIsFoundByItsBytes) {
  if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const std::vector<uint8_t> data = qp::test::RandomBytes(150000, 5);
  qp::test::WriteFile(dir_.Sub("big.bin"), data);
  const std::string split = Folder() + "/vol.zip";
  ASSERT_EQ(
      qptest::Run({"/usr/bin/zip", "-q", "-j", "-0", "-s", "64k", split, dir_.Sub("big.bin")}), 0);
  const std::string part = Folder() + "/vol.z01";
  ASSERT_EQ(::rename(part.c_str(), dir_.Sub("aside").c_str()), 0);
  auto w = StartWindow({qp::NameText(split)});
  ASSERT_EQ(qp::NameBytes(w->OpenArchiveName()), split);
  const std::string out = dir_.Sub("out");
  qp::TScriptedReplies r;
  r.Answer(QDialog::Accepted, [out](QWidget* d) {
    auto* e = static_cast<qp::TfrmExtract*>(d);
    e->cboPath->setEditText(QString::fromStdString(out));
    e->ckbShowFolder->setChecked(false);
    e->rbAll->setChecked(true);
  });
  r.Answer(QDialog::Accepted, [&](QWidget* d) {
    Screenshot(d, "latin1_archive_missing_part");
    ASSERT_EQ(::rename(dir_.Sub("aside").c_str(), part.c_str()), 0);
  });
  w->actExtractExecute();
  EXPECT_EQ(r.Unexpected(), 0);
  EXPECT_EQ(r.Requests().size(), 2u);
  EXPECT_EQ(qp::test::ReadFile(out + "/big.bin"), std::string(data.begin(), data.end()));
}
