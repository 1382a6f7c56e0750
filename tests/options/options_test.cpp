// The options dialog driven through the main window's Options command: the keys OK writes
// (with their defaults), Cancel, reloading, the list rules of its pages, what the window
// applies at once, the association list and the registrar, FTP profiles, shortcuts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "app/Main.h"
#include "app/Options.h"
#include "app/tools/Ftp.h"
#include "app/tools/FtpProfiles.h"
#include "app/tools/ToolHost.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "filetools/SettingCipher.h"
#include "platform/registry.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using qptest::PumpUntil;
using qptest::Screenshot;
using qptest::StartWindow;
using qptest::TProgramFolder;

namespace {

// Each test makes a program folder with its own settings file, starts a window on it and plays the
// user through queued replies, because triggering the command runs the dialog inside that call.
// Edits happen in a callback while the dialog is shown; afterwards the test reads the settings
// file, the dialog's getters and the window's probes. Replies are used up in the order they were
// queued, so a box opened from within an edit takes the reply after the dialog's own. The program
// folder is declared before the window so that it is destroyed after it. Repeated requests for the
// form are expected to give the same dialog, which lets a test prepare it before showing or
// inspect it after closing.
TfrmConf* Conf(TfrmMain& w) { return qobject_cast<TfrmConf*>(w.StartForm(QStringLiteral("TfrmConf"))); }

// Queues the answer of the options dialog: `edit` works on the shown dialog, then OK is
// pressed (or the dialog is cancelled).
void AnswerOptions(TScriptedReplies& s, std::function<void(TfrmConf&)> edit, bool ok = true) {
  // Captures by value, since the callback runs only after this function has returned and its
  // parameters are gone. A failed ASSERT leaves just the callback, so with a wrong dialog neither
  // the edit nor the OK click is carried out.
  s.Answer(ok ? QDialog::Accepted : QDialog::Rejected, [edit, ok](QWidget* d) {
    auto* f = qobject_cast<TfrmConf*>(d);
    ASSERT_NE(f, nullptr);
    // Callers pass {} for "no edits"; calling an empty std::function would throw
    // std::bad_function_call.
    if (edit) edit(*f);
    if (ok) f->btnOk->click();
  });
}

// Goes through the menu action and not the form, so the window's own work after the dialog closes
// is tested too.
void RunOptions(TfrmMain& w) { w.Act(QStringLiteral("mnuConfiguration"))->trigger(); }

// Opens the dialog once, runs `edit` on it and presses OK (or Cancel); no other modal may come.
void Options(TfrmMain& w, std::function<void(TfrmConf&)> edit, bool ok = true) {
  // Lives for this one showing. A message box raised during the edit or by OK finds no reply
  // queued and is counted as unexpected, which fails the test.
  TScriptedReplies s;
  AnswerOptions(s, std::move(edit), ok);
  RunOptions(w);
  EXPECT_EQ(s.Unexpected(), 0);
}

// An absent key reads as "<missing>" and a key stored without text as "", so the tables below can
// tell the two apart: CheckOutPath is written empty, StartPath is not written at all.
std::string Setting(const TProgramFolder& f, const char* section, const char* key) {
  return f.ReadSetting(section, key);
}

QStringList Rows(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// One expectation about the settings file. The value is the stored text, so numbers and switches
// are compared as strings such as "10" or "1".
struct TKeyCase {
  const char* section;
  const char* key;
  const char* value;
};

// ---- the keys and their defaults ----------------------------------------------------------

TEST(OptionsKeys, FirstOkWritesEveryKeyWithItsDefault) {
  TProgramFolder f;  // holds only [Asso] Asso=0 and [Tip]
  auto w = StartWindow();
  // No edits: OK writes what the dialog shows when the file holds no values for its pages.
  Options(*w, {});
  static const TKeyCase cases[] = {
      {"Viewer", "Text", "ini,bat,cmd,url,txt,nfo,reg,log"},
      {"Viewer", "Images",
       "bmp,ico,wmf,emf,jpg,jpeg,jpe,jfif,rle,dib,gif,win,vst,vda,tga,icb,tif,tiff,fax,eps,pcx,pcc,rpf,rla,sgi,rgba,"
       "rgb,bw,psd,pdd,ppm,pgm,pbm,cel,pic,pcd,cut,pal,psp,png"},
      {"Viewer", "Media",
       "avi,mpg,mpeg,mpe,mpv,mp3,mp2,mp1,m1v,m2v,mpv2,mp2v,mpa,m1a,m2a,asf,lsf,lsx,ivf,wav,mid,midi,rmi,kar,aif,aifc,"
       "aiff,au,snd,mov,qt,3gp,3gp2,3g2,3gpp,ra,rm,ram,rmvb,rpm,rt,rp,smi,smil,roq,asx,m3u,pls,wvx,wax,wmx,wmv,wma,"
       "wmp,wm,cda,ac3,dts,vob,ifo,d2v,fli,flc"},
      {"Viewer", "Internet",
       "htm,html,htx,shtml,xhtml,shtm,stm,xml,xsl,php,php2,php3,asp,pl,vrml,plg,mht,htt,doc,docx,dot,xls,xlt,pot,pps,"
       "ppz,ppt,wbk,wps,csv,odt,ods,odp,odg,odf,odb,odm,ott,oth,ots,otg,otp,sxw,sxc,sxg,sxi,sxd,sxm,stw,stc,std,sti,"
       "pdf,swf,xps"},
      {"Viewer", "Cpp", "h,hpp,hxx,c,cpp,cxx,cc"},
      {"Viewer", "Cs", "cs"},
      {"Viewer", "Java", "java"},
      {"Viewer", "Basic", "bas,vb"},
      {"Viewer", "Html", "htm,html,shtm,shtml,xhtml"},
      {"Viewer", "Ruby", "rb"},
      {"Viewer", "Python", "py"},
      {"Viewer", "Php", "php,php3,php4,phtml"},
      {"Viewer", "Pascal", "<missing>"},  // never stored
      {"Viewer", "UseSyntaxHtml", "0"},
      {"Viewer", "FileVal", "10"},
      {"Viewer", "SolidVal", "5"},
      {"Viewer", "ViewMode", "1"},
      {"Shell", "Icons", "1"},
      {"Shell", "AddToZip", "1"},
      {"Shell", "AddTo7z", "1"},
      {"Shell", "AddTo", "1"},
      {"Shell", "ExtractTo", "1"},
      {"Shell", "ExtractToHere", "1"},
      {"Shell", "ExtractToSep", "1"},
      {"Shell", "ExtractToFolder", "1"},
      {"Shell", "SFX", "1"},
      {"Shell", "ZipMail", "1"},
      {"Shell", "ZipMailEx", "1"},
      {"Shell", "Mail", "1"},
      {"Shell", "Open", "1"},
      {"Shell", "SubMenu", "1"},
      {"Shell", "Fast", "1"},
      {"Shell", "Md5", "1"},
      {"Misc", "ShowComment", "0"},
      {"Misc", "OnTop", "0"},
      {"Misc", "PromptView", "1"},
      {"Misc", "StoreComp", "1"},
      {"Misc", "ShowProgress", "1"},
      {"Misc", "Ascii", "0"},
      {"Misc", "Update", "1"},
      {"Misc", "BigFile", "1"},
      {"Misc", "Caution", "1"},
      {"Misc", "Empty", "1"},
      {"Misc", "PrevBar", "0"},
      {"Misc", "AutoOpen", "0"},
      {"Password", "LowerCase", "0"},
      {"Password", "UpperCase", "0"},
      {"Password", "Number", "0"},
      {"Password", "Punkt", "0"},
      {"Password", "Length", "0"},
      {"Md5", "Date", "1"},
      {"Md5", "UseDefault", "1"},
      {"Md5", "DefaultName", "checksum"},
      {"Md5", "Ast", "1"},
      {"Md5", "Space", "0"},
      {"Md5", "Bar", "0"},
      {"Path", "StartTo", "1"},
      {"Path", "StartPath", "<missing>"},
      {"Path", "ExtractTo", "1"},
      {"Path", "ExtractPath", "<missing>"},
      {"Path", "AddTo", "1"},
      {"Path", "AddPath", "<missing>"},
      {"Path", "CheckOutPath", ""},
      {"Path", "Viewerpath", ""},
      {"Toolbar", "Shrink", "Chevron"},
      {"Asso", "Asso", "0"},
      {"Unsafe", "0", ".ade"},
      {"Unsafe", "13", ".exe"},
      {"Unsafe", "70", ".wsh"},
      {"Unsafe", "71", "<missing>"},
      {"Listview", "Grid", "0"},
      {"Listview", "Row", "1"},
      {"Listview", "Hot", "0"},
      {"Language", "Language", "English"},
      {"ListviewColor", "Base", "15465471"},
      {"ListviewColor", "Ratio1", "11001085"},
      {"ListviewColor", "Ratio2", "4114431"},
      {"ListviewColor", "Ratio3", "1943548"},
      {"ListviewColor", "Program", "8822262"},
      {"ListviewColor", "Source", "12639424"},
      {"ListviewColor", "Text", "12632256"},
      {"ListviewColor", "Web", "16312782"},
      {"ListviewColor", "Media", "16702684"},
      {"ListviewColor", "Image", "8573141"},
      {"Listview", "Color", "1"},
  };
  // The section and key are streamed into the message because the table shares one assertion;
  // without them a failure would not tell which row it came from.
  for (const TKeyCase& c : cases) EXPECT_EQ(Setting(f, c.section, c.key), c.value) << c.section << " " << c.key;
  // The process's own temporary folder is not stored: it ends with the process.
  EXPECT_EQ(Setting(f, "Path", "TempPath"), "");
  // Kept so that the last step can prove that the process's own folder comes back once the setting
  // is cleared.
  const QString own = TempFolder;
  // A folder the user names is stored and used at once.
  qp::test::TempDir temp("qp-options-temp");
  // The box stays empty while the process's own folder is in use, so a plain OK cannot store that
  // folder by accident.
  Options(*w, [&temp](TfrmConf& c) {
    EXPECT_TRUE(c.edtTemp->text().isEmpty());
    c.edtTemp->setText(QString::fromStdString(temp.Path()));
  });
  EXPECT_EQ(Setting(f, "Path", "TempPath"), temp.Path());
  // The file keeps the path as typed, while the live variable carries a trailing separator, hence
  // the different expected values for the same folder.
  EXPECT_EQ(TempFolder, AddBackslashW(QString::fromStdString(temp.Path())));
  // Emptying the box means "use the process's own folder again". The comparison strips the
  // trailing separator on both sides, so only the folder itself counts.
  Options(*w, [](TfrmConf& c) { c.edtTemp->clear(); });
  EXPECT_EQ(RemoveBackslashW(TempFolder), RemoveBackslashW(own));
}

// All edits are made in a single showing, so the table also proves that a change on one page does
// not undo one made on another.
TEST(OptionsKeys, EditsOfEveryPageAreWrittenAndShownAgainAfterARestart) {
  TProgramFolder f;
  // An entry may have no edit; it then checks a second key that the edit before it must have
  // changed. Clicking the bar choice, for example, sets Bar to 1 and also has to turn Ast to 0.
  struct TEdit {
    std::function<void(TfrmConf&)> edit;
    TKeyCase key;
  };
  // The edits run from top to bottom. Choosing the default-name or folder mode comes before
  // setting the text that belongs to it, so a click that changes the box cannot wipe the text
  // under test.
  const std::vector<TEdit> edits = {
      {[](TfrmConf& c) { c.edtViewerText->setText("txt,md"); }, {"Viewer", "Text", "txt,md"}},
      {[](TfrmConf& c) { c.edtPython->setText("py,pyw"); }, {"Viewer", "Python", "py,pyw"}},
      {[](TfrmConf& c) { c.ckbHtml->setChecked(true); }, {"Viewer", "UseSyntaxHtml", "1"}},
      {[](TfrmConf& c) { c.seFiles->setValue(42); }, {"Viewer", "FileVal", "42"}},
      {[](TfrmConf& c) { c.seSolid->setValue(7); }, {"Viewer", "SolidVal", "7"}},
      {[](TfrmConf& c) { c.cboViewMode->setCurrentIndex(2); }, {"Viewer", "ViewMode", "2"}},
      {[](TfrmConf& c) { c.ckbMd5->setChecked(false); }, {"Shell", "Md5", "0"}},
      {[](TfrmConf& c) { c.ckbSubMenu->setChecked(false); }, {"Shell", "SubMenu", "0"}},
      {[](TfrmConf& c) { c.cbShowProgress->setChecked(false); }, {"Misc", "ShowProgress", "0"}},
      {[](TfrmConf& c) { c.cbAscii->setChecked(true); }, {"Misc", "Ascii", "1"}},
      {[](TfrmConf& c) { c.rbOff->click(); }, {"Misc", "Caution", "0"}},
      {[](TfrmConf& c) { c.ckbPunkt->setChecked(true); }, {"Password", "Punkt", "1"}},
      {[](TfrmConf& c) { c.sePassword->setValue(8); }, {"Password", "Length", "8"}},
      {[](TfrmConf& c) { c.ckbDate->setChecked(false); }, {"Md5", "Date", "0"}},
      {[](TfrmConf& c) { c.rbFilename->click(); }, {"Md5", "UseDefault", "0"}},
      {[](TfrmConf& c) { c.edtDefault->setText("sums"); }, {"Md5", "DefaultName", "sums"}},
      {[](TfrmConf& c) { c.rbBar->click(); }, {"Md5", "Bar", "1"}},
      {{}, {"Md5", "Ast", "0"}},
      {[](TfrmConf& c) {
         // The mode is clicked first and the folder typed after it, because a click in a folder
         // group can clear the group's box.
         c.rbExFolder->click();
         c.edtExFolder->setText("/srv/out");
       },
       {"Path", "ExtractTo", "2"}},
      {{}, {"Path", "ExtractPath", "/srv/out"}},
      {[](TfrmConf& c) { c.rbAddOpen->click(); }, {"Path", "AddTo", "0"}},
      {[](TfrmConf& c) { c.edtCheckout->setText("/srv/co"); }, {"Path", "CheckOutPath", "/srv/co"}},
      {[](TfrmConf& c) { c.edtViewer->setText("/usr/bin/less"); }, {"Path", "Viewerpath", "/usr/bin/less"}},
      {[](TfrmConf& c) { c.cboShrink->setCurrentIndex(1); }, {"Toolbar", "Shrink", "Wrap"}},
      {[](TfrmConf& c) { c.cbCheck->setChecked(true); }, {"Asso", "Asso", "1"}},
      {[](TfrmConf& c) {
         // Typed without a dot, stored with one. The 71 default types take the keys 0 to 70, so
         // the new one lands on 71.
         c.edtAddUnsave->setText("sh");
         c.btnAddUnsafe->click();
       },
       {"Unsafe", "71", ".sh"}},
      {[](TfrmConf& c) { c.cbGrid->setChecked(true); }, {"Listview", "Grid", "1"}},
      {[](TfrmConf& c) { c.cbHot->setChecked(true); }, {"Listview", "Hot", "1"}},
      {[](TfrmConf& c) { c.ColorPanels[0]->click(); }, {"ListviewColor", "Base", "197121"}},  // 0x030201
      {[](TfrmConf& c) { c.ckbColor->setChecked(false); }, {"Listview", "Color", "0"}},
  };
  {
    // The inner block destroys this window before the second one starts, so the later checks can
    // only be met from the settings file.
    auto w = StartWindow();
    // Two replies are queued: the first for the options dialog, the second for the colour dialog,
    // which opens while the first one's edits are still running.
    TScriptedReplies s;
    AnswerOptions(s, [&edits](TfrmConf& c) {
      for (const TEdit& e : edits)
        if (e.edit) e.edit(c);
    });
    // The colour panel's dialog.
    s.Answer(QDialog::Accepted, [](QWidget* d) {
      auto* dialog = qobject_cast<QColorDialog*>(d);
      ASSERT_NE(dialog, nullptr);
      // Colours are stored as one number with red in the lowest byte: 1 + 2 * 256 + 3 * 65536 =
      // 197121, the value expected for Base.
      dialog->setCurrentColor(QColor(1, 2, 3));
    });
    RunOptions(*w);
    EXPECT_EQ(s.Unexpected(), 0);
    // Checked only after the dialog has closed, as the keys are written by OK and not by the
    // single edits.
    for (const TEdit& e : edits) EXPECT_EQ(Setting(f, e.key.section, e.key.key), e.key.value) << e.key.key;
  }
  // A new start shows them: OK without edits writes the same values back.
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    EXPECT_TRUE(c.rbExFolder->isChecked());
    EXPECT_EQ(c.edtExFolder->text(), QStringLiteral("/srv/out"));
    EXPECT_TRUE(c.rbFilename->isChecked());
    EXPECT_FALSE(c.edtDefault->isEnabled());
    EXPECT_TRUE(c.rbOff->isChecked());
    EXPECT_EQ(c.cboShrink->currentText(), QStringLiteral("Wrap"));
    EXPECT_TRUE(c.cbGrid->isChecked());  // mirrored from the window, which read it at start
    // The 71 default types plus the ".sh" added before the restart.
    EXPECT_EQ(c.UnsaveList->count(), 72);
  });
  // The second OK had no edits, so an unchanged table shows that loading and saving are exact
  // opposites for these keys. A key that is written but not read back would return to its default
  // here.
  for (const TEdit& e : edits) EXPECT_EQ(Setting(f, e.key.section, e.key.key), e.key.value) << e.key.key;
}

