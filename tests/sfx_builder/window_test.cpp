// The builder's window, driven offscreen: builds from archives made by zip and 7zz, checks
// the programs with the standard tools and by running them, and answers every question
// through the dialog seam. A picture of each checked state goes to build/screenshots/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <filesystem>
#include <set>
#include <string>

#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "engine/base/DriverHelpers.h"
#include "engine/io/Streams.h"
#include "platform/launch.h"
#include "platform/tempfiles.h"
#include "sfx/ExtraResManager.h"
#include "sfx/MainSfx.h"
#include "tests/sfx_builder/sfx_app.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace fs = std::filesystem;
using namespace qp::sfx;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::WriteFile;

namespace {

void Screenshot(QWidget* w, const std::string& name) {
  QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
  w->grab().save(QStringLiteral(QP_SCREENSHOTS) + QLatin1Char('/') + QString::fromStdString(name) + ".png");
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : qp::test::TreeSnapshot(dir)) names.insert(entry.first);
  return names;
}

std::vector<TExtraResBlock> BlocksOf(const std::string& path) {
  TFileStream32 f(path, fmOpenRead);
  std::vector<TExtraResBlock> blocks;
  ReadExtraResBlocks(f, blocks);
  return blocks;
}

std::vector<QString> Texts(const qp::TScriptedReplies& r) {
  std::vector<QString> t;
  for (const auto& q : r.Requests()) t.push_back(q.text);
  return t;
}

class SfxWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureSfxApp();
    qp::SetProgramFolder(std::string(QP_BIN_DIR) + "/");
    qp::outside::SetArchiverLibraryFolder(std::string(QP_BIN_DIR) + "/");
    ASSERT_TRUE(fs::exists(TfrmMainSfx::ZipStubPath())) << "the zip stub is not built";
    // The files every archive holds.
    fs::create_directories(dir.Sub("src/sub"));
    WriteFile(dir.Sub("src/a.txt"), "hello from the archive\n");
    const auto bytes = qp::test::RandomBytes(3000);
    WriteFile(dir.Sub("src/sub/b.bin"), bytes);
  }
  void TearDown() override { qp::SetProgramFolder(std::string()); }

  std::string MakeZip(const std::string& name) {
    if (!fs::exists("/usr/bin/zip")) return {};
    const std::string path = dir.Sub(name);
    qp::test::RunOptions how;
    how.Cwd = dir.Sub("src");
    EXPECT_EQ(RunProgram({"/usr/bin/zip", "-q", "-r", path, "a.txt", "sub"}, nullptr, how), 0);
    return path;
  }
  std::string Make7z(const std::string& name) {
    if (!fs::exists("/usr/bin/7zz")) return {};
    const std::string path = dir.Sub(name);
    qp::test::RunOptions how;
    how.Cwd = dir.Sub("src");
    EXPECT_EQ(RunProgram({"/usr/bin/7zz", "a", "-bd", "-y", path, "a.txt", "sub"}, nullptr, how), 0);
    return path;
  }
  void ExpectExtracted(const std::string& out) {
    EXPECT_EQ(ReadFile(out + "/a.txt"), ReadFile(dir.Sub("src/a.txt")));
    EXPECT_EQ(ReadFile(out + "/sub/b.bin"), ReadFile(dir.Sub("src/sub/b.bin")));
  }

  qp::test::TempDir dir{"qpsfx-window"};
};

