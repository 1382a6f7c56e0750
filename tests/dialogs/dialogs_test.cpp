// The dialogs' own rules, driven through their widgets: the history box, the extract and
// new-folder dialogs, the password dialogs and the policy, the add dialog's choice of writer
// and lists, the find dialog, the properties and their ratio rule, the notices, the output
// log and the error list. Each main state is pictured under build/screenshots/.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>

#include "app/Main.h"
#include "app/dialogs/Extract.h"
#include "app/dialogs/Find.h"
#include "common/HistoryCombo.h"
#include "app/dialogs/Notices.h"
#include "app/dialogs/Output.h"
#include "app/dialogs/Password.h"
#include "app/dialogs/Progress.h"
#include "app/dialogs/Properties.h"
#include "app/dialogs/AddDialog.h"
#include "common/DialogSeam.h"
#include "common/ByteNames.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/read/ArcDir.h"
#include "engine/write/CompBase.h"
#include "tests/dialogs/dialog_test_util.h"
#include "tests/support/KeyPress.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

const char* const kClassic = "[Ui]\nStyle=0\nTree=0\n";

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { UseRealDialogs(); }
  TProgramFolder folder;
  qp::test::TempDir work{"qp-dialogs"};
  std::string Path(const std::string& rel) const { return work.Sub(rel); }
};

QStringList Items(const QComboBox& c) {
  QStringList l;
  for (int i = 0; i < c.count(); ++i) l << c.itemText(i);
  return l;
}

}  // namespace

// ---- history box ---------------------------------------------------------------------------

TEST_F(DialogTest, HistoryLoadsUpToTheFirstGapAndKeepsTenNewestFirst) {
  const struct {
    const char* section;
    QStringList want;
  } loads[] = {{"", {}},
               {"[H]\n0=/a\n2=/c\n", {"/a"}},
               {"[H]\n0=/a\n1=\n2=/c\n", {"/a"}},
               {"[H]\n0=/a\n1=/b\n", {"/a", "/b"}}};
  for (const auto& l : loads) {
    SCOPED_TRACE(l.section);
    folder.WriteSettings(l.section);
    TUnicodeIniFile ini(folder.SettingsFile());
    THistoryComboBox box;
    box.LoadHistory(ini, QStringLiteral("H"));
    EXPECT_EQ(Items(box), l.want);
    EXPECT_TRUE(box.currentText().isEmpty());
  }
  std::string ten = "[H]\n";
  for (int i = 0; i < 10; ++i) ten += std::to_string(i) + "=/f" + std::to_string(i) + "\n";
  folder.WriteSettings(ten);
  TUnicodeIniFile ini(folder.SettingsFile());
  THistoryComboBox box;
  box.LoadHistory(ini, QStringLiteral("H"));
  // A new entry goes first and the oldest goes; a repeated one moves up without a copy; case
  // counts.
  box.setEditText(QStringLiteral("/new"));
  box.SaveHistory(ini, QStringLiteral("H"));
  EXPECT_EQ(folder.ReadSetting("H", "0"), "/new");
  EXPECT_EQ(folder.ReadSetting("H", "9"), "/f8");
  EXPECT_EQ(folder.ReadSetting("H", "10"), "<missing>");
  box.AddToHistory(QStringLiteral("/f5"));
  EXPECT_EQ(Items(box).mid(0, 3), (QStringList{"/f5", "/new", "/f0"}));
  EXPECT_EQ(Items(box).count(QStringLiteral("/f5")), 1);
  box.AddToHistory(QStringLiteral("/F5"));
  EXPECT_EQ(Items(box).mid(0, 2), (QStringList{"/F5", "/f5"}));
  EXPECT_EQ(box.currentText(), QStringLiteral("/F5"));
  box.AddToHistory(QString());
  EXPECT_EQ(Items(box).first(), QStringLiteral("/F5"));
}

// ---- extract and new-folder dialogs --------------------------------------------------------

