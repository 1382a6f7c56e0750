// The preview pane: which entries are extracted under the three modes, the size limits and the
// type list (the timers driven by the test), what the pane shows, the syntax choice, and the
// box for archive types without a preview.
#include <gtest/gtest.h>

#include <QItemSelectionModel>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include "app/Main.h"
#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/Ribbon.h"
#include "common/SettingsFile.h"
#include "common/SourceView.h"
#include "common/UiTextNames.h"
#include "engine/read/ArcDir.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

namespace {

class Preview : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are not installed";
    const std::string in = dir_.Sub("in");
    qp::test::WriteFileMakingFolders(in + "/readme.txt", "Read me first.\nSecond line.\n");
    qp::test::WriteFile(in + "/big.txt", std::string(2 * 1048576 + 10, 'b'));
    qp::test::WriteFile(in + "/noext", "no extension\n");
    qp::test::WriteFile(in + "/code.cpp", "// a comment\nint main() { return 0; }\n");
    qp::test::WriteFile(in + "/doc.rtl", "rtl\n");
    qp::test::WriteFile(in + "/doc.rtf", "{\\rtf1 x}\n");
    const auto bytes = qp::test::RandomBytes(3000);
    qp::test::WriteFile(in + "/data.bin", bytes);
    QImage img(64, 40, QImage::Format_RGB32);
    img.fill(QColor(40, 120, 200));
    img.save(QString::fromStdString(in + "/pic.png"));
    qp::test::WriteFile(in + "/enc.txt", "enciphered\n");
    qp::test::WriteFileMakingFolders(in + "/sub/inner.txt", "in a folder\n");
    zip_ = dir_.Sub("p.zip");
    qp::test::RunOptions how;
    how.Cwd = in;
    ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "-r", zip_, "readme.txt", "big.txt", "noext", "code.cpp",
                                    "doc.rtl", "doc.rtf", "data.bin", "pic.png", "sub"},
                                   nullptr, how),
              0);
    ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "-P", "pw", zip_, "enc.txt"}, nullptr, how), 0);
    w_ = StartWindow();
    w_->Seams().Pause = [this](int ms) { pauses_.push_back(ms); };
    OpenInWindow(*w_, zip_);
    if (!qp::Probe(*w_).pnlPreview()->isVisibleTo(w_.get())) w_->btnShowViewer1Click();
  }

  // Focuses the entry, lets both preview timers run out and reports whether it was extracted.
  bool PreviewOf(const QString& name) {
    const int before = qp::Probe(*w_).PreviewExtractions();
    // Off the row first, so focusing the same entry again is a focus change.
    qp::Probe(*w_).elvFiles()->Selection()->clearCurrentIndex();
    qp::Probe(*w_).elvFiles()->Selection()->clearSelection();
    EXPECT_TRUE(SelectRows(*w_, {name})) << name.toStdString();
    EXPECT_TRUE(qp::Probe(*w_).VTimer()->isActive());
    qp::Probe(*w_).VTimer()->stop();
    w_->VTimerTimer();
    EXPECT_TRUE(qp::Probe(*w_).DKTimer()->isActive());
    qp::Probe(*w_).DKTimer()->stop();
    w_->DKTimerTimer();
    return qp::Probe(*w_).PreviewExtractions() > before;
  }

  bool ContextShown() { return qp::Probe(*w_).dxRibbon()->TabVisible(w_->RibbonTab(QStringLiteral("rtabView"))); }

  TProgramFolder folder_;
  qp::test::TempDir dir_{"qp-preview"};
  std::string zip_;
  std::unique_ptr<qp::TfrmMain> w_;
  std::vector<int> pauses_;
};

}  // namespace