TEST_F(SfxWindowTest, ControlsAndCommandLine) {
  TfrmMainSfx w({QStringLiteral("/tmp/one.zip")});
  w.show();
  EXPECT_EQ(w.objectName(), "frmMainSfx");
  EXPECT_EQ(w.windowTitle(), "Quillpack Self-Extractor");
  EXPECT_EQ(w.edtPath->text(), "/tmp/one.zip");
  EXPECT_TRUE(w.cbOverwrite->isChecked());
  EXPECT_FALSE(w.cbAuto->isChecked());
  EXPECT_EQ(w.cboButtons->count(), 3);
  EXPECT_EQ(w.cboButtons->currentText(), "OK");
  EXPECT_EQ(w.cboButtons->itemText(2), "Yes No");
  for (const char* name : {"edtPath", "btnPath", "edtExtract", "edtCaption", "cbOverwrite", "edtMessage", "memMemo",
                           "cboButtons", "edtCommand", "cbAuto", "btnOk", "Button1", "TntLabel2", "TntBevel4", "odOpen"})
    EXPECT_NE(w.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(w.odOpen->nameFilters(), QStringList{"Zip Files (*.zip *.zipx)"});
  Screenshot(&w, "sfx_builder_window");

  // Two parameters leave the field empty.
  TfrmMainSfx two({QStringLiteral("a.zip"), QStringLiteral("b.zip")});
  EXPECT_TRUE(two.edtPath->text().isEmpty());

  // Browsing puts the chosen file into the field.
  const std::string zip = MakeZip("pick.zip");
  if (!zip.empty()) {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) { static_cast<QFileDialog*>(d)->selectFile(QString::fromStdString(zip)); });
    w.btnPath->click();
    EXPECT_EQ(w.edtPath->text(), QString::fromStdString(zip));
  }
  // Cancel closes the window.
  w.Button1->click();
  EXPECT_FALSE(w.isVisible());
}

// The window never stands taller or wider than the screen: with a large font the fields
// scroll, every one of them can be scrolled into view, and the buttons stay in sight.
TEST_F(SfxWindowTest, FitsTheScreenWithEveryControlReachable) {
  const QFont normal = QApplication::font();
  for (const int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    QFont font = normal;
    font.setPointSizeF(normal.pointSizeF() * scale);
    QApplication::setFont(font);
    TfrmMainSfx w;
    w.show();
    QApplication::sendPostedEvents();  // the scroll area lays its fields out
    const QRect screen = w.screen()->availableGeometry();
    EXPECT_LE(w.frameGeometry().height(), screen.height());
    EXPECT_LE(w.frameGeometry().width(), screen.width());
    // At the usual size nothing scrolls; a font three times as large needs it.
    EXPECT_EQ(w.Fields->verticalScrollBar()->maximum() > 0, scale > 1);
    for (QWidget* c : std::initializer_list<QWidget*>{w.btnOk, w.Button1})
      EXPECT_TRUE(w.rect().contains(QRect(c->mapTo(&w, QPoint()), c->size()))) << c->objectName().toStdString();
    for (QWidget* c : std::initializer_list<QWidget*>{w.edtPath, w.btnPath, w.edtExtract, w.edtCaption, w.cbOverwrite,
                                                     w.edtMessage, w.memMemo, w.cboButtons, w.edtCommand, w.cbAuto}) {
      // Scrolled down to its top (or as far as the bar goes) and back to the left edge.
      QScrollBar* down = w.Fields->verticalScrollBar();
      down->setValue(std::min(c->mapTo(w.Fields->widget(), QPoint()).y(), down->maximum()));
      w.Fields->horizontalScrollBar()->setValue(0);
      const QRect at(c->mapTo(w.Fields->viewport(), QPoint()), c->size());
      // Wholly in sight from top to bottom, and its start in sight from the left.
      const QRect view = w.Fields->viewport()->rect();
      EXPECT_TRUE(at.top() >= view.top() && at.bottom() <= view.bottom() && at.left() >= 0 && at.left() < view.right())
          << c->objectName().toStdString() << " at " << at.y() << "+" << at.height() << " in "
          << w.Fields->viewport()->height() << ", scrolled " << w.Fields->verticalScrollBar()->value() << " of "
          << w.Fields->verticalScrollBar()->maximum();
    }
    Screenshot(&w, "sfx_builder_fits_screen_x" + std::to_string(scale));
    w.close();
  }
  QApplication::setFont(normal);
}