// Compares three views after Cancel: the bytes of the file, the values the dialog hands to other
// code, and the controls at the next showing.
TEST(OptionsKeys, CancelWritesNothingAndTheNextShowingReloads) {
  TProgramFolder f;
  auto w = StartWindow();
  Options(*w, {});  // every key present
  // Taken after one plain OK so that the snapshot holds the full set of keys; an unwanted write of
  // any of them then shows up as a difference.
  const std::string before = qp::test::ReadFile(f.SettingsFile());
  Options(
      *w,
      [](TfrmConf& c) {
        c.edtViewerText->setText("changed");
        c.ckbLowercase->setChecked(true);
        c.rbExFolder->click();
        c.UnsaveList->clear();
        c.cbGrid->setChecked(true);
      },
      false);
  EXPECT_EQ(qp::test::ReadFile(f.SettingsFile()), before);
  // The live readers never see the edit that was thrown away; the next showing has the file's
  // values.
  EXPECT_FALSE(Conf(*w)->passwordRules()->LowerCase);
  // Mode 1 is the "last folder" choice that the file holds. The edit had clicked the fixed-folder
  // choice, mode 2, so a leftover edit would show here.
  EXPECT_EQ(Conf(*w)->extractFolder()->Mode, 1);
  EXPECT_EQ(Conf(*w)->viewerOptions()->Text, QStringLiteral("ini,bat,cmd,url,txt,nfo,reg,log"));
  // The edit had emptied the list, so 71 proves that the getter was brought back to the file's
  // state without a new showing.
  EXPECT_EQ(Conf(*w)->unsafeTypes()->size(), 71);
  EXPECT_FALSE(qp::Probe(*w).elvFiles()->Report()->property("GridLines").toBool());
  Options(
      *w,
      [](TfrmConf& c) {
        EXPECT_EQ(c.edtViewerText->text(), QStringLiteral("ini,bat,cmd,url,txt,nfo,reg,log"));
        EXPECT_FALSE(c.ckbLowercase->isChecked());
        EXPECT_TRUE(c.rbExLast->isChecked());
        EXPECT_EQ(c.UnsaveList->count(), 71);
      },
      false);
}