TEST_F(DialogTest, ExtractDialogOptionsHistoryAndFolders) {
  folder.WriteSettings(std::string(kClassic) + "[ExtractOptions]\nShowFolder=1\n[ExtractHistory]\n0=" + Path("old") +
                       "\n[Path]\nExtractTo=2\nExtractPath=" + Path("gone") + "\n");
  fs::create_directories(Path("old"));
  MakeZip(Path("a.zip"), {"x.txt=3"});
  auto w = StartWindow({QString::fromStdString(Path("a.zip"))});
  std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmExtract"), w.get()));
  auto* d = qobject_cast<TfrmExtract*>(form.get());
  ASSERT_NE(d, nullptr);
  d->show();
  // Missing keys keep the design; a folder of the options that is gone falls back to the
  // newest history entry; no selection gives "All files", and "Selected" falls back.
  EXPECT_TRUE(d->ckbConfirm->isChecked());
  EXPECT_TRUE(d->ckbFolderNames->isChecked());
  EXPECT_TRUE(d->ckbShowFolder->isChecked());
  EXPECT_EQ(d->cboPath->currentText().toStdString(), Path("old"));
  EXPECT_TRUE(d->rbAll->isChecked());
  d->rbSel->click();
  EXPECT_TRUE(d->rbAll->isChecked());
  Screenshot(d, "extract_dialog_options");
  {
    // An empty folder is refused and the dialog stays; history and options are saved anyway.
    TScriptedReplies s;
    s.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "extract_empty_folder"); });
    d->cboPath->setEditText(QString());
    d->ckbConfirm->setChecked(false);
    d->btnExtract->click();
    ASSERT_EQ(s.Requests().size(), 1u);
    EXPECT_EQ(s.Requests()[0].text, ui::St0237);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(folder.ReadSetting("ExtractHistory", "0"), Path("old"));
    EXPECT_EQ(folder.ReadSetting("ExtractOptions", "Overwrite"), "0");
  }
  {
    // A folder that does not exist is named by Go.
    TScriptedReplies s;
    s.Answer(QMessageBox::Ok);
    d->cboPath->setEditText(QString::fromStdString(Path("nowhere")));
    d->btnGo->click();
    ASSERT_EQ(s.Requests().size(), 1u);
    EXPECT_EQ(s.Requests()[0].text, ui::St0237 + QLatin1Char(' ') + QString::fromStdString(Path("nowhere")));
  }
  // The new-folder dialog: an empty name makes nothing; a name makes the folder below the
  // tree's folder and puts it into the folder box; a name that cannot be made is refused.
  d->cboPath->setEditText(QString::fromStdString(Path("old")));
  d->btnGo->click();
  const auto newFolder = [&](const QString& name, int expectedBoxes) {
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    s.Answer(QDialog::Accepted, [&](QWidget* f) {
      auto* nf = static_cast<TfrmCreateFolder*>(f);
      EXPECT_EQ(nf->lblPath->Caption().toStdString(), Path("old"));
      nf->edtFolder->setText(name);
      if (name == QLatin1String("made")) Screenshot(f, "new_folder_dialog");
      nf->btnOk->click();
    });
    d->btnNew->click();
    EXPECT_EQ(static_cast<int>(s.Requests().size()) - 1, expectedBoxes) << name.toStdString();
  };
  newFolder(QString(), 0);
  EXPECT_EQ(FolderTree(Path("old"), true).size(), 0u);
  newFolder(QStringLiteral("made"), 0);
  EXPECT_TRUE(fs::is_directory(Path("old/made")));
  EXPECT_EQ(d->cboPath->currentText().toStdString(), Path("old/made"));
  d->MoveTree(QString::fromStdString(Path("old")));
  d->cboPath->setEditText(QString::fromStdString(Path("old")));
  newFolder(QStringLiteral("made"), 1);  // exists already: St0234
  // Below a folder whose name is not UTF-8, given as the tree shows it (U+FFFD for the byte).
  fs::create_directories(Path("l\xe4tin"));
  {
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    s.Answer(QDialog::Accepted, [&](QWidget* f) {
      auto* nf = static_cast<TfrmCreateFolder*>(f);
      nf->lblPath->SetCaption(ShownName(NameText(Path("l\xe4tin"))));
      nf->edtFolder->setText(QStringLiteral("made"));
      nf->btnOk->click();
    });
    d->btnNew->click();
    EXPECT_EQ(s.Requests().size(), 1u);
  }
  EXPECT_TRUE(fs::is_directory(Path("l\xe4tin/made")));
  EXPECT_EQ(NameBytes(d->cboPath->EditName()), Path("l\xe4tin/made"));
  // A bzip2 archive has no selection to choose.
  MakeFiles(Path("."), {"f.tbz=x"});
  w->Document().ArcDir1->SetArchiveFile(Path("f.tbz"));
  d->hide();
  d->show();
  EXPECT_FALSE(d->gbFiles->isEnabled());
}

