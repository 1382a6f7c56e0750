// The main window's frame: settings read at start and written at close, the start-up
// work on the command line, the recent-archives list, the language switch with the ribbon
// and column captions, the interface switch, and the small windows of the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "app/About.h"
#include "app/Associations.h"
#include "app/Main.h"
#include "app/OneInstance.h"
#include "app/Tip.h"
#include "app/tools/Backup.h"
#include "app/tools/Encrypt.h"
#include "app/tools/Ftp.h"
#include "app/tools/Hash.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/Language.h"
#include "common/MainState.h"
#include "common/Ribbon.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UiTexts.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using qptest::Screenshot;
using qptest::StartWindow;
using qptest::TProgramFolder;

namespace {

// The fields of the tool dialogs that a start-up route or a command fills.
QString HashInput(QWidget* d) {
  auto* f = qobject_cast<tools::TfrmHash*>(d);
  return f ? f->boxInputFile->text() : QString();
}
QString CipherInput(QWidget* d) {
  auto* f = qobject_cast<tools::TFileCipherForm*>(d);
  return f ? f->inputFile() : QString();
}
QString FtpSource(QWidget* d) {
  auto* f = qobject_cast<tools::TfrmFtp*>(d);
  return f ? f->edtSource->text() : QString();
}

}  // namespace

namespace {

std::string Setting(const TProgramFolder& f, const char* section, const char* key) {
  return f.ReadSetting(section, key);
}

// A modal request for a form of that object name.
int CountForms(const TScriptedReplies& r, const QString& name) {
  int n = 0;
  for (const TDialogRequest& q : r.Requests())
    if (q.kind == TDialogRequest::Modal && q.name == name) ++n;
  return n;
}

}  // namespace

// A hand-edited file that hides every column still shows the names: the options dialog offers
// no way to bring that column back.
TEST(MainWindowSettings, TheNameColumnStaysWhenTheFileHidesEveryColumn) {
  TProgramFolder f;
  f.WriteSettings("[Listview]\nVisible=0,0,0,0,0,0,0,0,0,0,0,0,0\n");
  auto w = StartWindow();
  QHeaderView* h = qp::Probe(*w).elvFiles()->Header();
  EXPECT_FALSE(h->isSectionHidden(colName));
  EXPECT_TRUE(h->isSectionHidden(colType));
  Screenshot(w.get(), "settings_every_column_hidden");
}

TEST(MainWindowSettings, RestoredAtStartAndWrittenAtClose) {
  TProgramFolder f;
  f.WriteSettings(
      "[Listview]\nOrder=2,0,1\nWidth=200,60,70\nVisible=1,1,1,0,1,1,1,0,1,0,0,0,0\n"
      "ViewStyle=4\nSortCol=3\nAscending=0\n"
      "[Position]\nMainTop=40\nMainLeft=30\nMainWidth=700\nMainHeight=450\n"
      "[Ui]\nRibbon=0\nStatus=1\nStyle=1\nTree=1\n[Misc]\nReuse=1\n");
  {
    auto w = StartWindow();
    QHeaderView* h = qp::Probe(*w).elvFiles()->Header();
    // Order: column 0 at position 2, column 1 at 0, column 2 at 1; only three items given.
    EXPECT_EQ(h->visualIndex(0), 2);
    EXPECT_EQ(h->visualIndex(1), 0);
    EXPECT_EQ(h->visualIndex(2), 1);
    EXPECT_EQ(h->sectionSize(0), 200);
    EXPECT_TRUE(h->isSectionHidden(3));
    EXPECT_FALSE(h->isSectionHidden(6));
    EXPECT_TRUE(h->isSectionHidden(colFolderMark));  // the folder mark keeps its design settings
    EXPECT_EQ(qp::Probe(*w).elvFiles()->ViewStyle(), 4);
    EXPECT_EQ(qp::Probe(*w).SortColumn(), 3);
    EXPECT_EQ(qp::Probe(*w).elvFiles()->ColumnDirection(3), 2);
    EXPECT_EQ(w->size(), QSize(700, 450));
    EXPECT_FALSE(w->RibbonVisible());
    EXPECT_TRUE(qp::Probe(*w).tbMenu()->isVisible());
    EXPECT_EQ(w->CurrentSkin(), QStringLiteral("Default"));
    EXPECT_TRUE(qp::Probe(*w).OneInst()->Enabled);
    EXPECT_TRUE(w->Act(QStringLiteral("mnuReuse"))->isChecked());
    Screenshot(w.get(), "settings_restored_classic_tiles");
    // Change what the user can change, then close.
    w->View1Click(1);
    qp::Probe(*w).elvFiles()->Header()->moveSection(qp::Probe(*w).elvFiles()->Header()->visualIndex(5), 0);
    w->resize(640, 420);
    w->rbtnSwitchClick();
    w->close();
  }
  EXPECT_EQ(Setting(f, "Listview", "ViewStyle"), "1");
  EXPECT_EQ(Setting(f, "Listview", "Order"), "3,1,2,4,5,0,6,7,8,9,10,11,12");
  EXPECT_EQ(Setting(f, "Listview", "Visible"), "1,1,1,0,1,1,1,0,1,0,0,0,0");
  EXPECT_EQ(Setting(f, "Listview", "Width"), "200,60,70,75,45,75,50,50,90,50,50,50,50");
  EXPECT_EQ(Setting(f, "Position", "MainWidth"), "640");
  EXPECT_EQ(Setting(f, "Position", "MainHeight"), "420");
  EXPECT_EQ(Setting(f, "Ui", "Ribbon"), "1");
  EXPECT_EQ(Setting(f, "Ui", "Style"), "1");
  EXPECT_EQ(Setting(f, "Main", "Usb"), "1");  // no shell helper beside the program: portable
  EXPECT_EQ(Setting(f, "Start", "First"), "1");
  EXPECT_EQ(Setting(f, "Toolbar", "LastDockFolders"), "dckLeft");
  EXPECT_NE(Setting(f, "QuickAccess", "0"), "<missing>");
}