// ---- list and group rules -----------------------------------------------------------------

TEST(OptionsPages, UnsafeRowsComeInFileOrderAndAreRenumbered) {
  TProgramFolder f;
  // The keys are out of order and one is not a number, to show that rows follow the order of lines
  // in the file and not the value of the key.
  f.WriteSettings("[Unsafe]\n7=.exe\nx=.bat\n0=.js\n");
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    EXPECT_EQ(Rows(c.UnsaveList), QStringList({".exe", ".bat", ".js"}));
  });
  // Opens its own reader on the file, so the check sees what was really written and not the
  // window's copy of the settings.
  qp::TUnicodeIniFile ini(f.SettingsFile());
  const std::vector<std::string> keys = ini.ReadSection("Unsafe");
  // Compared as a set because only the names matter here: the old keys 7 and x must be gone,
  // replaced by consecutive numbers from 0.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(Setting(f, "Unsafe", "0"), ".exe");
  EXPECT_EQ(Setting(f, "Unsafe", "2"), ".js");
}

TEST(OptionsPages, UnsafeAddRemoveAndDefault) {
  TProgramFolder f;
  // A short list of ten with ".exe" last, so duplicates and removals can be counted by hand.
  f.WriteSettings("[Unsafe]\n0=.a\n1=.b\n2=.c\n3=.d\n4=.e\n5=.f\n6=.g\n7=.h\n8=.i\n9=.exe\n");
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    // A missing dot is put in front before the duplicate check, so "exe" and ".exe" both match the
    // existing row. The check respects case, so "EXE" is added as ".EXE", and empty input becomes
    // a lone ".".
    struct {
      const char* typed;
      const char* added;  // nullptr: nothing added
    } cases[] = {{"exe", nullptr}, {".exe", nullptr}, {"EXE", ".EXE"}, {"", "."}, {"js", ".js"}};
    for (const auto& t : cases) {
      // The old count is also the index of a new row, since additions go to the end of the list.
      const int n = c.UnsaveList->count();
      c.edtAddUnsave->setText(QString::fromLatin1(t.typed));
      c.btnAddUnsafe->click();
      if (t.added) {
        ASSERT_EQ(c.UnsaveList->count(), n + 1) << t.typed;
        EXPECT_EQ(c.UnsaveList->item(n)->text(), QString::fromLatin1(t.added));
      } else {
        EXPECT_EQ(c.UnsaveList->count(), n) << t.typed;
      }
    }
    // Remove takes exactly one selected row; two selected remove nothing.
    c.UnsaveList->item(0)->setSelected(true);
    c.UnsaveList->item(1)->setSelected(true);
    c.btnRemove->click();
    // Ten rows at the start plus the three accepted above (".EXE", "." and ".js"); the attempt
    // with two selected rows changed nothing.
    EXPECT_EQ(c.UnsaveList->count(), 13);
    c.btnDefault->click();
    EXPECT_EQ(Rows(c.UnsaveList), DefaultUnsafeTypes());
  }, false);
  // Three of ten removed: seven keys, seven rows after a restart.
  Options(*w, [](TfrmConf& c) {
    // Row 0 is taken three times because the rows below move up after each removal: first .a, then
    // .b, then .c. The selection is cleared first since the button acts only on a single selected
    // row.
    for (int i = 0; i < 3; ++i) {
      c.UnsaveList->clearSelection();
      c.UnsaveList->item(0)->setSelected(true);
      c.btnRemove->click();
    }
  });
  qp::TUnicodeIniFile ini(f.SettingsFile());
  // Seven and not ten: OK has to erase the old section before writing. Merely overwriting 0 to 6
  // would leave 7, 8 and 9 behind, and removed types would return at the next start.
  EXPECT_EQ(ini.ReadSection("Unsafe").size(), 7u);
  // Destroys the old window first; with the assignment alone the new one would be started while
  // the old one was still alive.
  w.reset();
  w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    EXPECT_EQ(Rows(c.UnsaveList), QStringList({".d", ".e", ".f", ".g", ".h", ".i", ".exe"}));
  }, false);
  // The window's caution list follows the dialog after OK.
  Options(*w, [](TfrmConf& c) { c.btnDefault->click(); });
  EXPECT_EQ(qp::Probe(*w).UnsaveHolder(), DefaultUnsafeTypes());
}