// ---- password dialogs ----------------------------------------------------------------------

TEST_F(DialogTest, PasswordPolicyOnCharacters) {
  folder.WriteSettings("[Password]\nLowerCase=1\nNumber=1\nLength=8\n");
  SettingsIni = std::make_unique<TUnicodeIniFile>(folder.SettingsFile());
  const struct {
    const char* password;
    bool ok;
  } lower[] = {{"abcdefg1", true}, {"\xC3\xA9" "bcdefg1", true}, {"abcdefgh", false}, {"ABCDEFG1", false},
               {"abcdef1", false}};
  for (const auto& c : lower) EXPECT_EQ(TfrmPassword::CheckPasswordPolicy(QString::fromUtf8(c.password)), c.ok) << c.password;
  SettingsIni->WriteBool("Password", "LowerCase", false);
  SettingsIni->WriteBool("Password", "Number", false);
  SettingsIni->WriteBool("Password", "Punkt", true);
  SettingsIni->WriteInteger("Password", "Length", 2);
  EXPECT_TRUE(TfrmPassword::CheckPasswordPolicy(QString::fromUtf8("\xC2\xA7\xC2\xB0")));
  EXPECT_FALSE(TfrmPassword::CheckPasswordPolicy(QStringLiteral("@@")));
  SettingsIni.reset();
}

// Without any password rule the dialog shows no policy heading over an empty space.
TEST_F(DialogTest, PasswordDialogWithoutAPolicyHasNoPolicyLine) {
  folder.WriteSettings(std::string(kClassic));
  auto w = StartWindow();
  auto* d = qobject_cast<TfrmPassword*>(w->StartForm(QStringLiteral("TfrmPassword")));
  ASSERT_NE(d, nullptr);
  d->show();
  EXPECT_TRUE(d->lblPP->text().isEmpty());
  EXPECT_FALSE(d->Label1->isVisible());
  EXPECT_FALSE(d->lblPP->isVisible());
  Screenshot(d, "password_dialog_no_policy");
  d->btnCancel->click();
}

