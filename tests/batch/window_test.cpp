// Through a started main window: the batch commands open the batch dialogs, which run and
// close themselves; the drop-add dialog's 7-Zip route writes a new .7z target with the dropped
// file and folder and the chosen method, which 7zz's test accepts; a jar at "None" takes the
// fastest deflate level.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <sstream>

#include "app/Main.h"
#include "app/dialogs/Batch.h"
#include "app/dialogs/BatchAdd.h"
#include "app/dialogs/DropAdd.h"
#include "app/dialogs/Password.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "engine/write/CompBase.h"
#include "tests/dialogs/dialog_test_util.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

class WindowRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRealDialogs();
    folder.WriteSettings("[Ui]\nStyle=0\nTree=0\n");
    MakeFiles(Path("src"), {"docs/readme.txt=" + std::string(3000, 'r'), "docs/sub/deep.txt=deep inside\n",
                            "top.txt=" + std::string(5000, 't')});
  }
  TProgramFolder folder;
  qp::test::TempDir work{"qp-dropadd"};
  std::string Path(const std::string& rel) const { return work.Sub(rel); }

  // Drops the paths, makes `target` with New, lets `choose` set the controls and adds.
  void DropInto(TfrmMain& w, const std::vector<std::string>& drop, const std::string& target,
                const std::function<void(TfrmDropAdd&)>& choose) {
    auto* d = qobject_cast<TfrmDropAdd*>(w.StartForm(QStringLiteral("TfrmDropAdd")));
    ASSERT_NE(d, nullptr);
    for (const std::string& p : drop) d->AddPath(QString::fromStdString(Path("src/" + p)));
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* dlg) {
      auto* add = static_cast<TfrmDropAdd*>(dlg);
      add->btnNew->click();
      EXPECT_EQ(add->edtArcFile->text().toStdString(), target);
      choose(*add);
      add->btnAdd->click();
    });
    s.Answer(QDialog::Accepted,
             [target](QWidget* dlg) { static_cast<QFileDialog*>(dlg)->selectFile(QString::fromStdString(target)); });
    ExecModal(d);
    EXPECT_EQ(s.Unexpected(), 0);
  }
};

}  // namespace

TEST_F(WindowRoutes, SevenZipTargetIsWrittenByTheDriver) {
  if (!fs::exists("/usr/bin/7zz")) GTEST_SKIP() << "7zz missing";
  const struct {
    const char* name;
    bool ppmd, solid;
    int level;
    const char* method;  // as 7zz -slt names it
    // A solid archive open in the window refuses further drops, so it comes last.
  } cases[] = {{"ppmd.7z", true, false, 2, "PPMD"}, {"lzma.7z", false, true, 3, "LZMA"}};
  auto w = StartWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(c.name);
    DropInto(*w, {"top.txt", "docs"}, target, [&](TfrmDropAdd& d) {
      EXPECT_TRUE(d.gb7z->isEnabled());
      EXPECT_FALSE(d.cboAction->isEnabled());
      EXPECT_EQ(d.cboComp->count(), 5);
      d.ckbPPMd->setChecked(c.ppmd);
      d.ckbSolid->setChecked(c.solid);
      d.cboComp->setCurrentIndex(c.level);
      if (c.ppmd) Screenshot(&d, "drop_add_7z_target");
    });
    std::string out;
    ASSERT_EQ(Peer({"/usr/bin/7zz", "t", target}, &out), 0) << out;
    ASSERT_EQ(Peer({"/usr/bin/7zz", "l", "-slt", target}, &out), 0);
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Path = ", 0) == 0 && line.substr(7) != target) names.insert(line.substr(7));
    EXPECT_TRUE(names.count("top.txt")) << out;
    EXPECT_TRUE(names.count("docs/sub/deep.txt")) << out;
    EXPECT_NE(out.find(std::string("Method = ") + c.method), std::string::npos) << out;
    EXPECT_NE(out.find(c.solid ? "Solid = +" : "Solid = -"), std::string::npos) << out;
  }
}