TEST_F(Preview, ModesSizesAndTypes) {
  const struct {
    int mode;
    int fileVal;
    const char* textList;
    const char* entry;
    bool extracted;
  } cases[] = {
      {1, 10, "txt", "readme.txt", true},   // Smart: a listed type within the limit
      {1, 1, "txt", "big.txt", false},      // Smart: larger than FileVal megabytes
      {0, 1, "txt", "big.txt", true},       // Always: no limit
      {2, 10, "txt", "readme.txt", false},  // Disabled
      {1, 10, "txt", "noext", false},       // Smart: no extension, no empty item
      {1, 10, "txt,", "noext", true},       // ... unless a list holds an empty item
      {0, 10, "txt", "noext", true},        // Always: any type
      {1, 10, "txt", "data.bin", false},    // Smart: a type of no list
      {1, 10, "txt", "doc.rtl", true},      // the fixed "rtl" item
      {1, 10, "txt", "doc.rtf", false},     // "rtf" only when a list names it
      {1, 10, "txt", "code.cpp", true},     // the C++ colouring's list
      {1, 10, "txt", "enc.txt*", false},    // an enciphered entry's name ends with "*"
      {0, 10, "txt", "enc.txt*", true},     // Always: extracted under its name
  };
  for (const auto& c : cases) {
    qp::SettingsIni->WriteInteger("Viewer", "ViewMode", c.mode);
    qp::SettingsIni->WriteInteger("Viewer", "FileVal", c.fileVal);
    qp::SettingsIni->WriteString("Viewer", "Text", c.textList);
    ReloadOptions(*w_);
    pauses_.clear();
    qp::TScriptedReplies replies;  // an enciphered entry asks nothing the test answers
    replies.fallback = QDialog::Rejected;
    EXPECT_EQ(PreviewOf(QString::fromLatin1(c.entry)), c.extracted)
        << "mode " << c.mode << " FileVal " << c.fileVal << " Text '" << c.textList << "' " << c.entry;
    // Extracted or not, a preview that got past the mode and limits offers the context tab
    // and pauses; the others end before.
    EXPECT_EQ(ContextShown(), c.extracted) << c.entry;
    EXPECT_EQ(pauses_, c.extracted ? std::vector<int>{200} : std::vector<int>{}) << c.entry;
    EXPECT_TRUE(qp::Probe(*w_).ProgressWindowAllowed());
    EXPECT_FALSE(qp::OperationRunning);
  }
}

TEST_F(Preview, ABurstOfFocusChangesExtractsOnceTheEntryFocusedLast) {
  const int before = qp::Probe(*w_).PreviewExtractions();
  for (const char* name : {"readme.txt", "code.cpp", "noext", "readme.txt", "doc.rtl"}) {
    ASSERT_TRUE(SelectRows(*w_, {QString::fromLatin1(name)}));
    EXPECT_TRUE(qp::Probe(*w_).VTimer()->isActive());
  }
  EXPECT_EQ(qp::Probe(*w_).PreviewExtractions(), before) << "a focus change extracted something";
  qp::Probe(*w_).VTimer()->stop();
  w_->VTimerTimer();
  qp::Probe(*w_).DKTimer()->stop();
  w_->DKTimerTimer();
  EXPECT_EQ(qp::Probe(*w_).PreviewExtractions(), before + 1);
  EXPECT_TRUE(qp::Probe(*w_).ViewerFileName().endsWith(QStringLiteral("/doc.rtl")));
  // Several entries selected when the first stage ends: no second stage.
  ASSERT_TRUE(SelectRows(*w_, {QStringLiteral("readme.txt"), QStringLiteral("code.cpp")}));
  qp::Probe(*w_).VTimer()->stop();
  w_->VTimerTimer();
  EXPECT_FALSE(qp::Probe(*w_).DKTimer()->isActive());
}