TEST_F(DialogTest, PasswordDialogRoutes) {
  folder.WriteSettings(std::string(kClassic) + "[Password]\nUpperCase=1\nLength=6\n");
  auto w = StartWindow();
  auto* d = qobject_cast<TfrmPassword*>(w->StartForm(QStringLiteral("TfrmPassword")));
  ASSERT_NE(d, nullptr);
  // The zip writer takes the password and the method.
  w->Document().ActiveCompressor = w->Document().WriterOfRow(QStringLiteral("zip"));
  d->show();
  EXPECT_TRUE(d->Label1->isVisible());
  EXPECT_TRUE(d->lblPP->text().contains(QString(ui::St0257).replace(QLatin1String("%d"), QStringLiteral("6"))));
  EXPECT_TRUE(d->lblPP->text().contains(ui::St0259));
  EXPECT_TRUE(d->gbencrypt->isEnabled());
  EXPECT_FALSE(d->btnOk->isEnabled());
  d->edtPass->setText(QStringLiteral("secret"));
  EXPECT_FALSE(d->btnOk->isEnabled());
  d->cbMask->click();  // plain: the confirmation follows the password
  EXPECT_EQ(d->edtVeri->text(), QStringLiteral("secret"));
  EXPECT_TRUE(d->edtVeri->isReadOnly());
  EXPECT_TRUE(d->btnOk->isEnabled());
  d->ckb256->setChecked(true);
  Screenshot(d, "password_dialog_plain");
  d->btnOk->click();  // the zip route does not test the policy
  EXPECT_EQ(w->Document().ActiveCompressor->Password(), "secret");
  EXPECT_EQ(w->Document().ActiveCompressor->EncryptionMethod(), emAes2_256);
  EXPECT_TRUE(d->edtPass->text().isEmpty());
  d->cbMask->click();
  // Another writer takes the password only.
  w->Document().ActiveCompressor = w->Document().WriterOfRow(QStringLiteral("bh"));
  d->show();
  EXPECT_FALSE(d->ckb256->isEnabled());
  d->edtPass->setText(QStringLiteral("other1"));
  d->edtVeri->setText(QStringLiteral("other1"));
  d->btnOk->click();
  EXPECT_EQ(w->Document().ActiveCompressor->Password(), "other1");
  // The 7-Zip route tests the policy and keeps the password in the window.
  w->Document().SevenZipAddMode = true;
  d->show();
  d->edtPass->setText(QStringLiteral("weakpw"));
  d->edtVeri->setText(QStringLiteral("weakpw"));
  {
    TScriptedReplies s;
    s.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "password_policy_refused"); });
    d->btnOk->click();
    ASSERT_EQ(s.Requests().size(), 1u);
    EXPECT_EQ(s.Requests()[0].text, ui::St0256);
  }
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(w->Document().ArchivePassword.Empty());
  d->edtPass->setText(QStringLiteral("Strong"));
  d->edtVeri->setText(QStringLiteral("Strong"));
  d->btnOk->click();
  EXPECT_EQ(w->Document().ArchivePassword.Text(), QStringLiteral("Strong"));
  // Cancel clears both.
  d->show();
  d->btnCancel->click();
  EXPECT_TRUE(w->Document().ArchivePassword.Empty());
  EXPECT_TRUE(w->Document().ActiveCompressor->Password().empty());
  w->Document().SevenZipAddMode = false;
  // Escape and the close box are Cancel: the dialog is kept for the next add, and nothing
  // typed may stay in it, nor reach the writer.
  for (const bool closeBox : {false, true}) {
    w->Document().ActiveCompressor->SetPassword("before");
    d->show();
    d->edtPass->setText(QStringLiteral("typed1"));
    d->edtVeri->setText(QStringLiteral("typed1"));
    if (closeBox) {
      d->close();
    } else {
      qp::test::PressEscape(d);
    }
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->edtPass->text().isEmpty()) << closeBox;
    EXPECT_TRUE(d->edtVeri->text().isEmpty()) << closeBox;
    EXPECT_TRUE(w->Document().ActiveCompressor->Password().empty()) << closeBox;
  }
}

// ---- add dialog ----------------------------------------------------------------------------

TEST_F(DialogTest, AddDialogChoosesTheWriterByTheNewName) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"f.txt=1", "full/g.txt=2", "empty/"});
  auto w = StartWindow();
  const struct {
    const char* name;
    const char* row;  // "" none
    QStringList levels;
  } cases[] = {{"n.zip", "zip", {ui::cbo19, ui::cbo20, ui::cbo06, ui::cbo03, ui::cbo04, ui::cbo05}},
               {"n", "zip", {ui::cbo19, ui::cbo20, ui::cbo06, ui::cbo03, ui::cbo04, ui::cbo05}},
               {"n.ZIP", "", {}},
               {"n.lzh", "lha", {ui::cbo12, ui::cbo13, ui::cbo05}},
               {"n.tar.gz", "tar.gz", {ui::cbo15}},
               {"n.bz2", "bzip2", {}},
               {"n.7z", "", {ui::cbo01, ui::cbo02, ui::cbo03, ui::cbo04, ui::cbo05}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w->Document().ActiveCompressor = nullptr;
    w->Document().NewArchiveName = QString::fromStdString(Path(c.name));
    TfrmUAdd d(w.get());
    d.show();
    EXPECT_EQ(w->Document().RowOfWriter(w->Document().ActiveCompressor), QString::fromLatin1(c.row));
    EXPECT_EQ(Items(*d.cboDeflate), c.levels);
    if (std::string(c.name) == "n.7z") {
      // The 7-Zip options: action and path fixed, the 7-Zip boxes open, the level "Maximum".
      EXPECT_FALSE(d.cboSwitch->isEnabled());
      EXPECT_EQ(d.cboPath->currentIndex(), 1);
      EXPECT_TRUE(d.ckbPPMd->isEnabled());
      EXPECT_EQ(d.cboDeflate->currentIndex(), 1);
      d.ckbPPMd->setChecked(true);
      d.ckbLZMA->setChecked(true);
      EXPECT_FALSE(d.ckbPPMd->isChecked());
      Screenshot(&d, "add_dialog_7z");
    }
  }
  // Files as they are, a folder with files as "folder/*", an empty folder as itself; nothing
  // chosen is refused.
  w->Document().NewArchiveName = QString::fromStdString(Path("n.zip"));
  w->Document().ActiveCompressor = nullptr;
  TfrmUAdd d(w.get());
  d.show();
  d.Browse(QString::fromStdString(Path("src")));
  {
    TScriptedReplies s;
    s.Answer(QMessageBox::Ok);
    d.btnAdd->click();
    ASSERT_EQ(s.Requests().size(), 1u);
    EXPECT_EQ(s.Requests()[0].text, ui::St0013);
  }
  d.SelectPaths({QString::fromStdString(Path("src/f.txt")), QString::fromStdString(Path("src/full")),
                 QString::fromStdString(Path("src/empty"))});
  EXPECT_TRUE(d.edtName->text().contains(QStringLiteral("full/*.*\"")));
  d.btnAdd->click();
  QStringList items = d.SelectedItems();
  items.sort();
  EXPECT_EQ(items, (QStringList{QString::fromStdString(Path("src/empty")), QString::fromStdString(Path("src/f.txt")),
                                QString::fromStdString(Path("src/full/*"))}));
  EXPECT_EQ(d.CurrentFolder().toStdString(), Path("src"));
}