// The Encrypt button's password reaches a 7z target: the archive is written enciphered, not
// in the clear with the password lost.
TEST_F(WindowRoutes, SevenZipTargetTakesTheEncryptPassword) {
  if (!fs::exists("/usr/bin/7zz")) GTEST_SKIP() << "7zz missing";
  auto w = StartWindow();
  auto* d = qobject_cast<TfrmDropAdd*>(w->StartForm(QStringLiteral("TfrmDropAdd")));
  ASSERT_NE(d, nullptr);
  d->AddPath(QString::fromStdString(Path("src/top.txt")));
  const std::string target = Path("enc.7z");
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [](QWidget* dlg) {
    auto* add = static_cast<TfrmDropAdd*>(dlg);
    add->btnNew->click();
    add->btnEncrypt->click();
    add->btnAdd->click();
  });
  s.Answer(QDialog::Accepted,
           [target](QWidget* dlg) { static_cast<QFileDialog*>(dlg)->selectFile(QString::fromStdString(target)); });
  s.Answer(QDialog::Accepted, [](QWidget* dlg) {
    auto* p = static_cast<TfrmPassword*>(dlg);
    p->edtPass->setText(QStringLiteral("Pa55word"));
    p->edtVeri->setText(QStringLiteral("Pa55word"));
    p->btnOk->click();
  });
  ExecModal(d);
  EXPECT_EQ(s.Unexpected(), 0);
  EXPECT_EQ(s.Requests().size(), 3u);
  std::string out;
  EXPECT_EQ(Peer({"/usr/bin/7zz", "t", "-pPa55word", target}, &out), 0) << out;
  EXPECT_NE(Peer({"/usr/bin/7zz", "t", "-pwrong", target}, &out), 0) << out;
}

// The shared zip writer may still hold the action of an earlier command (a delete, a move),
// and [AddOptions] Add an action this dialog does not offer: a drop adds all the same, and
// the dropped files stay where they were.
TEST_F(WindowRoutes, DropAddsWhateverActionTheWriterHeld) {
  auto w = StartWindow();
  qp::SettingsIni->WriteInteger("AddOptions", "Add", 2);
  for (const TSwitch held : {swDelete, swMove}) {
    SCOPED_TRACE(int(held));
    TCompBase* zip = w->Document().WriterOfRow(QStringLiteral("zip"));
    ASSERT_NE(zip, nullptr);
    zip->SetSwitch(held);
    const std::string target = Path(held == swDelete ? "after-delete.zip" : "after-move.zip");
    DropInto(*w, {"top.txt"}, target, [](TfrmDropAdd&) {});
    std::string out;
    EXPECT_EQ(Peer({"/usr/bin/unzip", "-l", target}, &out), 0) << out;
    EXPECT_NE(out.find("top.txt"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(Path("src/top.txt")));
  }
}

// "None" of the jar list is the deflate method at its fastest level, which the engine writes
// as stored entries.
TEST_F(WindowRoutes, JarAtNoneIsTheFastestDeflateLevel) {
  auto w = StartWindow();
  const std::string target = Path("classes.jar");
  DropInto(*w, {"top.txt"}, target, [](TfrmDropAdd& d) {
    ASSERT_EQ(d.cboComp->count(), 4);
    d.cboComp->setCurrentIndex(3);
    EXPECT_EQ(d.cboComp->currentText(), QStringLiteral("None"));
  });
  TCompBase* jar = w->Document().WriterOfRow(QStringLiteral("jar"));
  ASSERT_NE(jar, nullptr);
  EXPECT_EQ(jar->CompressMethod(), cmDeflate);
  EXPECT_EQ(jar->DeflateType(), dtDeflateS);
  std::string out;
  ASSERT_EQ(Peer({"/usr/bin/unzip", "-tq", target}), 0);
  ASSERT_EQ(Peer({"/usr/bin/zipinfo", target}, &out), 0);
  EXPECT_NE(out.find(" stor "), std::string::npos) << out;
}

// The batch commands of the window show the real dialogs modally; each runs a batch and closes.
TEST_F(WindowRoutes, BatchCommandsRunTheBatchDialogs) {
  auto w = StartWindow();
  const std::string zip = Path("one.zip");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", zip, "."}, nullptr, Path("src")), 0);
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* batch = qobject_cast<TfrmBatch*>(d);
      ASSERT_NE(batch, nullptr);
      EXPECT_EQ(batch->windowTitle(), QStringLiteral("Batch Extractor"));
      batch->addArchives({QString::fromStdString(zip)});
      batch->btnExtract->click();
      EXPECT_FALSE(batch->isVisible());
    });
    w->findChild<QAction*>(QStringLiteral("mnuBatchExtract"))->trigger();
    EXPECT_EQ(s.Requests().size(), 1u);
  }
  EXPECT_EQ(FolderTree(Path("one")), FolderTree(Path("src")));
  fs::create_directories(Path("out"));
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* batch = qobject_cast<TfrmBatchAdd*>(d);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->windowTitle(), QStringLiteral("Batch Compressor"));
    batch->addPaths({QString::fromStdString(Path("src/top.txt"))});
    batch->setOutputFolder(QString::fromStdString(Path("out")));
    batch->btnComp->click();
    EXPECT_FALSE(batch->isVisible());
  });
  w->findChild<QAction*>(QStringLiteral("mnuBatchCreate"))->trigger();
  EXPECT_EQ(s.Requests().size(), 1u);
  EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", Path("out/top.txt.zip")}), 0);
}