// The same setting is shown twice, as a check box and as a pair of radio buttons, so a change on
// either side has to carry over to the other.
TEST(OptionsPages, CautionSwitchAndRadioPairAgree) {
  TProgramFolder f;
  f.WriteSettings("[Misc]\nCaution=0\n");
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    EXPECT_TRUE(c.rbOff->isChecked());
    EXPECT_FALSE(c.cbCaution->isChecked());
    // Tests the direction from radio to box; the next steps go the other way. The last state is
    // "on", which is why the file must change from 0 to 1.
    c.rbOn->click();
    EXPECT_TRUE(c.cbCaution->isChecked());
    c.cbCaution->setChecked(false);
    EXPECT_TRUE(c.rbOff->isChecked());
    c.cbCaution->setChecked(true);
    EXPECT_TRUE(c.rbOn->isChecked());
  });
  EXPECT_EQ(Setting(f, "Misc", "Caution"), "1");
}

// In each folder group mode 0 asks, 1 uses the last folder and 2 uses the fixed one. The start
// group gets a mode outside that range while the other two get valid fixed folders.
TEST(OptionsPages, FolderGroupsKeepUnknownModesAndClearOnlyTheirOwnBox) {
  TProgramFolder f;
  f.WriteSettings("[Path]\nStartTo=5\nExtractTo=2\nExtractPath=/x\nAddTo=2\nAddPath=/a\nStartPath=/ignored\n");
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    EXPECT_TRUE(c.rbStartLast->isChecked());  // 5 leaves the design choice
    // StartPath is in the file but is not shown, as the start group did not end up in the
    // fixed-folder mode.
    EXPECT_TRUE(c.edtStartfolder->text().isEmpty());
    // Gives the box some text so that the following click has something to clear; the boxes of the
    // other two groups must keep theirs.
    c.edtStartfolder->setText("/s");
    c.rbStartopen->click();
    EXPECT_TRUE(c.edtStartfolder->text().isEmpty());
    EXPECT_EQ(c.edtExFolder->text(), QStringLiteral("/x"));
    EXPECT_EQ(c.edtAddFolder->text(), QStringLiteral("/a"));
    // Read while the dialog is still open: the getters already give the loaded values before OK.
    EXPECT_EQ(c.extractFolder()->Mode, 2);
    EXPECT_EQ(c.addFolder()->Folder, QStringLiteral("/a"));
  });
  EXPECT_EQ(Setting(f, "Path", "StartTo"), "0");
  EXPECT_EQ(Setting(f, "Path", "ExtractTo"), "2");
  EXPECT_EQ(Setting(f, "Path", "ExtractPath"), "/x");
}