// ---- find dialog ---------------------------------------------------------------------------

TEST_F(DialogTest, FindDialogChecksTheSizeAndKeepsTheMasks) {
  folder.WriteSettings(std::string(kClassic) + "[Find]\n0=*.old\n");
  auto w = StartWindow();
  auto* d = qobject_cast<TfrmFind*>(w->StartForm(QStringLiteral("TfrmFind")));
  ASSERT_NE(d, nullptr);
  d->show();
  EXPECT_EQ(d->cboFind->currentText(), QStringLiteral("*.*"));
  EXPECT_EQ(Items(*d->cboFind), QStringList{QStringLiteral("*.old")});
  EXPECT_EQ(d->date2->date(), QDate::currentDate());
  EXPECT_FALSE(d->Date1->isEnabled());
  d->rbDate2->setChecked(true);
  EXPECT_TRUE(d->Date1->isEnabled());
  d->pcFind->setCurrentIndex(1);
  d->rbSize2->setChecked(true);
  EXPECT_TRUE(d->edtSize->isEnabled());
  // The comparison can be chosen and starts at "at least".
  EXPECT_TRUE(d->cboSize->isEnabled());
  EXPECT_EQ(d->cboSize->currentIndex(), 0);
  Screenshot(d, "find_dialog_size");
  for (const char* bad : {"12a", "2147483648", ""}) {
    TScriptedReplies s;
    s.Answer(QMessageBox::Ok);
    d->edtSize->setText(QString::fromLatin1(bad));
    d->btnFind->click();
    ASSERT_EQ(s.Requests().size(), 1u) << bad;
    EXPECT_EQ(s.Requests()[0].text, ui::St0244);
    EXPECT_TRUE(d->isVisible());
  }
  EXPECT_EQ(folder.ReadSetting("Find", "0"), "*.old");
  d->edtSize->setText(QStringLiteral("2147483647"));
  d->cboFind->setEditText(QStringLiteral("*.txt"));
  d->btnFind->click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(folder.ReadSetting("Find", "0"), "*.txt");
  EXPECT_EQ(folder.ReadSetting("Find", "1"), "*.old");
}

// ---- properties ----------------------------------------------------------------------------

TEST(DialogRules, RatioAndByteCount) {
  EnsureApp();
  const struct {
    int64_t size, packed;
    int ratio;
  } cases[] = {{1000, 400, 60},       {1000, 999, 1},           {1000, 1000, 0}, {1000, 1200, 0},
               {0, 0, 0},             {10000000, 2500000, 75},  {500, 0, 0},     {1000, 995, 1},
               {200, 199, 1},         {300000, 150050, 50}};
  for (const auto& c : cases) EXPECT_EQ(ZipRatioPercent(c.size, c.packed), c.ratio) << c.size << "/" << c.packed;
  EXPECT_EQ(FormatByteCount(1234567890), QStringLiteral("1,234,567,890"));
  EXPECT_EQ(FormatByteCount(0), QStringLiteral("0"));
  EXPECT_EQ(TfrmProgress::TimeText(0), ui::St0344 + QStringLiteral(" 00:00:00"));
  EXPECT_EQ(TfrmProgress::TimeText((25 * 3600 + 61) * 1000LL), ui::St0344 + QStringLiteral(" 01:01:01"));
}