TEST(MainWindowSettings, DefaultsWithoutASettingsFile) {
  TProgramFolder f;
  ::unlink(f.SettingsFile().c_str());
  auto w = StartWindow();
  EXPECT_TRUE(w->RibbonVisible());  // [Ui] Ribbon missing counts as on
  EXPECT_EQ(w->CurrentSkin(), QStringLiteral("Ribbon2013"));
  EXPECT_FALSE(qp::Probe(*w).tbMenu()->isVisible());
  EXPECT_EQ(qp::Probe(*w).elvFiles()->ViewStyle(), 3);
  EXPECT_TRUE(qp::Probe(*w).tbPath()->isVisible());
  EXPECT_FALSE(qp::Probe(*w).OneInst()->Enabled);
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), ui::St0011);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack"));
  Screenshot(w.get(), "empty_window_ribbon");
  // No open archive: only what works without one is on.
  EXPECT_TRUE(w->Act(QStringLiteral("actOpen"))->isEnabled());
  EXPECT_FALSE(w->Act(QStringLiteral("actExtract"))->isEnabled());
  EXPECT_FALSE(w->Act(QStringLiteral("actClose2"))->isEnabled());
  EXPECT_FALSE(w->RibbonButton(QStringLiteral("rbtnExtract"))->isEnabled());
  w->close();
  // The first start creates the file and marks it.
  EXPECT_EQ(Setting(f, "Start", "First"), "1");
  EXPECT_EQ(Setting(f, "Ui", "Ribbon"), "1");
}

// The Modified column shows its whole text at the window's font in any locale: the design
// width (90) cut "16 Dec 202..." and the like. A width the user saved is kept.
TEST(MainWindowSettings, ModifiedColumnShowsItsWholeText) {
  qp::test::TempDir dir("qp-modcol");
  const std::string zip = dir.Sub("dates.zip");
  // Two-digit days and hours, long month names, an evening time.
  qptest::Run({"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
       "for i, t in enumerate([(2026, 12, 16, 9, 30, 0), (2027, 9, 28, 23, 58, 0), (2027, 5, 28, 12, 58, 0)]):\n"
       "    z.writestr(zipfile.ZipInfo('f%d.txt' % i, t), b'x')\n"
       "z.close()\n",
       zip});
  const QLocale before;
  const struct {
    const char* locale;
    const char* settings;
    int width;  // 0: the whole text
  } cases[] = {
      {"C", "", 0},
      {"en_US", "", 0},
      {"de_DE", "", 0},
      {"ko_KR", "", 0},  // a long day-time designator
      {"C", "[Listview]\nWidth=120,90,70\n", 70},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    TProgramFolder f;
    f.WriteSettings(std::string("[Ui]\nStyle=0\n") + c.settings);
    auto w = StartWindow({QString::fromStdString(zip)});
    QTreeView* report = qp::Probe(*w).elvFiles()->Report();
    ASSERT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 3) << c.locale;
    const int shown = report->header()->sectionSize(colModified);
    if (c.width) {
      EXPECT_EQ(shown, c.width) << c.locale;
    } else {
      // What the cells need, as the list's own item delegate measures them.
      EXPECT_GE(shown, static_cast<QAbstractItemView*>(report)->sizeHintForColumn(colModified)) << c.locale;
      EXPECT_GE(shown, 90) << c.locale;
    }
    Screenshot(w.get(), std::string("modified_column_") + c.locale + (c.width ? "_saved" : ""));
    w->close();
  }
  QLocale::setDefault(before);
}

TEST(MainWindowSettings, TempItemsRemovedAtClose) {
  TProgramFolder f;
  const std::string file = f.Sub("preview.txt"), folder = f.Sub("edit"), outside = f.Sub("outside");
  qp::test::WriteFile(file, "x");
  ::mkdir(folder.c_str(), 0700);
  ::mkdir(outside.c_str(), 0700);
  qp::test::WriteFile(outside + "/keep", "k");
  ::symlink(outside.c_str(), (folder + "/link").c_str());
  qp::test::WriteFile(folder + "/inner", "i");
  {
    auto w = StartWindow();
    TempItems = {QString::fromStdString(file), QString::fromStdString(folder)};
    w->close();
  }
  EXPECT_FALSE(qp::test::Exists(file));
  EXPECT_FALSE(qp::test::Exists(folder));
  EXPECT_TRUE(qp::test::Exists(outside + "/keep"));  // a link inside is removed, never followed
}

// ---- start work ----------------------------------------------------------------------------