TEST_F(Preview, ShowsTheEntryAsUnzipGivesIt) {
  qp::SettingsIni->WriteInteger("Viewer", "ViewMode", 0);
  ReloadOptions(*w_);
  const struct {
    const char* entry;
    const char* stored;
    bool editor;
    const char* highlighter;
    qp::TViewerMode mode;
    const char* shot;
  } cases[] = {
      {"readme.txt", "readme.txt", true, "", qp::vmodeText, "preview_text"},
      {"code.cpp", "code.cpp", true, "cpp", qp::vmodeText, "preview_source"},
      {"pic.png", "pic.png", false, "", qp::vmodeMedia, "preview_image"},
      {"data.bin", "data.bin", false, "", qp::vmodeHex, "preview_hex"},
  };
  w_->resize(1000, 600);
  for (const auto& c : cases) {
    ASSERT_TRUE(PreviewOf(QString::fromLatin1(c.entry)));
    ASSERT_FALSE(qp::Probe(*w_).ViewerFileName().isEmpty());
    EXPECT_EQ(qp::test::ReadFile(qp::Probe(*w_).ViewerFileName().toStdString()), UnzipBytes(zip_, c.stored)) << c.entry;
    EXPECT_EQ(qp::Probe(*w_).SynEdit()->isVisibleTo(qp::Probe(*w_).pnlPreview()), c.editor) << c.entry;
    EXPECT_EQ(qp::Probe(*w_).ViewerHighlighter(), QString::fromLatin1(c.highlighter)) << c.entry;
    EXPECT_EQ(qp::Probe(*w_).pnlPreview()->windowTitle(), qp::ui::St0127 + QLatin1Char(' ') + QString::fromLatin1(c.entry));
    if (!c.editor) {
      EXPECT_EQ(qp::Probe(*w_).ATViewer()->Mode(), c.mode) << c.entry;
    }
    EXPECT_TRUE(qp::TempItems.contains(qp::Probe(*w_).ViewerFileName()));
    Screenshot(qp::Probe(*w_).pnlPreview(), c.shot);
  }
  // The picture's status text.
  ASSERT_TRUE(PreviewOf(QStringLiteral("pic.png")));
  EXPECT_TRUE(qp::Probe(*w_).ATViewer()->ImageLabel()->text().startsWith(QStringLiteral("64 x 40")));
  // A folder row empties the pane and takes the context tab away.
  ASSERT_TRUE(SelectRows(*w_, {QStringLiteral("sub")}));
  w_->DKTimerTimer();
  EXPECT_TRUE(qp::Probe(*w_).ATViewer()->FileName().isEmpty());
  EXPECT_FALSE(ContextShown());
}

TEST_F(Preview, WithThePaneHiddenNothingIsExtracted) {
  w_->btnShowViewer1Click();
  ASSERT_FALSE(qp::Probe(*w_).pnlPreview()->isVisibleTo(w_.get()));
  EXPECT_EQ(qp::SettingsIni->ReadBool("Ui", "Preview", true), false);
  pauses_.clear();
  EXPECT_FALSE(PreviewOf(QStringLiteral("readme.txt")));
  EXPECT_TRUE(ContextShown());
  EXPECT_EQ(pauses_, std::vector<int>{200});
}

TEST(PreviewTypes, AnArchiveTypeWithoutPreviewGivesItsBox) {
  // A MIME message with a Base64 attachment is listed, but its type has no preview extractor.
  TProgramFolder folder;
  qp::test::TempDir dir("qp-preview-b64");
  const std::string mail = dir.Sub("mail.eml");
  ASSERT_EQ(qptest::Run({"/usr/bin/python3", "-c",
                 "import sys\nfrom email.message import EmailMessage\nm = EmailMessage()\nm['Subject'] = 's'\n"
                 "m.set_content('body')\nm.add_attachment(b'PK' + bytes(100), maintype='application', "
                 "subtype='zip', filename='inner.zip')\nopen(sys.argv[1], 'wb').write(bytes(m))",
                 mail}),
            0);
  auto w = StartWindow();
  w->Seams().Pause = [](int) {};
  OpenInWindow(*w, mail);
  ASSERT_EQ(w->Document().ArcDir1->ArcType(), atB64);
  if (!qp::Probe(*w).pnlPreview()->isVisibleTo(w.get())) w->btnShowViewer1Click();
  qp::SettingsIni->WriteInteger("Viewer", "ViewMode", 0);
  ReloadOptions(*w);
  ASSERT_FALSE(RowNames(*w).isEmpty());
  ASSERT_TRUE(SelectRows(*w, {RowNames(*w).first()}));
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok);
  w->DKTimerTimer();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0126);
  EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(qp::Probe(*w).ViewerFileName().isEmpty());
}

TEST(PreviewTypes, SyntaxByExtensionListsLastListWins) {
  TProgramFolder folder;
  auto w = StartWindow();
  qp::SettingsIni->WriteString("Viewer", "Java", "java,htm,x");
  qp::SettingsIni->WriteString("Viewer", "Basic", "bas,x");
  qp::SettingsIni->WriteString("Viewer", "Html", "htm,html");
  const struct {
    bool html;
    const char* file;
    const char* syntax;
  } cases[] = {
      {false, "/t/a.CPP", "cpp"},   {false, "/t/a.pas", "pascal"}, {false, "/t/a.x", "java"},
      {true, "/t/page.htm", "html"}, {false, "/t/page.htm", ""},   {false, "/t/noext", ""},
      {false, "/t/a.py", "python"}, {false, "/t/a.rb", "ruby"},    {false, "/t/a.phtml", "php"},
  };
  for (const auto& c : cases) {
    qp::SettingsIni->WriteBool("Viewer", "UseSyntaxHtml", c.html);
    ReloadOptions(*w);
    EXPECT_EQ(w->SyntaxForFile(QString::fromLatin1(c.file)), QString::fromLatin1(c.syntax)) << c.file << " " << c.html;
  }
}

