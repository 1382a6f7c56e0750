// Form helpers and the dialog seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTreeView>
#include <QtCore/qtestsupport_core.h>
#include <filesystem>
#include <sys/stat.h>

#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/Language.h"
#include "common/SettingsFile.h"
#include "common/StartKeys.h"
#include "common/UiTextNames.h"
#include "common/UiTexts.h"
#include "common/UnicodeForm.h"
#include "tests/common/qt_app.h"
#include "tests/common/test_util.h"
#include "tests/support/FolderWay.h"

using namespace qp;

TEST(FormHelpers, CentringArithmetic) {
  // Dialogs: over the reference's client centre, by client sizes, toward zero.
  EXPECT_EQ(CenterFormPos({100, 50}, {801, 401}, {300, 200}), QPoint(100 + 400 - 150, 50 + 200 - 100));
  // A dialog larger than the main window gets a negative offset from it.
  EXPECT_EQ(CenterFormPos({10, 10}, {200, 100}, {401, 301}), QPoint(10 + 100 - 200, 10 + 50 - 150));
  EXPECT_EQ(CenterFormPos({-300, 0}, {200, 100}, {100, 50}), QPoint(-300 + 100 - 50, 0 + 50 - 25));

  const QSize screen(1920, 1080);
  // Message boxes by outer sizes; partly off the left edge the box keeps its negative X,
  // the progress window is put at 0.
  EXPECT_EQ(CenterOverMainPos({-400, 100, 500, 300}, {300, 101}, screen, false), QPoint(-400 + 100, 100 + 99));
  EXPECT_EQ(CenterOverMainPos({-400, 100, 500, 300}, {300, 101}, screen, true), QPoint(0, 199));
  EXPECT_EQ(CenterOverMainPos({-700, -500, 500, 300}, {300, 100}, screen, true), QPoint(0, 0));
  // Past the right and bottom edges it is pushed back onto the screen.
  EXPECT_EQ(CenterOverMainPos({1800, 1000, 400, 300}, {300, 200}, screen, false), QPoint(1620, 880));
}

TEST(FormHelpers, ShortenPath) {
  const auto chars = [](const QString& s) { return int(s.size()); };  // one unit per character
  const QString p = "/home/user/docs/file.txt";                      // 24 characters
  struct Case {
    QString path;
    int width;
    QString shown;
  } cases[] = {
      {p, 24, p},
      {p, 23, "/.../user/docs/file.txt"},
      {p, 20, "/.../docs/file.txt"},
      {p, 14, "/.../file.txt"},
      {p, 12, "/.../file.txt/..."},  // not even the name fits: dots on both sides
      {"/file.txt", 5, "/.../file.txt/..."},
      {"no_separator_at_all", 5, "no_separator_at_all"},  // shown whole
      {"~/a/b/c.txt", 10, "~/.../c.txt/..."},            // what precedes the first "/" stays in front
      {"~/a/b/c.txt", 11, "~/a/b/c.txt"},
      {"~/ab/b/c.txt", 11, "~/.../c.txt"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortenPath(c.path, c.width, chars), c.shown) << c.path.toStdString() << " in " << c.width;
}

TEST(FormHelpers, PathLabelKeepsTheFullCaption) {
  qptest::EnsureApp();
  QWidget host;
  TPathLabel label(&host);
  host.show();
  const QFontMetrics fm = label.fontMetrics();
  label.resize(fm.horizontalAdvance("/.../docs/file.txt") + 1, 20);
  label.SetCaption("/home/user/docs/file.txt");
  EXPECT_EQ(label.Caption(), "/home/user/docs/file.txt");
  EXPECT_EQ(label.text(), "/.../docs/file.txt");
  label.resize(fm.horizontalAdvance("/home/user/docs/file.txt") + 5, 20);  // wider again: whole path
  EXPECT_EQ(label.text(), "/home/user/docs/file.txt");
  // A name like "<b>x.txt" is drawn as it is, not taken for markup.
  label.resize(fm.horizontalAdvance("/home/user/<b>x.txt") + 5, 20);
  label.SetCaption("/home/user/<b>x.txt");
  EXPECT_EQ(label.text(), "/home/user/<b>x.txt");
  EXPECT_FALSE(label.textFormat() == Qt::RichText ||
               (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text())));
}