// Names are shown as they are: an archive "<b>p.zip" and an entry "<i>d.txt" are no markup.
TEST_F(DialogTest, PropertiesShowNamesThatLookLikeMarkup) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"<i>d.txt=data"});
  const std::string zip = Path("<b>p.zip");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX", zip, "<i>d.txt"}, nullptr, Path("src")), 0);
  // Whether a label draws its text as it stands (not taken for rich text).
  const auto asText = [](const QLabel* l) {
    return l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text()));
  };
  auto w = StartWindow({QString::fromStdString(zip)});
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* p = static_cast<TfrmProp*>(d);
      EXPECT_EQ(p->labName->text(), QStringLiteral("<b>p.zip"));
      EXPECT_TRUE(asText(p->labName));
      Screenshot(d, "archive_properties_markup_name");
    });
    w->ShowOnDemandForm(QStringLiteral("TfrmProp"));
    EXPECT_EQ(s.Unexpected(), 0);
  }
  SelectRows(*w, {QStringLiteral("<i>d.txt")});
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* p = static_cast<TfrmFileProp*>(d);
    EXPECT_EQ(p->lblFileName->text(), QStringLiteral("<i>d.txt"));
    EXPECT_TRUE(asText(p->lblFileName));
  });
  w->ShowOnDemandForm(QStringLiteral("TfrmFileProp"));
  EXPECT_EQ(s.Unexpected(), 0);
}

TEST_F(DialogTest, ArchiveAndEntryProperties) {
  folder.WriteSettings(kClassic);
  MakeFiles(Path("src"), {"data.txt=" + std::string(5000, 'z'), "aes.txt=" + std::string(300, 'q')});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qX", Path("p.zip"), "data.txt"}, nullptr, Path("src")), 0);
  std::string verbose;
  Peer({"/usr/bin/zipinfo", "-v", Path("p.zip")}, &verbose);
  auto w = StartWindow({QString::fromStdString(Path("p.zip"))});
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* p = static_cast<TfrmProp*>(d);
      EXPECT_EQ(p->labName->text(), QStringLiteral("p.zip"));
      EXPECT_EQ(p->labFiles->text(), QStringLiteral("1"));
      EXPECT_EQ(p->labSize->text(), QStringLiteral("5,000") + ui::St0242);
      EXPECT_EQ(p->pie->Position(), p->labRatio->text().chopped(1).toInt());
      // The versions as zipinfo reports them ("3.0" made by, "1.0" or "2.0" to extract).
      EXPECT_NE(verbose.find("version of encoding software:                   " + p->lblMadeBy->text().toStdString()),
                std::string::npos)
          << verbose;
      EXPECT_NE(verbose.find("minimum software version required to extract:   " +
                             p->lblToExtract->text().toStdString()),
                std::string::npos);
      Screenshot(d, "archive_properties");
    });
    w->ShowOnDemandForm(QStringLiteral("TfrmProp"));
    EXPECT_EQ(s.Unexpected(), 0);
  }
  SelectRows(*w, {QStringLiteral("data.txt")});
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [](QWidget* d) {
      auto* p = static_cast<TfrmFileProp*>(d);
      EXPECT_EQ(p->lblFileName->text(), QStringLiteral("data.txt"));
      EXPECT_EQ(p->lblUnpacked->text(), QStringLiteral("5,000") + ui::St0242);
      EXPECT_EQ(p->lblEnc->text(), QStringLiteral("No"));
      Screenshot(d, "entry_properties");
    });
    w->ShowOnDemandForm(QStringLiteral("TfrmFileProp"));
  }
  // An AES entry (CRC 0, encrypted, not empty) says so.
  ASSERT_EQ(Peer({"/usr/bin/7zz", "a", "-tzip", "-mem=AES256", "-psecret", Path("aes.zip"), Path("src/aes.txt")}), 0);
  w->OpenArchiveFile(QString::fromStdString(Path("aes.zip")));
  SelectRows(*w, {QStringLiteral("aes.txt")});
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [](QWidget* d) { EXPECT_EQ(static_cast<TfrmFileProp*>(d)->lblEnc->text(), ui::St0243); });
  w->ShowOnDemandForm(QStringLiteral("TfrmFileProp"));
}