// Flat in the temporary folder, namesakes share one copy: an entry that is not extracted (its
// password declined) is never shown as the namesake extracted before; and an entry whose name
// holds mask characters, or differs from another only by case, shows itself. View opens
// nothing for an entry that was not extracted.
TEST(PreviewTypes, OnlyTheFocusedEntryIsShown) {
  if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  TProgramFolder folder;
  folder.WriteSettings("[Ui]\nStyle=0\n[Viewer]\nViewMode=0\n[Misc]\nPromptView=0\n");
  TFakeBin bin;
  bin.Add("xdg-open");
  qp::test::TempDir dir("qp-preview-same");
  const std::string in = dir.Sub("in");
  qp::test::WriteFileMakingFolders(in + "/a/same.txt", "first\n");
  qp::test::WriteFileMakingFolders(in + "/b/same.txt", "second\n");
  qp::test::WriteFileMakingFolders(in + "/c/A.TXT", "capitals\n");
  qp::test::WriteFileMakingFolders(in + "/c/a.txt", "small\n");
  qp::test::WriteFileMakingFolders(in + "/c/x[1].txt", "brackets\n");
  qp::test::WriteFileMakingFolders(in + "/c/x1.txt", "one\n");
  const std::string zip = dir.Sub("same.zip");
  qp::test::RunOptions how;
  how.Cwd = in;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", zip, "a/same.txt", "c/A.TXT", "c/a.txt", "c/x[1].txt", "c/x1.txt"},
                                 nullptr, how),
            0);
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "-P", "pw", zip, "b/same.txt"}, nullptr, how), 0);
  auto w = StartWindow();
  w->Seams().Pause = [](int) {};
  OpenInWindow(*w, zip);
  if (!qp::Probe(*w).pnlPreview()->isVisibleTo(w.get())) w->btnShowViewer1Click();
  auto preview = [&](const char* stored) {
    qp::TFileListModel* m = qp::Probe(*w).elvFiles()->Model();
    qp::Probe(*w).elvFiles()->Selection()->clearSelection();
    for (int r = 0; r < m->Count(); ++r)
      if (m->Row(r)->StoredName == QString::fromLatin1(stored)) {
        qp::Probe(*w).elvFiles()->SetFocusedRow(r);
        qp::Probe(*w).elvFiles()->SelectRow(r);
      }
    EXPECT_EQ(qp::Probe(*w).elvFiles()->SelectedRows().size(), 1) << stored;
    w->VTimerTimer();
    qp::Probe(*w).DKTimer()->stop();
    w->DKTimerTimer();
    return qp::Probe(*w).SynEdit()->isVisibleTo(qp::Probe(*w).pnlPreview()) ? qp::Probe(*w).SynEdit()->toPlainText()
                                                                              : QString();
  };
  EXPECT_EQ(preview("a/same.txt"), QStringLiteral("first\n"));
  EXPECT_EQ(preview("c/x1.txt"), QStringLiteral("one\n"));
  {
    qp::TScriptedReplies replies;
    replies.fallback = QDialog::Rejected;  // the password is not given
    // Nothing extracted: the pane keeps what it showed, and no file stands for the entry.
    EXPECT_EQ(preview("b/same.txt"), QStringLiteral("one\n"));
  }
  EXPECT_TRUE(qp::Probe(*w).ViewerFileName().isEmpty());
  EXPECT_FALSE(qp::test::Exists(qp::TempFolder.toStdString() + "same.txt"));
  // View has nothing to open either.
  {
    qp::TScriptedReplies replies;
    replies.fallback = QDialog::Rejected;
    w->actViewerExecute();
    for (const auto& q : replies.Requests()) EXPECT_NE(q.text, qp::ui::St0116);
  }
  EXPECT_TRUE(bin.Calls("xdg-open").empty());
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {{"c/A.TXT", "capitals\n"}, {"c/a.txt", "small\n"}, {"c/x[1].txt", "brackets\n"}, {"c/x1.txt", "one\n"}};
  for (const auto& c : cases) EXPECT_EQ(preview(c.stored), QString::fromLatin1(c.shown)) << c.stored;
}