TEST(StartWork, CommandLineRoutes) {
  TProgramFolder f;
  const std::string notArchive = f.Sub("notes.txt"), upperQpe = f.Sub("secret.QPE");
  qp::test::WriteFile(notArchive, "just text");
  qp::test::WriteFile(upperQpe, "not an encrypted file either");
  struct {
    QStringList params;
    bool errorShown;
    bool terminated;
  } cases[] = {
      {{QString::fromStdString(notArchive)}, true, true},  // not an archive: St0006, then the end
      {{QString::fromStdString(upperQpe)}, true, true},    // ".QPE" in capitals goes through the probe
      {{QStringLiteral("-md5")}, false, false},             // "-md5" alone is a missing file: nothing
      {{QString::fromStdString(f.Sub("missing.zip"))}, false, false},
      {{QStringLiteral("a"), QStringLiteral("b")}, false, false},  // several parameters: nothing opens
  };
  for (const auto& c : cases) {
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    auto w = StartWindow(c.params);
    int errors = 0;
    for (const TDialogRequest& r : replies.Requests())
      if (r.kind == TDialogRequest::MessageBox && r.text == ui::St0006) ++errors;
    EXPECT_EQ(errors, c.errorShown ? 1 : 0) << c.params.join(' ').toStdString();
    EXPECT_EQ(w->Terminated(), c.terminated) << c.params.join(' ').toStdString();
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
  }
}

TEST(StartWork, SilentBackupScriptNeedsConfirmation) {
  TProgramFolder f;
  const std::string script = f.Sub("nightly.qpb"), plain = f.Sub("plain.qpb"), data = f.Sub("data.txt");
  const std::string archive = f.Sub("out.zip");
  qp::test::WriteFile(data, "backed up\n");
  qp::test::WriteFile(script, "[Main]\nArchive=" + archive + "\nRunSilent=1\nFtp=office\n[Files]\n0=" + data + "\n");
  qp::test::WriteFile(plain, "[Main]\nArchive=" + archive + "\nRunSilent=1\n[Files]\n0=" + data + "\n");
  {
    // Declined: the wizard shows the script's overview instead, nothing is written, and the
    // process ends with status 1.
    TScriptedReplies replies;
    int page = -1;
    replies.Answer(QMessageBox::No).Answer(QDialog::Rejected, [&page](QWidget* d) {
      page = static_cast<tools::TfrmBackup*>(d)->Wiz->currentIndex();
      Screenshot(d, "startwork_backup_declined_overview");
    });
    auto w = StartWindow({QString::fromStdString(script)});
    ASSERT_GE(replies.Requests().size(), 1u);
    const TDialogRequest& q = replies.Requests().front();
    EXPECT_EQ(q.kind, TDialogRequest::MessageBox);
    EXPECT_TRUE(q.text.contains(QString::fromStdString(archive)));
    EXPECT_TRUE(q.text.contains(QString::fromStdString(data)));
    EXPECT_TRUE(q.text.contains(QStringLiteral("office")));
    EXPECT_EQ(CountForms(replies, QStringLiteral("frmBackup")), 1);
    EXPECT_EQ(page, 2);  // the overview
    EXPECT_FALSE(qp::test::Exists(archive));
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(w->TerminateStatus(), 1);
  }
  {
    // Confirmed: the window hides, the script runs, and the process ends with status 0.
    TScriptedReplies replies;
    bool hidden = false;
    replies.Answer(QMessageBox::Yes).Answer(QDialog::Accepted, [&hidden](QWidget* d) {
      hidden = !MainWindow()->isVisible();
      qptest::PumpUntil([d] { return static_cast<tools::TfrmBackup*>(d)->RunFinished; }, 20000);
      Screenshot(d, "startwork_backup_silent_run");
    });
    replies.fallback = QMessageBox::Ok;
    auto w = StartWindow({QString::fromStdString(plain)});
    EXPECT_EQ(CountForms(replies, QStringLiteral("frmBackup")), 1);
    EXPECT_EQ(BackupScriptPath, QString::fromStdString(plain));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(qp::test::Exists(archive));
    EXPECT_TRUE(w->Terminated());
    EXPECT_EQ(w->TerminateStatus(), 0);
  }
  {
    // A script with a further parameter runs nothing, and the window is not hidden.
    TScriptedReplies replies;
    auto w = StartWindow({QString::fromStdString(script), QStringLiteral("x")});
    EXPECT_TRUE(replies.Requests().empty());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Terminated());
  }
}

TEST(StartWork, ChecksumToolAndEncryptedFile) {
  TProgramFolder f;
  {
    TScriptedReplies replies;
    QString seen;
    replies.Answer(QDialog::Accepted, [&seen](QWidget* d) { seen = HashInput(d); });
    auto w = StartWindow({QStringLiteral("-md5"), QStringLiteral("/etc/hostname")});
    EXPECT_EQ(seen, QStringLiteral("/etc/hostname"));
    EXPECT_TRUE(w->Terminated());
  }
  {
    // The decryption dialog takes an encrypted file when it is created, before the window shows.
    TScriptedReplies replies;
    QString seen;
    replies.Answer(QDialog::Rejected, [&seen](QWidget* d) { seen = CipherInput(d); });
    auto w = StartWindow({QStringLiteral("/tmp/doc.qpe")});
    EXPECT_EQ(seen, QStringLiteral("/tmp/doc.qpe"));
    EXPECT_FALSE(w->Terminated());
    EXPECT_EQ(CipherInput(w->StartForm(QStringLiteral("TfrmDecrypt"))), QString());
  }
}