TEST(FormHelpers, TrailingCharacters) {
  EXPECT_EQ(AddBackslashW(""), "");
  EXPECT_EQ(AddBackslashW("/media"), "/media/");
  EXPECT_EQ(AddBackslashW("/media/"), "/media/");
  EXPECT_EQ(RemoveBackslashW("/a/b/"), "/a/b");
  EXPECT_EQ(RemoveBackslashW("/a/b//"), "/a/b/");  // one only
  EXPECT_EQ(RemoveTrailingAsteriskW("/a/*"), "/a/");
  EXPECT_EQ(RemoveTrailingPercentW("50%"), "50");
  EXPECT_EQ(RemoveTrailingPercentW("50"), "50");
  EXPECT_TRUE(SameTextA("Segoe UI", "segoe ui"));
  EXPECT_FALSE(IsVistaOrLater());
}

TEST(DialogSeam, ScriptedAnswerReachesAMessageBoxOverTheMainWindow) {
  qptest::EnsureApp();
  TextTableInitialization();
  QMainWindow main;
  main.setGeometry(-600, 100, 830, 500);  // partly off the left edge: the box follows it there
  main.show();
  SetMainForm(&main);
  {
    TScriptedReplies script;
    script.Answer(QMessageBox::No).Answer(QMessageBox::Ok, [](QWidget* box) {
      // The box is real while it is answered: parented, titled, centred when shown.
      ASSERT_TRUE(box);
      EXPECT_EQ(box->windowTitle(), "Quillpack");
      EXPECT_EQ(box->parentWidget(), MainForm());
      EXPECT_TRUE(box->isVisible());
      EXPECT_EQ(box->pos(), CenterOverMainPos(MainForm()->frameGeometry(), box->frameGeometry().size(),
                                              MainForm()->screen()->geometry().size(), false));
      EXPECT_LT(box->x(), 0);
    });
    EXPECT_EQ(AskYesNo(ui::St0004), QMessageBox::No);
    EXPECT_EQ(ShowError(ui::St0029), QMessageBox::Ok);
    ASSERT_EQ(script.Requests().size(), 2u);
    const TDialogRequest& q = script.Requests()[0];
    EXPECT_EQ(q.kind, TDialogRequest::MessageBox);
    EXPECT_EQ(q.parent, &main);
    EXPECT_EQ(q.title, "Quillpack");
    EXPECT_EQ(q.text, ui::St0004);
    EXPECT_EQ(q.icon, QMessageBox::Question);
    EXPECT_EQ(q.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(script.Requests()[1].icon, QMessageBox::Critical);
    EXPECT_EQ(script.Requests()[1].text, "Can not write first start to registry!");
    EXPECT_EQ(script.Unexpected(), 0);
  }
  {
    // With the main window hidden (a helper that hid its window before mailing) the box
    // stands in the middle of the screen, not where the hidden window once was.
    main.hide();
    TScriptedReplies script;
    script.Answer(QMessageBox::Ok, [](QWidget* box) {
      const QRect screen = box->screen()->availableGeometry();
      const QPoint off = box->frameGeometry().center() - screen.center();
      EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
    });
    EXPECT_EQ(ShowError(ui::St0029), QMessageBox::Ok);
    EXPECT_EQ(script.Requests().size(), 1u);
  }
  EXPECT_FALSE(HasDialogResponder());
  SetMainForm(nullptr);
}

// A one-line message makes a box narrower than its title: the frame would cut "Quillpack"
// down to a few letters. The box keeps room for the title beside the frame's buttons.
TEST(DialogSeam, AShortMessageLeavesRoomForTheTitle) {
  qptest::EnsureApp();
  TextTableInitialization();
  QMainWindow main;
  main.setGeometry(100, 100, 830, 500);
  main.show();
  SetMainForm(&main);
  TScriptedReplies script;
  int width = 0;
  script.Answer(QMessageBox::Ok, [&width](QWidget* box) {
    width = box->width();
    QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
    box->grab().save(QStringLiteral(QP_SCREENSHOTS "/message_box_short_text.png"));
  });
  EXPECT_EQ(ShowInfo(ui::St0153), QMessageBox::Ok);
  QFont bold = QApplication::font();
  bold.setBold(true);
  EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QStringLiteral("Quillpack")) + 120);
  SetMainForm(nullptr);
}