// Both batch dialogs read from the top down: Tab walks the list, the options, the log and
// the buttons in that order and comes back round to the list, where each showing starts.
// The buttons were made before the options and Tab jumped from them back up.
TEST_F(WindowRoutes, BatchDialogsTabInReadingOrder) {
  auto w = StartWindow();
  auto chain = [](QWidget* d, QWidget* from) {
    QStringList names;
    QWidget* at = from;
    do {
      if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(d) && !qobject_cast<QComboBox*>(at->parentWidget()))
        names << at->objectName();
      at = at->nextInFocusChain();
    } while (at != from && names.size() < 30);
    return names;
  };
  const struct {
    const char* action;
    QStringList order;
  } cases[] = {
      {"mnuBatchExtract",
       {"List", "rbSubFolder", "rbCustom", "edtExtract", "btnBrowse", "ckbFolder", "ckbOverwrite", "lbLog", "btnAdd",
        "btnRemove", "btnExtract", "btnCancel", "btnClose"}},
      {"mnuBatchCreate",
       {"List", "cboArctype", "cboComp", "edtOutput", "btnBrowse", "lbLog", "btnAdd", "btnAddFolder", "btnRemove",
        "btnComp", "btnCancel", "btnClose"}},
  };
  for (const auto& c : cases) {
    // Twice: the second showing starts at the top again, wherever the first one ended.
    for (int showing = 0; showing < 2; ++showing) {
      TScriptedReplies s;
      s.Answer(QDialog::Rejected, [&](QWidget* d) {
        auto* form = qobject_cast<TBatchForm*>(d);
        ASSERT_NE(form, nullptr);
        // Cancel only takes the keyboard during a run.
        form->btnCancel->setEnabled(true);
        EXPECT_EQ(form->focusWidget(), form->List) << c.action << " " << showing;
        EXPECT_EQ(chain(form, form->List), c.order) << c.action;
        if (showing == 0) {
          Screenshot(form, std::string("batch_tab_order_") + c.action);
          form->findChild<QWidget*>(QStringLiteral("btnClose"))->setFocus();
        }
        form->btnCancel->setEnabled(false);
      });
      w->findChild<QAction*>(QString::fromLatin1(c.action))->trigger();
      EXPECT_EQ(s.Requests().size(), 1u) << c.action;
    }
  }
}