TEST(StartWork, TipOfTheDayRules) {
  TProgramFolder f;
  const std::string zip = f.Sub("a.zip");
  qptest::MakeZip(zip, {"x.txt=5"});
  struct {
    const char* tip;
    bool archive;
    bool shown;
  } cases[] = {{"0", true, true}, {"1", true, false}, {"1", false, true}, {"2", false, false}};
  for (const auto& c : cases) {
    f.WriteSettings(std::string("[Tip]\nTip=") + c.tip + "\n");
    TScriptedReplies replies;
    bool listed = false;
    TfrmMain* main = nullptr;
    replies.fallback = QDialog::Rejected;
    auto w = std::make_unique<TfrmMain>(c.archive ? QStringList{QString::fromStdString(zip)} : QStringList{});
    main = w.get();
    w->CreateStartForms();
    w->show();
    replies.Answer(QDialog::Rejected, [&](QWidget*) { listed = !main->OpenArchiveName().isEmpty(); });
    qptest::PumpUntil([] { return !TfrmMain::StartIsPending(); });
    EXPECT_EQ(CountForms(replies, QStringLiteral("frmTip")), c.shown ? 1 : 0) << c.tip << " " << c.archive;
    if (c.shown) {
      EXPECT_EQ(listed, c.archive);  // Tip 0 shows after the archive was listed
    }
  }
}

TEST(StartWork, AssociationOfferOnlyWhenInstalled) {
  TProgramFolder f;
  // With the shell helper beside it the program is installed, not portable.
  qp::test::WriteFile(f.Sub("qpshell"), "");
  qp::test::TempDir config("qparc-config");
  ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  ::mkdir(config.Sub("Quillpack").c_str(), 0700);
  qp::test::WriteFile(config.Sub("Quillpack/qp.config.ini"), "[Tip]\nTip=2\n");
  {
    TScriptedReplies replies;
    replies.Answer(QDialog::Rejected, [](QWidget* d) {
      Screenshot(d, "association_offer");
      auto* ass = qobject_cast<TfrmAss*>(d);
      ass->cbNever->setChecked(true);
      ass->btnNo->click();
    });
    auto w = StartWindow();
    EXPECT_EQ(CountForms(replies, QStringLiteral("frmAss")), 1);
    EXPECT_FALSE(PortableMode);
    EXPECT_FALSE(SettingsIni->ReadBool("Asso", "Asso", true));
  }
  {
    // "Never display this message" was ticked: the next start does not ask.
    TScriptedReplies replies;
    auto w = StartWindow();
    EXPECT_EQ(CountForms(replies, QStringLiteral("frmAss")), 0);
  }
  {
    // Yes with the box unticked: asking stays on; the registrar is missing, which is reported.
    SettingsIni->WriteBool("Asso", "Asso", true);
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QDialog::Accepted, [](QWidget* d) { qobject_cast<TfrmAss*>(d)->btnYes->click(); });
    auto w = StartWindow();
    EXPECT_TRUE(SettingsIni->ReadBool("Asso", "Asso", false));
    bool reported = false;
    for (const TDialogRequest& r : replies.Requests()) reported |= r.text == ui::St0232;
    EXPECT_TRUE(reported);
  }
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(SmallWindows, TipOfTheDaySteps) {
  TProgramFolder f;
  ::unlink(f.SettingsFile().c_str());
  auto w = StartWindow();  // a fresh installation shows the tip at start; answered there
  SettingsIni->EraseSection("Tip");
  ui::Tip02 = QStringLiteral("second tip");
  ui::Tip30 = QStringLiteral("last tip");
  ui::Tip01 = QStringLiteral("first tip");
  ui::Tip07.clear();
  ui::Tip11 = QStringLiteral("eleventh tip");
  TScriptedReplies replies;
  replies.Answer(QDialog::Rejected, [](QWidget* d) {
    auto* tip = qobject_cast<TfrmTip*>(d);
    // A fresh installation starts with the second tip.
    EXPECT_EQ(tip->lblTip->text(), QStringLiteral("second tip"));
    EXPECT_EQ(tip->cboTip->currentIndex(), 1);
    Screenshot(d, "tip_of_the_day");
    for (int i = 0; i < 5; ++i) tip->btnNextClick();
    EXPECT_EQ(tip->TipNo, 6);
    EXPECT_EQ(tip->lblTip->text(), QStringLiteral("eleventh tip"));  // Tip07 missing: Tip11 instead
    tip->TipNo = 28;
    tip->btnNextClick();
    EXPECT_EQ(tip->lblTip->text(), QStringLiteral("last tip"));
    tip->btnNextClick();
    EXPECT_EQ(tip->lblTip->text(), QStringLiteral("first tip"));  // after Tip30 comes Tip01
    tip->cboTip->setCurrentIndex(2);
  });
  w->mnuTip1Click();
  EXPECT_EQ(SettingsIni->ReadInteger("Tip", "Tip", -1), 2);
  EXPECT_EQ(SettingsIni->ReadInteger("Tip", "TipNo", -1), 0);
  // A stored number out of range, below as above, starts again at the first tip.
  for (const int stored : {-5, 29, 1000}) {
    SettingsIni->WriteInteger("Tip", "TipNo", stored);
    TScriptedReplies again;
    again.Answer(QDialog::Rejected, [stored](QWidget* d) {
      EXPECT_EQ(qobject_cast<TfrmTip*>(d)->lblTip->text(), QStringLiteral("first tip")) << stored;
    });
    w->mnuTip1Click();
    EXPECT_EQ(SettingsIni->ReadInteger("Tip", "TipNo", -1), 0) << stored;
  }
}