TEST(DialogSeam, ModalDialogIsCentredTranslatedAndAnswered) {
  qptest::EnsureApp();
  qptest::TempDir dir;
  SetProgramFolder(dir.path);
  qptest::WriteFile(dir / "Deutsch.lng",
                    "[frmBrowse]\nfrmBrowse.btnCancel.Caption=&Abbrechen\n[Misc]\nSt0046=Ordner wählen\n");
  TextTableInitialization();
  QMainWindow main;
  main.setObjectName("frmMain");
  main.setGeometry(200, 150, 830, 500);
  main.show();
  SetMainForm(&main);
  ASSERT_TRUE(LoadLanguage("Deutsch", {&main}));

  TfrmBrowse browse;
  QString folder = QString::fromStdString(dir.path);
  {
    TScriptedReplies script;
    script.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* frm = qobject_cast<TfrmBrowse*>(w);
      ASSERT_TRUE(frm);
      EXPECT_TRUE(frm->isVisible());
      EXPECT_EQ(frm->btnCancel->text(), "&Abbrechen");  // translated when shown
      EXPECT_EQ(frm->pos(), CenterFormPos(main.pos(), main.size(), frm->size()));
      EXPECT_TRUE(frm->btnOk->isEnabled());
    });
    ASSERT_TRUE(BrowseForFolder(&browse, folder));
    EXPECT_EQ(folder, QString::fromStdString(dir.path));
    EXPECT_EQ(script.Requests()[0].kind, TDialogRequest::Modal);
    EXPECT_EQ(script.Requests()[0].title, "Ordner wählen");
    EXPECT_FALSE(browse.isVisible());

    script.Answer(QDialog::Rejected);
    QString other = folder;
    EXPECT_FALSE(BrowseForFolder(&browse, other));

    // A folder whose name is not UTF-8, chosen as the tree shows it: the caller gets its bytes.
    const std::string latin = dir.path + "/caf\xE9";
    ASSERT_EQ(::mkdir(latin.c_str(), 0700), 0);
    script.Answer(QDialog::Accepted,
                  [&](QWidget* w) { qobject_cast<TfrmBrowse*>(w)->lblPath->SetCaption(ShownName(NameText(latin))); });
    ASSERT_TRUE(BrowseForFolder(&browse, other));
    EXPECT_EQ(NameBytes(other), latin);
  }
  // Nothing chosen: OK stays disabled.
  browse.ftTree->setCurrentIndex({});
  browse.SelectPath("/no/such/folder/at/all");
  EXPECT_TRUE(browse.lblPath->Caption().isEmpty());
  EXPECT_FALSE(browse.btnOk->isEnabled());

  LanguageIni.reset();
  TextTableInitialization();
  SetProgramFolder("");
  SetMainForm(nullptr);
}