// ---- notices, output log, error list --------------------------------------------------------

TEST_F(DialogTest, NoticesOutputLogAndErrorList) {
  folder.WriteSettings(kClassic);
  auto w = StartWindow();
  // The large-zip warning: unticked at each showing, Escape is No, closing writes the box.
  auto* big = qobject_cast<TfrmBigFiles*>(w->StartForm(QStringLiteral("TfrmBigFiles")));
  ASSERT_NE(big, nullptr);
  big->show();
  big->cbBigFile->setChecked(true);
  Screenshot(big, "large_zip_notice");
  qp::test::PressEscape(big);
  EXPECT_EQ(big->result(), QMessageBox::No);
  EXPECT_EQ(folder.ReadSetting("Misc", "BigFile"), "0");
  big->show();
  EXPECT_FALSE(big->cbBigFile->isChecked());
  big->btnYes->click();
  EXPECT_EQ(folder.ReadSetting("Misc", "BigFile"), "1");

  auto* busy = qobject_cast<TfrmBusy*>(CreateForm(QStringLiteral("TfrmBusy"), w.get()));
  ASSERT_NE(busy, nullptr);
  busy->show();
  // A whole sentence that names where the option is.
  EXPECT_EQ(busy->lblInfo->text(),
            QStringLiteral("Quillpack is busy at the moment. If you want to open more than one archive at the same "
                           "time, please disable 'Reuse Quillpack Windows' in the Options menu."));
  Screenshot(busy, "busy_notice");
  busy->btnOk->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The log's font grows to 100 and shrinks to 0 at most; Copy takes everything.
  auto* out = qobject_cast<TfrmOutput*>(w->StartForm(QStringLiteral("TfrmOutput")));
  ASSERT_NE(out, nullptr);
  for (int i = 0; i < 120; ++i) out->btnBigger->click();
  EXPECT_EQ(out->FontSize(), 100);
  for (int i = 0; i < 120; ++i) out->btnSmaler->click();
  EXPECT_EQ(out->FontSize(), 0);
  out->btnOri->click();
  EXPECT_EQ(out->FontSize(), 10);
  w->OutputClear();
  w->OutputAdd(QString());
  w->OutputAdd(QStringLiteral("second"));
  EXPECT_EQ(out->memOutput->toPlainText(), QStringLiteral("\nsecond"));
  out->btnCopy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\nsecond"));
  EXPECT_FALSE(out->memOutput->textCursor().hasSelection());
  // Shown again after a long last line: the end is in view, its lines from their start.
  out->hide();
  w->OutputAdd(QStringLiteral("Archive: ") + QString(300, QLatin1Char('x')));
  out->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(out->memOutput->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(out->memOutput->verticalScrollBar()->value(), out->memOutput->verticalScrollBar()->maximum());
  Screenshot(out, "output_long_line");
  out->hide();

  // Five errors newest first; Del takes the selected row and the next one gets the focus.
  auto* errors = qobject_cast<TfrmErrorMsgs*>(w->StartForm(QStringLiteral("TfrmErrorMsgs")));
  ASSERT_NE(errors, nullptr);
  // As the directory reader reports them.
  for (int i = 1; i <= 5; ++i)
    w->Document().ArcDir1->OnError(nullptr, "/x/File" + std::to_string(i) + ".TXT", "extra", "", 25150 + i);
  QTreeWidget* list = errors->ListView1;
  ASSERT_EQ(list->topLevelItemCount(), 5);
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("file5.txt"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("25155"));
  errors->show();
  Screenshot(errors, "error_list");
  list->setCurrentItem(list->topLevelItem(4));
  errors->DeleteSelectedRow();
  EXPECT_EQ(list->currentItem()->text(2), QStringLiteral("file2.txt"));
  list->setCurrentItem(list->topLevelItem(1));
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QCoreApplication::sendEvent(errors, &del);
  EXPECT_EQ(list->currentItem()->text(2), QStringLiteral("file3.txt"));
  while (list->topLevelItemCount() > 0) {
    list->setCurrentItem(list->topLevelItem(0));
    errors->DeleteSelectedRow();
  }
  errors->DeleteSelectedRow();  // nothing left: nothing happens
  errors->hide();
}