TEST(SmallWindows, AboutBox) {
  TProgramFolder f;
  auto w = StartWindow();
  TScriptedReplies replies;
  replies.Answer(QDialog::Accepted, [](QWidget* d) {
    auto* about = qobject_cast<TfrmAbout*>(d);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Quillpack"));
    EXPECT_TRUE(about->lblVersion->text().startsWith(QStringLiteral("Version: ")));
    EXPECT_EQ(about->lblVersion->text().mid(9), GetExeFileVersion());
    Screenshot(d, "about_box");
  });
  w->Act(QStringLiteral("mnuInfo"))->trigger();
  EXPECT_EQ(CountForms(replies, QStringLiteral("frmAbout")), 1);
  EXPECT_TRUE(TfrmAbout::CreditLines(QStringLiteral("German.lng")).join(' ').contains(QStringLiteral("Speziellen")));
  EXPECT_FALSE(TfrmAbout::CreditLines(QStringLiteral("French.lng")).join(' ').contains(QStringLiteral("Thanks")));
}

// ---- recent archives -----------------------------------------------------------------------

TEST(RecentArchives, Rules) {
  TProgramFolder f;
  f.WriteSettings("[Mru]\n0=/first.zip\n5=/second.zip\n");
  auto w = StartWindow();
  // Keys "0" and "5" only: two entries in key order; the next save numbers them afresh.
  EXPECT_EQ(qp::Probe(*w).MruHolder(), QStringList({"/first.zip", "/second.zip"}));
  w->SaveMruList();
  EXPECT_EQ(Setting(f, "Mru", "1"), "/second.zip");
  EXPECT_EQ(Setting(f, "Mru", "5"), "<missing>");

  // Ten archives: the oldest drops, nine stay, newest first.
  std::vector<std::string> zips;
  qptest::MakeZip(f.Sub("r0.zip"), {"a.txt=1"});
  for (int i = 0; i < 10; ++i) {
    zips.push_back(f.Sub("r" + std::to_string(i) + ".zip"));
    if (i > 0) std::filesystem::copy_file(zips[0], zips.back());
  }
  w->ClearHistory12Click();
  for (const std::string& z : zips) w->mruListClick(QString::fromStdString(z));
  ASSERT_EQ(qp::Probe(*w).MruHolder().size(), 9);
  EXPECT_EQ(qp::Probe(*w).MruHolder().first(), QString::fromStdString(zips[9]));
  EXPECT_EQ(qp::Probe(*w).MruHolder().last(), QString::fromStdString(zips[1]));
  EXPECT_EQ(Setting(f, "Mru", "8"), zips[1]);
  EXPECT_EQ(Setting(f, "Mru", "9"), "<missing>");

  // Opening one again moves it to the top without a duplicate, whatever the case of the path.
  w->AddToMru(QString::fromStdString(zips[3]).toUpper());
  EXPECT_EQ(qp::Probe(*w).MruHolder().size(), 9);
  EXPECT_EQ(qp::Probe(*w).MruHolder().first(), QString::fromStdString(zips[3]));

  // A missing file: the error names it and it leaves the list and both menus.
  ::unlink(zips[5].c_str());
  TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  w->mruListClick(QString::fromStdString(zips[5]));
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, QString(ui::St0066).replace(QStringLiteral("%s"), QStringLiteral("r5.zip")));
  EXPECT_FALSE(qp::Probe(*w).MruHolder().contains(QString::fromStdString(zips[5])));
  w->FillMruMenu(qp::Probe(*w).mruList());
  w->FillMruMenu(qp::Probe(*w).Mrulist2());
  for (QMenu* m : {qp::Probe(*w).mruList(), qp::Probe(*w).Mrulist2()}) {
    EXPECT_EQ(m->actions().size(), 8);
    for (QAction* a : m->actions()) EXPECT_NE(a->text(), QString::fromStdString(zips[5]));
  }
  // With recent archives the Open buttons drop the list down; cleared, they are plain buttons.
  w->EnableMenus();
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnOpen"))->popupMode(), QToolButton::MenuButtonPopup);
  EXPECT_NE(qp::Probe(*w).tbbOpen()->menu(), nullptr);
  w->ClearHistory12Click();
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnOpen"))->menu(), nullptr);
  EXPECT_EQ(qp::Probe(*w).tbbOpen()->menu(), nullptr);
  EXPECT_FALSE(SettingsIni->SectionExists("Mru"));
}

// ---- language and captions -----------------------------------------------------------------