// The picker's folders are read in the background: once those on the way to the start folder
// are read and sorted (many folders before it on each level), the start folder is still the
// one selected, its path is shown, and it is in view.
TEST(FolderPicker, StartFolderIsSelectedAndInViewOnceTheWayIsRead) {
  qptest::EnsureApp();
  qptest::TempDir dir;
  constexpr int kBefore = 20;
  std::string level = dir / "tree";
  for (int depth = 0; depth < 3; ++depth) {
    for (int i = 0; i < kBefore; ++i) std::filesystem::create_directories(level + "/a" + std::to_string(10 + i));
    level += "/m";
  }
  std::filesystem::create_directories(level);
  const QString deep = QString::fromStdString(level);

  TfrmBrowse browse;
  auto* model = qobject_cast<QFileSystemModel*>(browse.ftTree->model());
  ASSERT_TRUE(model);
  QStringList read;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, &browse, [&](const QString& p) { read << p; });
  const auto waySortedAndRead = [&] { return qp::test::WayReadAndSorted(*model, deep, read, kBefore); };
  QString folder = deep;
  TScriptedReplies script;
  script.Answer(QDialog::Accepted, [&](QWidget*) {
    ASSERT_TRUE(QTest::qWaitFor(waySortedAndRead));
    const QModelIndex target = model->index(deep);
    EXPECT_EQ(browse.ftTree->currentIndex(), target);
    EXPECT_EQ(browse.lblPath->Caption(), deep);
    EXPECT_TRUE(browse.btnOk->isEnabled());
    EXPECT_TRUE(browse.ftTree->viewport()->rect().intersects(browse.ftTree->visualRect(target)));
    QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
    browse.grab().save(QStringLiteral(QP_SCREENSHOTS "/folder_picker_start_folder.png"));
  });
  ASSERT_TRUE(BrowseForFolder(&browse, folder));
  EXPECT_EQ(folder, deep);
}

// A modal window (the wizard) runs an operation whose progress window stays on top: its
// questions, message boxes and dialogs alike, come up above the progress window.
TEST(DialogSeam, QuestionOfAModalWindowIsAboveAWindowKeptOnTop) {
  qptest::EnsureApp();
  TextTableInitialization();
  QMainWindow main;
  main.setGeometry(100, 100, 830, 500);
  main.show();
  SetMainForm(&main);
  QDialog wizard(&main);
  wizard.setModal(true);
  wizard.show();
  QDialog progress(&main, Qt::Dialog | Qt::WindowStaysOnTopHint);
  progress.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &wizard);
  QDialog password(&wizard);
  TScriptedReplies script;
  const auto onTop = [](QWidget* w) { EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)); };
  script.Answer(QDialog::Accepted, onTop).Answer(QMessageBox::Ok, [&](QWidget* box) {
    onTop(box);
    QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
    box->grab().save(QStringLiteral(QP_SCREENSHOTS "/message_box_over_progress.png"));
  });
  EXPECT_EQ(ExecModal(&password), QDialog::Accepted);
  EXPECT_EQ(ShowError(ui::St0029), QMessageBox::Ok);
  EXPECT_EQ(script.Requests().size(), 2u);
  // The hint was for that one showing.
  EXPECT_FALSE(password.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  SetMainForm(nullptr);
}

TEST(StartKeys, FirstStartAndRefusedWrite) {
  qptest::EnsureApp();
  TextTableInitialization();
  qptest::TempDir dir;
  {
    TUnicodeIniFile ini(dir / "qp.config.ini");
    TScriptedReplies script;
    ASSERT_TRUE(WriteMainKeys(ini, true, "/opt/quillpack/qparc"));
    ASSERT_TRUE(WriteFirstStart(ini, ui::St0029));  // first start: 1
    EXPECT_EQ(ini.ReadString("Start", "First", ""), "1");
    ASSERT_TRUE(WriteFirstStart(ini, ui::St0029));  // next start: 0
    EXPECT_EQ(ini.ReadString("Start", "First", ""), "0");
    EXPECT_EQ(qptest::ReadFile(dir / "qp.config.ini"), "[Main]\nUsb=1\nAppPath=/opt/quillpack/qparc\n[Start]\nFirst=0\n");
    EXPECT_TRUE(script.Requests().empty());
  }
  // A folder that does not exist refuses every write, also for root: the box is shown,
  // titled with the program's name, and the caller goes on.
  TUnicodeIniFile ini(dir / "missing/qp.config.ini");
  int reports = 0;
  ini.OnWriteError = [&](const std::string&, const std::string&) { ++reports; };
  TScriptedReplies script;
  script.Answer(QMessageBox::Ok);
  EXPECT_FALSE(WriteMainKeys(ini, false, "/x"));
  EXPECT_FALSE(WriteFirstStart(ini, ui::St0029));
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].text, "Can not write first start to registry!");
  EXPECT_EQ(script.Requests()[0].title, "Quillpack");
  EXPECT_EQ(script.Requests()[0].icon, QMessageBox::Critical);
  EXPECT_GE(reports, 3);
}