TEST_F(SfxWindowTest, BuildsFromZip) {
  const std::string zip = MakeZip("sample.zip");
  if (zip.empty()) GTEST_SKIP() << "zip is not installed";
  const std::string exe = dir.Sub("sample.run");
  TfrmMainSfx w({QString::fromStdString(zip)});
  w.show();
  w.edtCaption->setText(QStringLiteral("Sample setup"));
  w.edtMessage->setText(QStringLiteral("Welcome"));
  w.memMemo->setPlainText(QStringLiteral("Unpacks the sample."));
  w.cboButtons->setCurrentIndex(1);
  w.cbAuto->setChecked(true);
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);  // the test offer
    w.btnOk->click();
    EXPECT_EQ(Texts(replies), std::vector<QString>{QString::fromLatin1(SfxBuilt)});
    Screenshot(&w, "sfx_builder_zip_built");
  }
  // Only the program was added beside the archive, and the build folder is gone.
  EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"src", "src/a.txt", "src/sub", "src/sub/b.bin", "sample.zip",
                                                         "sample.run"}));
  for (const auto& e : fs::directory_iterator(qp::platform::PrivateTempDir()))
    EXPECT_NE(e.path().filename().string().substr(0, 3), "QP_") << e.path();

  struct stat st{};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  const auto blocks = BlocksOf(exe);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].ID, 0);
  EXPECT_EQ(blocks[0].Name, "STREAM");
  EXPECT_EQ(blocks[0].Data, SfxSettingsBlock(w.Settings()));

  std::string out;
  EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-tq", exe}, &out), 0) << out;
  ASSERT_EQ(RunProgram({exe, dir.Sub("out")}, &out), 0) << out;
  ExpectExtracted(dir.Sub("out"));

  // Built again: the overwrite question names the target; Yes gives one settings block.
  const auto size = fs::file_size(exe);
  w.edtCaption->setText(QStringLiteral("Second"));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes).Answer(QMessageBox::No);
    w.btnOk->click();
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[0].text, QString::fromStdString(exe) + " already exists, overwrite?");
  }
  EXPECT_EQ(fs::file_size(exe), size - 6 * 2);  // "Sample setup" became "Second"
  ASSERT_EQ(BlocksOf(exe).size(), 1u);
  EXPECT_EQ(BlocksOf(exe)[0].Data, SfxSettingsBlock(w.Settings()));

  // No keeps the old program as it was.
  const std::string before = ReadFile(exe);
  w.edtCaption->setText(QStringLiteral("Third"));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    w.btnOk->click();
    EXPECT_EQ(replies.Requests().size(), 1u);
  }
  EXPECT_EQ(ReadFile(exe), before);

  // Another archive in the same window gets its own program.
  const std::string other = MakeZip("other.zip");
  w.edtPath->setText(QString::fromStdString(other));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    w.btnOk->click();
    EXPECT_EQ(Texts(replies), std::vector<QString>{QString::fromLatin1(SfxBuilt)});
  }
  EXPECT_EQ(BlocksOf(dir.Sub("other.run")).size(), 1u);
  EXPECT_EQ(ReadFile(exe), before);
}

// Every question of a build stands on the builder's window, not loose on the screen where
// another window may hide it.
TEST_F(SfxWindowTest, QuestionsStandOnTheWindow) {
  const std::string zip = MakeZip("owned.zip");
  if (zip.empty()) GTEST_SKIP() << "zip is not installed";
  TfrmMainSfx w({QString::fromStdString(zip)});
  w.show();
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::No);  // the test offer
  replies.Answer(QMessageBox::Yes, [](QWidget* box) { Screenshot(box, "sfx_builder_overwrite_question"); });
  replies.Answer(QMessageBox::No);
  w.btnOk->click();
  w.btnOk->click();  // the program exists now: asked about first
  ASSERT_EQ(replies.Requests().size(), 3u);
  for (const auto& r : replies.Requests()) EXPECT_EQ(r.parent, &w) << r.text.toStdString();
}