TEST(Language, SwitchChangesRibbonMenusAndColumns) {
  TProgramFolder f;
  qp::test::WriteFile(f.Sub("Test.lng"),
                      "[frmMain]\nfrmMain.mnuFile.Caption=&Datei\nfrmMain.actOpen.Caption=&Oeffnen...\n"
                      "[Misc]\nrib021=Betrachter\nrib054=Ansicht\nrib018=Start\nrib002=Neu\nrbh002=Neues Archiv\n"
                      "Col01=Name (t)\nCol04=Groesse\nSt0011=Bereit\n");
  auto w = StartWindow();
  EXPECT_EQ(qp::Probe(*w).LanguageNames(), QStringList({"Test"}));
  w->LanguageItemClick(QStringLiteral("Test"));
  EXPECT_EQ(Setting(f, "Language", "Language"), "Test");
  auto bar = [&w](const char* name) { return w->findChild<TRibbonBar*>(QString::fromLatin1(name)); };
  EXPECT_EQ(bar("tbViewer")->Caption(), QStringLiteral("Betrachter"));
  EXPECT_EQ(bar("tbView")->Caption(), QStringLiteral("Ansicht"));
  EXPECT_EQ(w->RibbonTab(QStringLiteral("rtabHome"))->Caption(), QStringLiteral("Start"));
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnNew"))->text(), QStringLiteral("Neu"));
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnNew"))->toolTip(), QStringLiteral("Neues Archiv"));
  // A text the language file lacks is empty.
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnOpen"))->text(), QString());
  EXPECT_EQ(w->findChild<QMenu*>(QStringLiteral("mnuFile"))->title(), QStringLiteral("&Datei"));
  EXPECT_EQ(w->Act(QStringLiteral("actOpen"))->text(), QStringLiteral("&Oeffnen..."));
  EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name (t)"));
  EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Groesse"));
  Screenshot(w.get(), "language_switched");
  // A language without a file leaves the texts as they are.
  w->LanguageItemClick(QStringLiteral("Missing"));
  EXPECT_EQ(bar("tbViewer")->Caption(), QStringLiteral("Betrachter"));
}

// ---- chrome --------------------------------------------------------------------------------

TEST(Chrome, InterfaceSwitchKeepsThePathBar) {
  TProgramFolder f;
  f.WriteSettings("[Misc]\nPrevBar=0\n");
  auto w = StartWindow();
  ASSERT_TRUE(w->RibbonVisible());
  EXPECT_TRUE(qp::Probe(*w).tbPreview()->isHidden());
  w->rbtnSwitchClick();
  EXPECT_FALSE(w->RibbonVisible());
  EXPECT_TRUE(qp::Probe(*w).tbMenu()->isVisible());
  EXPECT_TRUE(qp::Probe(*w).tbAction()->isVisible());
  EXPECT_TRUE(qp::Probe(*w).tbPath()->isVisible());
  EXPECT_FALSE(qp::Probe(*w).tbPreview()->isHidden());
  EXPECT_TRUE(w->Act(QStringLiteral("mnuToolbar"))->isChecked());
  EXPECT_EQ(w->CurrentSkin(), QStringLiteral("Default"));
  Screenshot(w.get(), "classic_interface");
  // Another activation keeps the user's choice.
  w->FormActivate();
  EXPECT_FALSE(w->RibbonVisible());
  // Hidden stays hidden.
  w->btnViewStyleClick();
  ASSERT_FALSE(qp::Probe(*w).tbPath()->isVisible());
  w->rbtnSwitchClick();
  EXPECT_TRUE(w->RibbonVisible());
  EXPECT_FALSE(qp::Probe(*w).tbPath()->isVisible());
  EXPECT_EQ(w->CurrentSkin(), QStringLiteral("Ribbon2013"));
}