// Folders whose names are not UTF-8: those of the settings are saved back unchanged, and one
// given by the folder picker (which shows U+FFFD for each such byte) is saved by its bytes.
TEST(OptionsPages, FoldersWhoseNamesAreNotUtf8KeepTheirBytes) {
  TProgramFolder f;
  qp::test::TempDir dir("qp-options-names");
  // The escapes produce single bytes above 0x7F followed by an ASCII character, which is not valid
  // UTF-8. The character after each escape must not be a hex digit, or the compiler would take it
  // as part of the escape.
  const std::string checkout = dir.Sub("ch\xe9-out"), temp = dir.Sub("t\xe9mp"), picked = dir.Sub("p\xef-picked");
  for (const std::string& d : {checkout, temp, picked}) std::filesystem::create_directories(d);
  f.WriteSettings("[Path]\nCheckOutPath=" + checkout + "\nTempPath=" + temp + "\n");
  auto w = StartWindow();
  TScriptedReplies s;
  AnswerOptions(s, [&](TfrmConf& c) {
    EXPECT_EQ(c.edtCheckout->text(), ShownName(NameText(checkout)));
    // The click opens the folder picker and returns once the second queued reply has closed it, so
    // the box can be checked on the next line.
    c.btnBrowse7->click();
    EXPECT_EQ(c.edtExFolder->text(), ShownName(NameText(picked)));
    Screenshot(&c, "options_folders_not_utf8");
  });
  s.Answer(QDialog::Accepted, [&](QWidget* d) {
    // The label gets the name as displayed, where the byte is already replaced. The exact bytes
    // checked at the end therefore cannot come from the label's visible text alone.
    if (auto* b = qobject_cast<TfrmBrowse*>(d)) b->lblPath->SetCaption(ShownName(NameText(picked)));
  });
  RunOptions(*w);
  EXPECT_EQ(s.Unexpected(), 0);
  EXPECT_EQ(Setting(f, "Path", "CheckOutPath"), checkout);
  EXPECT_EQ(Setting(f, "Path", "TempPath"), temp);
  // No radio button was clicked: picking a folder must itself switch the group from its default to
  // the fixed-folder mode.
  EXPECT_EQ(Setting(f, "Path", "ExtractTo"), "2");
  EXPECT_EQ(Setting(f, "Path", "ExtractPath"), picked);
}

// A section that is absent leaves the controls alone, while one that is present is read. The
// showings are cancelled so that OK cannot create the sections being tested.
TEST(OptionsPages, ChecksumAndPasswordSectionsLoadOnlyWhenPresent) {
  TProgramFolder f;
  f.WriteSettings("[Md5]\nDate=0\nUseDefault=0\nBar=1\n");
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    EXPECT_FALSE(c.ckbDate->isChecked());
    EXPECT_TRUE(c.rbFilename->isChecked());
    EXPECT_TRUE(c.rbBar->isChecked());
    EXPECT_EQ(c.checksumOptions()->Delimiter, 2);
    EXPECT_FALSE(c.checksumOptions()->UseDefaultName);
  }, false);
  // Changes the settings object the running program uses, so the next showing sees it without a
  // restart.
  SettingsIni->EraseSection("Md5");
  SettingsIni->WriteInteger("Password", "Length", 6);
  Options(*w, [](TfrmConf& c) {
    // The box was unchecked by the first showing. If a missing section loaded defaults it would be
    // checked again, as the default for Date is 1.
    EXPECT_FALSE(c.ckbDate->isChecked());  // no [Md5]: the boxes keep their state
    EXPECT_TRUE(c.rbBar->isChecked());
    EXPECT_EQ(c.passwordRules()->MinLength, 6);
    // The encryption dialogs read the rules live, before OK.
    c.ckbUppercase->setChecked(true);
    // The host's policy picks up a tick made just now, with the dialog still open and nothing
    // saved.
    EXPECT_TRUE(tools::HostPasswordPolicy().UpperCase);
    EXPECT_EQ(tools::HostPasswordPolicy().MinLength, 6);
  }, false);
}

// Separates three cases: no [Viewer] section, a section that lacks a key, and a key with empty
// text. They lead to unchanged controls, the design value and an empty list respectively.
TEST(OptionsPages, PreviewModeIsReadWithoutAViewerSection) {
  TProgramFolder f;
  auto w = StartWindow();
  TfrmConf* c = Conf(*w);
  ASSERT_NE(c, nullptr);
  // Sets the mode on a dialog that is not shown; the value can be read at once but is not stored,
  // so the next showing goes back to the default index 1.
  c->setViewerMode(2);
  EXPECT_EQ(c->viewerOptions()->Mode, 2);
  Options(*w, [](TfrmConf& d) { EXPECT_EQ(d.cboViewMode->currentIndex(), 1); }, false);
  // LoadViewerSettings only with a [Viewer] section.
  c->edtCpp->setText("x");
  // With no section to read, the load must leave the marker text "x" in place.
  c->LoadViewerSettings();
  EXPECT_EQ(c->edtCpp->text(), QStringLiteral("x"));
  // A section that only the preview's wrap button made keeps every list usable.
  c->edtViewerText->clear();
  // Creates the section with a key that has nothing to do with the lists. Both list boxes hold
  // wrong contents at this point, one empty and one "x", so equality with the design values proves
  // they were refilled.
  SettingsIni->WriteBool("Viewer", "Wrap", true);
  c->LoadViewerSettings();
  EXPECT_EQ(c->viewerOptions()->Text, DesignViewerOptions().Text);
  EXPECT_EQ(c->viewerOptions()->Cpp, DesignViewerOptions().Cpp);
  SettingsIni->WriteString("Viewer", "Cpp", "cpp");
  SettingsIni->WriteString("Viewer", "Text", "");
  c->LoadViewerSettings();
  EXPECT_EQ(c->viewerOptions()->Cpp, QStringLiteral("cpp"));
  EXPECT_EQ(c->viewerOptions()->Text, QString());  // an empty list stays empty
}

// The three reset buttons act on the controls only; cancelling the dialog keeps their results out
// of the file.
TEST(OptionsPages, RestoreAndColumnAndColourDefaults) {
  TProgramFolder f;
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    c.edtViewerInternet->setText("x");
    c.edtCpp->setText("y");
    c.btnRestore->click();
    // Restore uses lists of its own, which differ from those a first OK writes: docx is absent
    // here, and the text list has reg before nfo.
    EXPECT_FALSE(c.edtViewerInternet->text().contains(QStringLiteral("docx")));
    EXPECT_TRUE(c.edtViewerInternet->text().startsWith(QStringLiteral("htm,html")));
    EXPECT_EQ(c.edtViewerText->text(), QStringLiteral("ini,bat,cmd,url,txt,reg,nfo,log"));
    EXPECT_EQ(c.edtCpp->text(), QStringLiteral("y"));  // only the four type lists
    // Flips each box so that the button has to turn some on and others off; a version that only
    // sets ticks would fail the exact comparison below.
    for (QCheckBox* b : c.ColumnBoxes) b->setChecked(!b->isChecked());
    c.btnDefaultColumns->click();
    QStringList on;
    for (QCheckBox* b : c.ColumnBoxes)
      if (b->isChecked()) on << b->text();
    EXPECT_EQ(on, QStringList({"Type", "Modified", "Size", "Ratio", "Packed", "Path"}));
  }, false);
}