TEST_F(SfxWindowTest, BuildsFromSevenZip) {
  const std::string archive = Make7z("sample.7z");
  if (archive.empty()) GTEST_SKIP() << "7zz is not installed";
  if (!fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) GTEST_SKIP() << "libqp7z.so is not built";
  if (!fs::exists("/usr/lib/p7zip/7zCon.sfx")) GTEST_SKIP() << "/usr/lib/p7zip/7zCon.sfx is not installed";
  const std::string exe = dir.Sub("sample.run");
  TfrmMainSfx w({QString::fromStdString(archive)});
  w.show();
  w.edtExtract->setText(QStringLiteral("/opt/sample"));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    w.btnOk->click();
    EXPECT_EQ(Texts(replies), std::vector<QString>{QString::fromLatin1(SfxBuilt)});
    Screenshot(&w, "sfx_builder_7z_built");
  }
  struct stat st{};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  const auto blocks = BlocksOf(exe);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Data, SfxSettingsBlock(w.Settings()));
  std::string out;
  EXPECT_EQ(RunProgram({"/usr/bin/7zz", "t", "-bd", exe}, &out), 0) << out;
  ASSERT_EQ(RunProgram({exe, "-o" + dir.Sub("out"), "-y"}, &out), 0) << out;
  ExpectExtracted(dir.Sub("out"));

  // Built again: the question names only the file; No leaves the program as it was.
  const std::string before = ReadFile(exe);
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    w.btnOk->click();
    EXPECT_EQ(Texts(replies), std::vector<QString>{QStringLiteral("sample.run already exists, overwrite?")});
  }
  EXPECT_EQ(ReadFile(exe), before);
}

// A pipe, a character device (through a link) or a socket under the program's name: the build
// says at once that it cannot make the program there, as each route reports an open failure,
// asks nothing and leaves it as it was (it asked, then put the program in its place).
TEST_F(SfxWindowTest, PipeDeviceOrSocketTargetIsRefused) {
  const std::string zip = MakeZip("sample.zip");
  if (zip.empty()) GTEST_SKIP() << "zip is not installed";
  const bool sevenZip = !Make7z("sample.7z").empty() && fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so") &&
                        fs::exists("/usr/lib/p7zip/7zCon.sfx");
  const std::string zero = qp::test::ZeroDevice(dir.Sub("zero"));
  const std::string exe = dir.Sub("sample.run");
  const std::pair<qp::test::TNoFile, const char*> kinds[] = {
      {qp::test::TNoFile::Pipe, "pipe"}, {qp::test::TNoFile::Device, "device"}, {qp::test::TNoFile::Socket, "socket"}};
  for (const auto& [kind, kindName] : kinds)
    for (const char* ext : {".zip", ".7z"}) {
      if (std::string(ext) == ".7z" && !sevenZip) continue;
      SCOPED_TRACE(std::string(kindName) + " for " + ext);
      ASSERT_TRUE(qp::test::MakeNoFile(kind, exe, zero));
      TfrmMainSfx w({QString::fromStdString(dir.Sub(std::string("sample") + ext))});
      w.show();
      qp::TScriptedReplies replies;
      replies.fallback = QMessageBox::Yes;
      replies.Answer(QMessageBox::Ok, [&](QWidget*) { Screenshot(&w, std::string("sfx_builder_refused_") + kindName + (ext + 1)); });
      w.btnOk->click();
      ASSERT_EQ(replies.Requests().size(), 1u);
      const auto& box = replies.Requests()[0];
      if (std::string(ext) == ".zip") {
        EXPECT_EQ(box.text, QString::fromLatin1(SfxMakeError));
        EXPECT_EQ(box.title, "Quillpack");
      } else {
        EXPECT_EQ(box.text, QStringLiteral("Cannot open file \"%1\". Invalid argument").arg(QString::fromStdString(exe)));
        EXPECT_EQ(box.title, "Quillpack Self-Extractor");
      }
      EXPECT_EQ(box.icon, QMessageBox::Critical);
      EXPECT_TRUE(qp::test::NoFileAsMade(kind, exe, zero));
      ::unlink(exe.c_str());
    }
}