TEST(Chrome, ToolbarPopupSettingsAndStatusBar) {
  TProgramFolder f;
  f.WriteSettings("[Toolbar]\nText=0\nFix=1\n");
  auto w = StartWindow();
  EXPECT_EQ(qp::Probe(*w).tbAction()->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_FALSE(qp::Probe(*w).tbAction()->isMovable());
  w->Act(QStringLiteral("popText"))->trigger();
  w->Act(QStringLiteral("popFix"))->trigger();
  w->Act(QStringLiteral("popHint"))->trigger();
  EXPECT_EQ(Setting(f, "Toolbar", "Text"), "1");
  EXPECT_EQ(Setting(f, "Toolbar", "Fix"), "0");
  EXPECT_EQ(Setting(f, "Toolbar", "Hint"), "0");
  EXPECT_TRUE(qp::Probe(*w).tbAction()->isMovable());
  // Status bar and its toggle.
  w->Act(QStringLiteral("mnuStatusbar"))->trigger();
  EXPECT_FALSE(qp::Probe(*w).stbBar()->isVisible());
  w->Act(QStringLiteral("mnuStatusbar"))->trigger();
  EXPECT_TRUE(qp::Probe(*w).stbBar()->isVisible());
  // The status light follows the busy state.
  w->ApplicationBusy();
  EXPECT_TRUE(OperationRunning);
  EXPECT_FALSE(qp::Probe(*w).elvFiles()->isEnabled());
  EXPECT_TRUE(qp::Probe(*w).pnlTree()->isVisible() || !qp::Probe(*w).pnlFolders()->isVisible());
  for (QMenu* m : qp::Probe(*w).TopMenus()) EXPECT_FALSE(m->menuAction()->isEnabled());
  Screenshot(w.get(), "busy_state");
  w->ApplicationWaiting();
  EXPECT_FALSE(OperationRunning);
  EXPECT_TRUE(qp::Probe(*w).elvFiles()->isEnabled());
  for (QMenu* m : qp::Probe(*w).TopMenus()) EXPECT_TRUE(m->menuAction()->isEnabled());
}

TEST(Chrome, CancelAsksOnlyWhileBusy) {
  TProgramFolder f;
  auto w = StartWindow();
  TScriptedReplies replies;
  w->actCancelExecute();
  EXPECT_TRUE(replies.Requests().empty());  // nothing runs: nothing asked
  w->ApplicationBusy();
  replies.Answer(QMessageBox::Yes);
  w->actCancelExecute();
  EXPECT_FALSE(qp::Probe(*w).CancelRequested());
  EXPECT_TRUE(OperationRunning);  // Yes: the operation goes on
  replies.Answer(QMessageBox::No);
  w->actCancelExecute();
  EXPECT_TRUE(qp::Probe(*w).CancelRequested());
  EXPECT_FALSE(OperationRunning);  // No: idle at once
  ASSERT_EQ(replies.Requests().size(), 2u);
  EXPECT_EQ(replies.Requests()[0].text, ui::St0112);
  // While a listing runs, Cancel does nothing.
  qp::Probe(*w).ListingInProgress() = true;
  w->actCancelExecute();
  EXPECT_EQ(replies.Requests().size(), 2u);
  qp::Probe(*w).ListingInProgress() = false;
}

// ---- a second start's parameters in the running window -------------------------------------

TEST(HandOver, ParametersInTheRunningWindow) {
  TProgramFolder f;
  const std::string zip = f.Sub("first.zip"), other = f.Sub("second.zip"), text = f.Sub("notes.QPB");
  qptest::MakeZip(zip, {"a=1"});
  qptest::MakeZip(other, {"b=2"});
  qp::test::WriteFile(text, "not an archive");
  auto w = StartWindow({QString::fromStdString(zip)});
  ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
  {
    // A script is refused; the archive stays.
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    w->OneInstSwitch({QStringLiteral("/x/run.qpb")});
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, ui::St0132);
    EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
  }
  {
    // While an operation runs the notice appears and nothing is opened.
    w->ApplicationBusy();
    w->OneInstSwitch({QString::fromStdString(other)});
    auto* busy = w->findChild<QWidget*>(QStringLiteral("frmBusy"));
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    Screenshot(busy, "busy_notice");
    busy->close();
    w->ApplicationWaiting();
    EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
  }
  // Another archive is opened in place of the first.
  w->OneInstSwitch({QString::fromStdString(other), QStringLiteral("ignored")});
  EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(other));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack - [ second.zip ]"));
  {
    // ".QPB" in capitals is probed as an archive: not one, so the open archive closes.
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    w->OneInstSwitch({QString::fromStdString(text)});
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, ui::St0006);
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
  }
  {
    // "-md5" with a file: the checksum tool, and the window keeps running.
    TScriptedReplies replies;
    QString seen;
    replies.Answer(QDialog::Rejected, [&seen](QWidget* d) { seen = HashInput(d); });
    w->OneInstSwitch({QStringLiteral("-md5"), QStringLiteral("/etc/hostname")});
    EXPECT_EQ(seen, QStringLiteral("/etc/hostname"));
    EXPECT_FALSE(w->Terminated());
  }
  // Reuse Window: menu, ribbon button, settings and the component follow each other.
  w->Act(QStringLiteral("mnuReuse"))->trigger();
  EXPECT_TRUE(qp::Probe(*w).OneInst()->Enabled);
  EXPECT_TRUE(w->RibbonButton(QStringLiteral("rbtnReuse"))->isChecked());
  EXPECT_EQ(f.ReadSetting("Misc", "Reuse"), "1");
  w->RibbonButton(QStringLiteral("rbtnReuse"))->click();
  EXPECT_FALSE(qp::Probe(*w).OneInst()->Enabled);
  EXPECT_FALSE(w->Act(QStringLiteral("mnuReuse"))->isChecked());
  EXPECT_EQ(f.ReadSetting("Misc", "Reuse"), "0");
}

// ---- tool commands -------------------------------------------------------------------------

// A mail program still running (its composer open) when the window goes is ended with it,
// without a box: that is no failed send.
TEST(ToolCommands, MailProgramStillRunningEndsQuietlyWithTheWindow) {
  TProgramFolder f;
  const std::string zip = f.Sub("mail.zip");
  qptest::MakeZip(zip, {"a=10"});
  std::filesystem::create_directories(f.Sub("fake"));
  qp::test::WriteFile(f.Sub("fake/xdg-email"), "#!/bin/sh\nexec sleep 600\n");
  ::chmod(f.Sub("fake/xdg-email").c_str(), 0755);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(f.Sub("fake")) + ':' + path);
  auto w = StartWindow({QString::fromStdString(zip)});
  TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  w->Act(QStringLiteral("actMail"))->trigger();
  auto* mailer = w->findChild<QProcess*>(QStringLiteral("MailProgram"));
  ASSERT_NE(mailer, nullptr);
  EXPECT_EQ(mailer->state(), QProcess::Running);
  w.reset();
  QCoreApplication::processEvents();
  qputenv("PATH", path);
  EXPECT_TRUE(replies.Requests().empty());
}