// ---- what the window applies ------------------------------------------------------------------

TEST(OptionsApply, OkAppliesListToolbarAndWindowStatesAtOnce) {
  TProgramFolder f;
  const std::string zip = f.Sub("sample.zip");
  qptest::MakeZip(zip, {"readme.txt=120", "setup.exe=3000", "src/", "src/main.cpp=800", "pic.png=500"});
  auto w = StartWindow({QString::fromStdString(zip)});
  QHeaderView* h = qp::Probe(*w).elvFiles()->Header();
  // Puts the list into a state that differs from the defaults, so the dialog can only show it by
  // copying it from the window when it opens.
  h->setSectionHidden(colPath, true);
  h->resizeSection(colSize, 123);
  ASSERT_FALSE(h->isSectionHidden(colRatio));
  ASSERT_TRUE(w->Act(QStringLiteral("popText"))->isChecked());
  // The start value is recorded and not assumed, because what matters is that an option left
  // untouched stays as it was.
  const bool hint = w->Act(QStringLiteral("popHint"))->isChecked();
  Options(*w, [hint](TfrmConf& c) {
    EXPECT_FALSE(c.ColumnBoxes[colPath]->isChecked());  // mirrored
    EXPECT_EQ(c.cbHint->isChecked(), hint);
    c.ColumnBoxes[colPath]->setChecked(true);
    c.ColumnBoxes[colRatio]->setChecked(false);
    c.cbGrid->setChecked(true);
    c.rbList->setChecked(true);
    c.cbText->setChecked(false);
    c.cbOnTop->setChecked(true);
    c.cbPrevBar->setChecked(true);
    c.ckbColor->setChecked(false);
  });
  EXPECT_FALSE(h->isSectionHidden(colPath));
  // A column that becomes visible gets the width 150, while the size column was visible all along
  // and keeps the user's 123. Applying the dialog must not reset widths that are in use.
  EXPECT_EQ(h->sectionSize(colPath), 150);
  EXPECT_EQ(h->sectionSize(colSize), 123);
  EXPECT_TRUE(h->isSectionHidden(colRatio));
  EXPECT_TRUE(qp::Probe(*w).elvFiles()->Report()->property("GridLines").toBool());
  EXPECT_EQ(qp::Probe(*w).elvFiles()->ViewStyle(), TFileListView::vsList);
  // The action is a toggle, so the window may trigger it only when dialog and window disagree; a
  // second trigger would bring the text back.
  EXPECT_FALSE(w->Act(QStringLiteral("popText"))->isChecked());  // toggled once
  EXPECT_EQ(Setting(f, "Toolbar", "Text"), "0");
  EXPECT_EQ(w->Act(QStringLiteral("popHint"))->isChecked(), hint);  // equal: left alone
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Uses isHidden and not isVisible, since the latter also depends on whether the parent windows
  // are on screen.
  EXPECT_FALSE(qp::Probe(*w).tbPreview()->isHidden());
  EXPECT_FALSE(w->Act(QStringLiteral("mnuColor"))->isChecked());
  EXPECT_FALSE(qp::Probe(*w).elvFiles()->Model()->Colours().Enabled);
  // Back: report with grid lines and colours, normal window.
  Options(*w, [](TfrmConf& c) {
    // The second showing must pick up what the first one applied, then undo it, so the switches
    // are proven in both directions.
    EXPECT_TRUE(c.cbOnTop->isChecked());
    c.cbOnTop->setChecked(false);
    c.rbReport->setChecked(true);
    c.ckbColor->setChecked(true);
    c.ColorPanels[0]->setFocus();
  });
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(w->Act(QStringLiteral("mnuColor"))->isChecked());
  Screenshot(w.get(), "options_applied_grid_lines");
}

TEST(OptionsApply, ColoursAndShowProgressReachTheWindow) {
  TProgramFolder f;
  auto w = StartWindow();
  TScriptedReplies s;
  AnswerOptions(s, [](TfrmConf& c) {
    // The panels follow the order of the [ListviewColor] keys, from Base at 0 to Image at 9. Index
    // 9 is therefore matched with Image in the file and Colors[9] in the list.
    c.ColorPanels[9]->click();
    c.cbShowProgress->setChecked(false);
  });
  s.Answer(QDialog::Accepted, [](QWidget* d) { qobject_cast<QColorDialog*>(d)->setCurrentColor(QColor(10, 20, 30)); });
  RunOptions(*w);
  EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Colours().Colors[9], QColor(10, 20, 30));
  // The shifts bind tighter than the ors, so this is 10 + 20 * 256 + 30 * 65536 = 1971210, with
  // red in the lowest byte.
  EXPECT_EQ(Setting(f, "ListviewColor", "Image"), std::to_string(10 | 20 << 8 | 30 << 16));
  // Read through the interface the rest of the program uses for this dialog, not through the check
  // box.
  EXPECT_EQ(DialogAs<TOptionsDialog>(w->StartForm(QStringLiteral("TfrmConf")))->showProgress(), false);
  // Defaults bring the stored colours back.
  Options(*w, [](TfrmConf& c) { c.btnDefaultColors->click(); });
  EXPECT_EQ(Setting(f, "ListviewColor", "Image"), "8573141");
  // With the same byte order, 8573141 is 213 + 208 * 256 + 130 * 65536, that is red 213, green
  // 208, blue 130.
  EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Colours().Colors[9], ColorFromStored(8573141));
}

// ---- associations, registrar, shortcuts -------------------------------------------------------