TEST_F(SfxWindowTest, InputsThatEndTheBuild) {
  const std::string zip = MakeZip("sample.zip");
  if (zip.empty()) GTEST_SKIP() << "zip is not installed";
  WriteFile(dir.Sub("text.zip"), "not an archive");
  // A 7z archive whose name ends in capitals takes the zip route, which refuses it.
  const std::string sevenZip = Make7z("upper.7z");
  if (!sevenZip.empty()) fs::rename(sevenZip, dir.Sub("upper.7Z"));
  // A zip archive that already carries the program's name would become its own target.
  fs::copy_file(zip, dir.Sub("same.run"));
  const std::string copyFailed = "Error executing copyFile ";
  struct Case {
    const char* What;
    std::string Path;
    bool StubMissing;
    std::vector<std::string> Shown;  // texts of the boxes, prefixes
  } cases[] = {
      {"empty path", "", false, {}},
      {"missing archive", dir.Sub("none.zip"), false, {}},
      {"not a zip archive", dir.Sub("text.zip"), false, {}},
      {"7z ending in capitals", dir.Sub("upper.7Z"), false, {}},
      {"stub missing", zip, true, {copyFailed, SfxMakeError}},
      {"archive named as its program", dir.Sub("same.run"), false, {"Same input and output file-names"}},
      // The 7z route reports what the driver raised, in the application's box.
      {"7z archive missing", dir.Sub("none.7z"), false, {""}},
  };
  const auto before = Listing(dir.Path());
  for (const Case& c : cases) {
    if (c.Path.ends_with(".7z") && !fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) continue;
    qp::test::TempDir empty("qpsfx-noprog");
    if (c.StubMissing) qp::SetProgramFolder(empty.Path() + "/");
    TfrmMainSfx w({QString::fromStdString(c.Path)});
    w.show();
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    w.btnOk->click();
    const auto shown = Texts(replies);
    ASSERT_EQ(shown.size(), c.Shown.size()) << c.What;
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_TRUE(shown[i].startsWith(QString::fromStdString(c.Shown[i]))) << c.What << ": " << shown[i].toStdString();
    if (c.StubMissing) {
      // The failed copy is the application's plain box; the maker's error is the builder's.
      EXPECT_EQ(replies.Requests()[0].title, "Quillpack Self-Extractor");
      EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::NoIcon);
      EXPECT_EQ(replies.Requests()[1].title, "Quillpack");
      EXPECT_EQ(replies.Requests()[1].icon, QMessageBox::Critical);
      Screenshot(&w, "sfx_builder_stub_missing");
    }
    if (c.Path.ends_with(".7z")) {
      EXPECT_FALSE(shown[0].isEmpty());
      EXPECT_EQ(replies.Requests()[0].title, "Quillpack Self-Extractor");
    }
    EXPECT_EQ(Listing(dir.Path()), before) << c.What;
    qp::SetProgramFolder(std::string(QP_BIN_DIR) + "/");
  }
  EXPECT_EQ(ReadFile(dir.Sub("same.run")), ReadFile(zip));
}

TEST_F(SfxWindowTest, TestOfferAndSafeReplacement) {
  const std::string zip = MakeZip("sample.zip");
  if (zip.empty()) GTEST_SKIP() << "zip is not installed";
  const std::string exe = dir.Sub("sample.run");
  // The target is a link to a file elsewhere: the build replaces the link, never the file.
  WriteFile(dir.Sub("elsewhere"), "keep me");
  fs::create_symlink(dir.Sub("elsewhere"), exe);
  TfrmMainSfx w({QString::fromStdString(zip)});
  std::vector<std::vector<std::string>> started;
  bool startWorks = true;
  w.StartProgram = [&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return startWorks;
  };
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes).Answer(QMessageBox::Yes);
    w.btnOk->click();
    EXPECT_EQ(replies.Requests().size(), 2u);
  }
  EXPECT_EQ(ReadFile(dir.Sub("elsewhere")), "keep me");
  EXPECT_FALSE(fs::is_symlink(exe));
  EXPECT_EQ(BlocksOf(exe).size(), 1u);
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{qp::platform::InTerminal({exe})}));

  startWorks = false;
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Yes).Answer(QMessageBox::Yes).Answer(QMessageBox::Ok);
  w.btnOk->click();
  EXPECT_EQ(Texts(replies).back(), QString::fromLatin1(SfxRunFailed));
  EXPECT_EQ(replies.Requests().back().icon, QMessageBox::Critical);
}

}  // namespace