// Each tool command opens its dialog; the checksum tool, the FTP uploader and the mail
// command take the open archive; the backup Run command opens the chosen script's overview.
TEST(ToolCommands, OpenTheirDialogsWithTheOpenArchive) {
  TProgramFolder f;
  const std::string zip = f.Sub("tools.zip"), script = f.Sub("job.qpb");
  qptest::MakeZip(zip, {"a=10"});
  qp::test::WriteFile(script, "[Main]\nArchive=" + f.Sub("job.zip") + "\n[Files]\n0=" + zip + "\n");
  auto w = StartWindow({QString::fromStdString(zip)});
  ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
  struct {
    const char* command;
    const char* form;
    QString (*field)(QWidget*);  // holds the open archive when shown (null: none)
  } cases[] = {{"actMd5", "frmHash", HashInput},
               {"mnuHashTool", "frmHash", HashInput},
               {"actFtp", "frmFtp", FtpSource},
               {"mnuEncrypt", "frmEncrypt", nullptr},
               {"mnuDecrypt", "frmDecrypt", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    QString seen;
    replies.Answer(QDialog::Rejected, [&](QWidget* d) {
      if (c.field) seen = c.field(d);
      Screenshot(d, std::string("tool_") + c.command);
    });
    w->Act(QString::fromLatin1(c.command))->trigger();
    EXPECT_EQ(CountForms(replies, QString::fromLatin1(c.form)), 1);
    if (c.field) {
      EXPECT_EQ(seen, QString::fromStdString(zip));
    }
  }
  {
    // Mail: the desktop's mail program gets the archive, each value one argument. It fails
    // when no mail client is set up, which is known only when it ends: then the error box
    // stands on the window, once.
    const std::string log = f.Sub("mail.log"), exitFile = f.Sub("fake/exit");
    std::filesystem::create_directories(f.Sub("fake"));
    qp::test::WriteFile(f.Sub("fake/xdg-email"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log +
                                                     "'; done\nexit $(cat '" + exitFile + "')\n");
    ::chmod(f.Sub("fake/xdg-email").c_str(), 0755);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(f.Sub("fake")) + ':' + path);
    struct {
      const char* exit;
      size_t boxes;
    } runs[] = {{"0", 0}, {"3", 1}, {"4", 1}};
    for (const auto& run : runs) {
      SCOPED_TRACE(run.exit);
      qp::test::WriteFile(exitFile, std::string(run.exit) + "\n");
      std::remove(log.c_str());
      TScriptedReplies replies;
      replies.fallback = QMessageBox::Ok;
      replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "tool_actMail_failed"); });
      w->Act(QStringLiteral("actMail"))->trigger();
      auto* mailer = w->findChild<QProcess*>(QStringLiteral("MailProgram"));
      ASSERT_NE(mailer, nullptr);
      EXPECT_TRUE(replies.Requests().empty()) << "the window does not wait for the composer";
      mailer->waitForFinished(-1);
      EXPECT_EQ(qp::test::ReadFile(log), "--utf8\n--subject\ntools.zip\n--attach\n" + zip + "\n");
      ASSERT_EQ(replies.Requests().size(), run.boxes);
      if (run.boxes) {
        EXPECT_EQ(replies.Requests()[0].text, ui::St0349);
        EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(replies.Requests()[0].parent, w.get());
      }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(w->findChild<QProcess*>(QStringLiteral("MailProgram")), nullptr);
    }
    qputenv("PATH", path);
    // No mail program at all.
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    w->Seams().SendMail = [](const platform::TMailMessage&, std::function<void()>) { return false; };
    w->Act(QStringLiteral("actMail"))->trigger();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, ui::St0349);
  }
  {
    // The cloud companion from the program folder: plain, or with the archive and our place.
    std::vector<std::pair<QString, QStringList>> started;
    w->Seams().ShellExecuteProgram = [&](const QString& p, const QStringList& a) {
      started.emplace_back(p, a);
      return true;
    };
    w->Act(QStringLiteral("actCirrovane"))->trigger();
    w->Act(QStringLiteral("actCloudUpload"))->trigger();
    const QString cloud = QString::fromStdString(ProgramFolder()) + QStringLiteral("qpcloud");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], std::make_pair(cloud, QStringList()));
    EXPECT_EQ(started[1], std::make_pair(cloud, QStringList{QString::fromStdString(zip), QString::number(w->x()),
                                                            QString::number(w->y())}));
    EXPECT_TRUE(QFileInfo(cloud).isAbsolute());
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    w->Seams().ShellExecuteProgram = [](const QString&, const QStringList&) { return false; };  // qpcloud missing
    w->Act(QStringLiteral("actCloudUpload"))->trigger();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, ui::St0349);
  }
  {
    // Backup Run: the script's open dialog, then the wizard on the overview page.
    TScriptedReplies replies;
    int page = -1;
    replies
        .Answer(QDialog::Accepted,
                [&](QWidget* d) { static_cast<QFileDialog*>(d)->selectFile(QString::fromStdString(script)); })
        .Answer(QDialog::Rejected, [&](QWidget* d) {
          page = static_cast<tools::TfrmBackup*>(d)->Wiz->currentIndex();
          Screenshot(d, "tool_mnuBackupRun");
        });
    w->Act(QStringLiteral("mnuBackupRun"))->trigger();
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[0].name, QStringLiteral("BackupOpen"));
    EXPECT_EQ(replies.Requests()[0].title, ui::St0341);
    EXPECT_EQ(replies.Requests()[1].name, QStringLiteral("frmBackup"));
    EXPECT_EQ(page, 2);
  }
  {
    // Backup Create on an existing script asks first; No leaves the wizard closed.
    TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      static_cast<QFileDialog*>(d)->selectFile(QString::fromStdString(script));
    }).Answer(QMessageBox::No);
    w->Act(QStringLiteral("mnuBackupCreate"))->trigger();
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_TRUE(replies.Requests()[1].text.endsWith(ui::St0169));
    EXPECT_EQ(CountForms(replies, QStringLiteral("frmBackup")), 0);
  }
}