class OptionsRegistry : public ::testing::Test {
protected:
  // Points the current user's registry at a file in the fixture's folder before a window exists,
  // so the dialog reads the entries written here and the tests leave the real ones alone.
  void SetUp() override {
    platform::SetRegistryFile(platform::RegistryRoot::CurrentUser, dir_.Sub("user.reg"));
    auto put = [](const std::string& key, const std::string& value) {
      ASSERT_TRUE(platform::RegistryWriteString(platform::RegistryRoot::CurrentUser, "Software\\Classes\\" + key, "",
                                                value));
    };
    // An owner is found in two steps: the extension names a class, and the class's open command
    // names the program. The .zip chain ends at this program and the .rar chain at a foreign one;
    // other extensions have no entry.
    put(".zip", "qp.zip");
    put("qp.zip\\Shell\\Open\\Command", "\"/opt/qp/qparc\" \"%1\"");
    put(".rar", "rarfile");
    // Without quotes and partly in capitals, unlike the command above, so the lookup must cope
    // with both forms. The list is expected to show it as "Unrar-free", from the file name without
    // its folder and arguments.
    put("rarfile\\Shell\\Open\\Command", "/usr/bin/UNRAR-free x %1");
    put("*\\shellex\\ContextMenuHandlers\\Quillpack", "{2F860D81-AF3C-11D4-BDB3-00E0987D2490}");
  }
  // The redirection is global to the process, so it has to be dropped before the fixture's folder
  // is deleted. TearDown also runs when a test body failed.
  void TearDown() override { platform::SetRegistryFile(platform::RegistryRoot::CurrentUser, ""); }
  // A registrar that records its arguments beside itself.
  std::string FakeRegistrar(const TProgramFolder& f) {
    const std::string path = f.Sub("qpreg");
    // Writes one argument per line to a temporary name and then renames it. The rename makes the
    // result appear in one step, so a test that waits for the .args file cannot read a
    // half-written one.
    qp::test::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  qp::test::TempDir dir_{"qp-options"};
};

TEST_F(OptionsRegistry, AssociationListShowsOwnersAndHandsChangesToTheRegistrar) {
  TProgramFolder f;
  const std::string registrar = FakeRegistrar(f);
  auto w = StartWindow();
  Options(*w, [&](TfrmConf& c) {
    ASSERT_EQ(c.FList->topLevelItemCount(), 33);
    // Only a type owned by this program is ticked. A type owned by another program shows its owner
    // but stays unticked, just like one with no owner.
    struct {
      int row;
      const char* ext;
      const char* owner;
      bool checked;
    } rows[] = {{0, ".7Z", "[not associated]", false}, {17, ".RAR", "[Unrar-free]", false},
                {28, ".ZIP", "[Quillpack]", true}, {32, ".B64", "[not associated]", false}};
    for (const auto& r : rows) {
      QTreeWidgetItem* item = c.FList->topLevelItem(r.row);
      EXPECT_EQ(item->text(0), QString::fromLatin1(r.ext));
      EXPECT_EQ(item->text(1), QString::fromLatin1(r.owner));
      EXPECT_EQ(item->checkState(0) == Qt::Checked, r.checked) << r.ext;
    }
    EXPECT_TRUE(c.cbShell->isChecked());  // the handler is registered
    // Portable (no shell helper beside the program): the pages are off, with their notice.
    EXPECT_FALSE(c.gbFormat->isEnabled());
    EXPECT_FALSE(c.gbContext->isEnabled());
    EXPECT_FALSE(c.lblDisabled->isHidden());
    c.cbCheck->setChecked(true);
    // One tick is removed and two are added, row 17 before row 0. That order can be seen again in
    // the arguments.
    c.FList->topLevelItem(28)->setCheckState(0, Qt::Unchecked);
    c.FList->topLevelItem(17)->setCheckState(0, Qt::Checked);
    c.FList->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // Calls the handler directly, because QAbstractButton::click does nothing on a disabled
    // button.
    c.btnAssociateClick();
    // The arguments are the switch, the added types joined by semicolons, and the removed ones.
    // The added types come in the order they were ticked, .rar before .7z, not in list order. The
    // file is read without waiting, so the call must return only once the registrar has finished.
    EXPECT_EQ(qp::test::ReadFile(registrar + ".args"), "/e\n/.rar;.7z\n/.zip\n");
    EXPECT_FALSE(c.cbCheck->isChecked());  // rows are left unchecked after the refill
    c.tbcOptions->setCurrentWidget(c.tbsFormats);
    Screenshot(&c, "options_formats_with_owners");
  });
}

// Runs the handler once without a registrar and once with one, inside the same showing.
TEST_F(OptionsRegistry, InstallRunsTheRegistrarOrSaysItCannot) {
  TProgramFolder f;
  auto w = StartWindow();
  TScriptedReplies s;
  AnswerOptions(s, [&](TfrmConf& c) {
    c.btnInstallClick();  // no registrar yet
    // Made while the dialog is open, so the program has to look for the registrar at each press
    // and not remember that it was missing.
    const std::string registrar = FakeRegistrar(f);
    c.cbShell->setChecked(false);
    c.btnInstallClick();
    // Here the registrar's result is waited for with the event loop running, in contrast to the
    // association list, where it is there on return.
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(registrar + ".args"); }));
    EXPECT_EQ(qp::test::ReadFile(registrar + ".args"), "/u\n");
  }, false);
  s.Answer(QMessageBox::Ok);
  RunOptions(*w);
  // Exactly two requests: the options dialog and one message box. The second press must not have
  // added another, and the ASSERT keeps the index below in range.
  ASSERT_EQ(s.Requests().size(), 2u);
  EXPECT_EQ(s.Requests()[1].text, ui::St0232);
}

TEST(OptionsShortcuts, DesktopAndMenuEntriesFollowTheBoxes) {
  TProgramFolder f;
  qp::test::TempDir home("qp-shortcuts");
  auto w = StartWindow();
  TfrmConf* conf = Conf(*w);
  // These members are set before the dialog is shown, since its boxes are filled from the files in
  // these folders. They also keep the test away from the user's real desktop and menu.
  conf->DesktopFolder = QString::fromStdString(home.Sub("Desktop"));
  conf->StartMenuFolder = QString::fromStdString(home.Sub("applications"));
  // The blank in the path is deliberate: the entry's Exec line must put the program in quotes, or
  // it would be split into two words.
  conf->ProgramFile = QStringLiteral("/opt/Quill pack/qparc");
  const std::string desktop = home.Sub("Desktop/Quillpack.desktop");
  const std::string menu = home.Sub("applications/Quillpack.desktop");
  Options(*w, [](TfrmConf& c) {
    EXPECT_FALSE(c.cbDesktop->isChecked());
    c.cbDesktop->setChecked(true);
    c.cbStartMenu->setChecked(true);
  });
  ASSERT_TRUE(std::filesystem::exists(desktop));
  ASSERT_TRUE(std::filesystem::exists(menu));
  EXPECT_NE(qp::test::ReadFile(desktop).find("Exec=\"/opt/Quill pack/qparc\" %F"), std::string::npos);
  // The tool is optional on a test machine, so the check against the desktop entry format is made
  // only where it is installed.
  if (std::filesystem::exists("/usr/bin/desktop-file-validate")) {
    std::string out;
    EXPECT_EQ(qptest::Run({"/usr/bin/desktop-file-validate", desktop}, &out), 0) << out;
  }
  // Nothing is done to the menu box here. It must load as ticked from the existing file, otherwise
  // this OK would delete the menu entry as well.
  Options(*w, [](TfrmConf& c) {
    EXPECT_TRUE(c.cbDesktop->isChecked());  // from the file system
    c.cbDesktop->setChecked(false);
  });
  EXPECT_FALSE(std::filesystem::exists(desktop));
  EXPECT_TRUE(std::filesystem::exists(menu));
}

TEST(OptionsShortcuts, ToolbarEditorIsReachedByName) {
  TProgramFolder f;
  auto w = StartWindow();
  TScriptedReplies s;
  AnswerOptions(s, [](TfrmConf& c) { c.btnButtons->click(); }, false);
  // For the box that the button opens while the options dialog is still up; whichever kind it is,
  // it is dismissed.
  s.Answer(QDialog::Rejected);
  RunOptions(*w);
  ASSERT_EQ(s.Requests().size(), 2u);
  // The toolbar editor when one is registered, else the error box.
  if (HasForm(QStringLiteral("TToolbarEditForm"))) EXPECT_EQ(s.Requests()[1].kind, TDialogRequest::Modal);
  else EXPECT_EQ(s.Requests()[1].text, ui::St0349);
}

TEST(OptionsStart, AutoOpenShowsTheOpenDialogAtStart) {
  TProgramFolder f;
  f.WriteSettings("[Misc]\nAutoOpen=1\n");
  TScriptedReplies s;
  // Set before the window starts, as the open dialog may come up during the start itself. A
  // fallback also answers it without depending on the number of requests.
  s.fallback = QDialog::Rejected;
  auto w = StartWindow();
  PumpUntil([&] { return !s.Requests().empty(); });
  // An ASSERT, because calling front on an empty list is undefined behaviour.
  ASSERT_FALSE(s.Requests().empty());
  EXPECT_EQ(s.Requests().front().name, QStringLiteral("odOpen"));
  EXPECT_TRUE(Conf(*w)->cbAutoOpen->isChecked());
}

// ---- FTP profiles ----------------------------------------------------------------------------

TEST(OptionsFtp, ProfilesAreListedEditedAndDeleted) {
  TProgramFolder f;
  // Encrypted with the program's own passphrase function, so the profile editor can turn it back
  // into the plain text that is checked below.
  const std::string pw = tools::EncryptSettingString(tools::FtpPassphrase(), "secret");
  // Fields are separated by "*|*". The first line has eight of them, the second only three, which
  // is too few for a full profile.
  f.WriteSettings("[Ftp]\n0=alpha*|*host.one*|*" + pw + "*|*ann*|*2121*|*/up*|*0*|*-1\n1=beta*|*h*|*x\n");
  auto w = StartWindow();
  TScriptedReplies s;
  // The edits open the profile editor three times: for alpha, for beta and for the new profile.
  // The three replies queued below are used in that order.
  AnswerOptions(s, [](TfrmConf& c) {
    EXPECT_EQ(Rows(c.lbName), QStringList({"alpha", "beta"}));
    c.lbName->setCurrentRow(0);
    c.btnEditClick();  // answered: Cancel
    c.lbName->setCurrentRow(1);
    c.btnEditClick();  // seven-field line: the editor keeps the last profile
    c.lbName->setCurrentRow(0);
    // Takes alpha out, so beta moves up to row 0 and, in the file, from key 1 to key 0.
    c.btnDeleteClick();
    EXPECT_EQ(Rows(c.lbName), QStringList({"beta"}));
    c.btnNewClick();
    EXPECT_EQ(Rows(c.lbName), QStringList({"beta", "gamma"}));
    c.tbcOptions->setCurrentWidget(c.tbsFTP);
    Screenshot(&c, "options_ftp_after_edits");
  }, false);
  s.Answer(QDialog::Rejected, [](QWidget* d) {
    auto* e = qobject_cast<tools::TfrmFtpConfig*>(d);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->edtHost->text(), QStringLiteral("host.one"));
    EXPECT_EQ(e->edtPort->text(), QStringLiteral("2121"));
    EXPECT_EQ(e->edtPwd->text(), QStringLiteral("secret"));
    EXPECT_TRUE(e->ckbPassive->isChecked());
  });
  // The short line is not loaded into the editor: its host would be "h", yet the editor still
  // shows alpha's.
  s.Answer(QDialog::Rejected, [](QWidget* d) {
    EXPECT_EQ(qobject_cast<tools::TfrmFtpConfig*>(d)->edtHost->text(), QStringLiteral("host.one"));
  });
  s.Answer(QDialog::Accepted, [](QWidget* d) {
    auto* e = qobject_cast<tools::TfrmFtpConfig*>(d);
    // A new profile does not inherit from the one edited before: name and folder hold their start
    // values.
    EXPECT_EQ(e->edtName->text(), ui::St0233);
    EXPECT_EQ(e->edtFolder->text(), QStringLiteral("/"));
    e->edtName->setText("gamma");
    e->edtHost->setText("g.example");
    e->btnSave->click();
  });
  RunOptions(*w);
  EXPECT_EQ(s.Unexpected(), 0);
  // Changes of this page stay although the dialog was cancelled.
  EXPECT_EQ(Setting(f, "Ftp", "0").substr(0, 7), "beta*|*");
  EXPECT_EQ(Setting(f, "Ftp", "1").substr(0, 17), "gamma*|*g.example");
  EXPECT_EQ(Setting(f, "Ftp", "2"), "<missing>");
}

// ---- pictures --------------------------------------------------------------------------------

TEST(OptionsPictures, EveryPage) {
  TProgramFolder f;
  auto w = StartWindow();
  Options(*w, [](TfrmConf& c) {
    const char* names[12] = {"view", "toolbar", "folders", "formats", "shell", "security",
                             "passwords", "checksum", "ftp", "viewer", "language", "misc"};
    // An ASSERT and not an EXPECT, because both loops below use the count as their limit for the
    // tabs and the name arrays.
    ASSERT_EQ(c.tbcOptions->count(), 12);
    for (int i = 0; i < 12; ++i) {
      c.tbcOptions->setCurrentIndex(i);
      // Lets the page just selected be laid out and painted before its picture is taken.
      QCoreApplication::processEvents();
      Screenshot(&c, std::string("options_") + names[i]);
    }
    // Compared letter by letter and in tab order, so renaming or moving a page means changing this
    // list and the picture names above together.
    const QStringList captions = {"View", "Toolbar", "Folders", "File Formates", "Explorer Shell Extension",
                                  "Security", "Passwords", "Checksum Options", "FTP Profiles", "Viewer Options",
                                  "Language", "Miscellaneous"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c.tbcOptions->tabText(i), captions[i]);
    EXPECT_EQ(c.windowTitle(), QStringLiteral("Configuration"));
  }, false);
}

}  // namespace
