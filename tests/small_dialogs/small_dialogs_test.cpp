// The comment editor and the encode dialog, offscreen: controls and texts, their main actions
// checked with unzip and uudecode, errors through the dialog seam, runs from the window.
// Pictures go to build/screenshots/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/Checkout.h"
#include "app/Main.h"
#include "app/UUEncoder.h"
#include "app/ZipComment.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/window_probe.h"
#include "tests/support/FolderWay.h"

using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;

namespace {

class SmallDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    qptest::EnsureApp();
    qptest::EnsureEnglishTexts();
  }
  TempDir dir{"qp-small"};
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// ---- comment editor -------------------------------------------------------------------------

TEST_F(SmallDialogs, CommentEditorControlsAndEditingRules) {
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string zip = dir.Sub("c.zip");
  qptest::MakeZip(zip, {"a.txt=3"});
  auto w = qptest::StartWindow();
  qptest::OpenInWindow(*w, zip);
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* c = qobject_cast<qp::TfrmZipComment*>(d);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->windowTitle(), "Comment");
    QStringList captions;
    for (QAction* a : {c->btnBigger, c->btnSmaler, c->btnOri, c->btnSave, c->btnCut, c->btnCopy, c->btnPaste,
                       c->btnClear, c->btnHelp})
      captions << a->text();
    EXPECT_EQ(captions, QStringList({"Bigger", "Smaller", "Default size", "Save", "Cut", "Copy", "Paste", "Clear", "Help"}));
    // No comment yet: nothing to copy or clear, nothing selected.
    EXPECT_TRUE(c->memText->toPlainText().isEmpty());
    EXPECT_TRUE(c->Writable());
    EXPECT_FALSE(c->btnCopy->isEnabled() || c->btnClear->isEnabled() || c->btnCut->isEnabled());
    qptest::Screenshot(c, "comment_empty");
    c->memText->setPlainText("some words");
    EXPECT_TRUE(c->btnCopy->isEnabled() && c->btnClear->isEnabled() && c->btnSave->isEnabled());
    EXPECT_FALSE(c->btnCut->isEnabled());
    c->memText->selectAll();
    EXPECT_TRUE(c->btnCut->isEnabled());
    QTextCursor cur = c->memText->textCursor();
    cur.clearSelection();
    c->memText->setTextCursor(cur);
    EXPECT_FALSE(c->btnCut->isEnabled());
    // Copy without a selection copies everything and leaves nothing selected.
    QApplication::clipboard()->clear();
    c->btnCopyClick();
    EXPECT_EQ(QApplication::clipboard()->text(), "some words");
    EXPECT_FALSE(c->memText->textCursor().hasSelection());
    // Font sizes: default 10, one up, one down, floors above zero.
    c->btnOriClick();
    c->btnBiggerClick();
    EXPECT_EQ(c->memText->font().pointSize(), 11);
    for (int i = 0; i < 20; ++i) c->btnSmalerClick();
    EXPECT_GT(c->memText->font().pointSize(), 0);
    c->btnOriClick();
    EXPECT_EQ(c->memText->font().pointSize(), 10);
    qptest::Screenshot(c, "comment_text");
    c->btnClearClick();
    EXPECT_TRUE(c->memText->toPlainText().isEmpty());
    EXPECT_FALSE(c->btnClear->isEnabled());
  });
  w->Act(QStringLiteral("actComment"))->trigger();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].name, "frmZipComment");
  EXPECT_EQ(replies.Unexpected(), 0);
}

// Save from the window's command, a comment the peers see; a damaged archive reports its
// error through the seam and the editor stays open with the text for another try.
TEST_F(SmallDialogs, CommentSavedFromTheWindowAndAFailure) {
  if (::access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "unzip is needed";
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string zip = dir.Sub("s.zip");
  qptest::MakeZip(zip, {"a.txt=30", "b.txt=5"});
  auto w = qptest::StartWindow();
  qptest::OpenInWindow(*w, zip);
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* c = qobject_cast<qp::TfrmZipComment*>(d);
      ASSERT_TRUE(c);
      c->memText->setPlainText("line one\nline two");
      qptest::Screenshot(c, "comment_before_save");
      c->btnSave->trigger();
    });
    w->Act(QStringLiteral("actComment"))->trigger();
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  EXPECT_TRUE(qp::Probe(*w).CommentChanged());
  EXPECT_TRUE(qp::Probe(*w).ArchiveComment().startsWith("line one"));
  std::string out;
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-z", zip}, &out), 0);
  EXPECT_NE(out.find("line one"), std::string::npos) << out;
  EXPECT_NE(out.find("line two"), std::string::npos) << out;
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}, &out), 0) << out;

  {
    // The toolbar takes no focus: the keyboard saves with Ctrl+S typed in the editor.
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Rejected, [&](QWidget* d) {
      auto* c = qobject_cast<qp::TfrmZipComment*>(d);
      ASSERT_TRUE(c);
      c->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(c));
      c->memText->setFocus();
      c->memText->setPlainText("typed and saved");
      EXPECT_EQ(c->btnSave->shortcut(), QKeySequence(QKeySequence::Save));
      QTest::keyClick(c->memText, Qt::Key_S, Qt::ControlModifier);
    });
    w->actCommentExecute();
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  EXPECT_TRUE(qp::Probe(*w).ArchiveComment().startsWith("typed and saved"));
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-z", zip}, &out), 0);
  EXPECT_NE(out.find("typed and saved"), std::string::npos) << out;

  // The archive is cut short after listing: the write fails and says so.
  const std::string bytes = ReadFile(zip);
  WriteFile(zip, bytes.substr(0, 20));
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  replies.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* c = qobject_cast<qp::TfrmZipComment*>(d);
    ASSERT_TRUE(c);
    c->memText->setPlainText("another");
    c->btnSaveClick();
    EXPECT_TRUE(c->isVisible()) << "a comment not written is not taken away";
    EXPECT_EQ(c->memText->toPlainText(), "another");
  });
  w->actCommentExecute();
  EXPECT_FALSE(qp::Probe(*w).CommentChanged()) << "a failed write is no change";
  ASSERT_GE(replies.Requests().size(), 2u);
  EXPECT_EQ(replies.Requests()[1].text, qp::ui::St0057) << "the failure is shown";
  EXPECT_EQ(ReadFile(zip), bytes.substr(0, 20)) << "a failed write leaves the file as it was";
}

// An archive whose name is not UTF-8: the comment goes into that very file. A save that the
// writer refuses without a box of its own (the file gone since the listing) is said, and the
// editor keeps the text.
TEST_F(SmallDialogs, CommentOfAnArchiveWithAByteNameAndAFailureThatOnlyTheListHad) {
  if (::access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "unzip is needed";
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string zip = dir.Sub("caf\xe9.zip");
  qptest::MakeZip(zip, {"a.txt=30"});
  auto w = qptest::StartWindow();
  w->OpenArchiveFile(qp::NameText(zip));
  QCoreApplication::processEvents();
  {
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* c = qobject_cast<qp::TfrmZipComment*>(d);
      ASSERT_TRUE(c);
      c->memText->setPlainText("byte name comment");
      c->btnSaveClick();
      EXPECT_FALSE(c->isVisible());
    });
    w->Act(QStringLiteral("actComment"))->trigger();
    EXPECT_EQ(replies.Requests().size(), 1u) << replies.Requests().back().text.toStdString();
  }
  std::string out;
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-z", zip}, &out), 0);
  EXPECT_NE(out.find("byte name comment"), std::string::npos) << out;
  EXPECT_TRUE(qp::Probe(*w).CommentChanged());

  // The archive removed behind the window's back: the writer only reports to the error list.
  ASSERT_EQ(::unlink(zip.c_str()), 0);
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  replies.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* c = qobject_cast<qp::TfrmZipComment*>(d);
    ASSERT_TRUE(c);
    c->memText->setPlainText("not written");
    c->btnSaveClick();
    EXPECT_TRUE(c->isVisible()) << "a comment not written is not taken away";
    EXPECT_EQ(c->memText->toPlainText(), "not written");
    qptest::Screenshot(c, "comment_not_written");
  });
  w->actCommentExecute();
  // The editor's own box, while it is still open; the window then finds the archive gone.
  ASSERT_GE(replies.Requests().size(), 2u) << "the failure is said";
  EXPECT_EQ(replies.Requests()[1].icon, QMessageBox::Critical);
  EXPECT_TRUE(replies.Requests()[1].text.endsWith(qp::ShownName(qp::NameText(zip)))) << replies.Requests()[1].text.toStdString();
  EXPECT_FALSE(qp::test::Exists(zip)) << "nothing made where the archive was";
}

// ---- check-out dialog ----------------------------------------------------------------------

// The tree shows the folder the check-out goes into (the archive's, with many folders before it
// on each level): once the folders on the way are read and sorted it is still the one selected
// and in view, and the folder field is that folder with the group.
TEST_F(SmallDialogs, CheckoutTreeSelectsTheStartFolderOnceTheWayIsRead) {
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  constexpr int kBefore = 20;
  std::string level = dir.Sub("tree");
  for (int depth = 0; depth < 3; ++depth) {
    for (int i = 0; i < kBefore; ++i) std::filesystem::create_directories(level + "/a" + std::to_string(10 + i));
    level += "/m";
  }
  std::filesystem::create_directories(level);
  const QString deep = Q(level);

  qp::TfrmCheckout f;
  QFileSystemModel* model = f.ftTree->FolderModel();
  QStringList read;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, &f, [&](const QString& p) { read << p; });
  f.SetArchive(deep + "/pack.zip");
  f.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return qp::test::WayReadAndSorted(*model, deep, read, kBefore); }));
  const QModelIndex target = model->index(deep);
  EXPECT_EQ(f.ftTree->currentIndex(), target);
  EXPECT_TRUE(f.ftTree->viewport()->rect().intersects(f.ftTree->visualRect(target)));
  EXPECT_EQ(f.edtFolder->text(), deep + "/pack");
  EXPECT_EQ(f.edtGroup->text(), "pack");
  qptest::Screenshot(&f, "checkout_start_folder");
}

// ---- encode dialog --------------------------------------------------------------------------

TEST(EncodeNames, ExtensionsAndVolumeSizes) {
  EXPECT_EQ(qp::EncodedExtension(0), ".uue");
  EXPECT_EQ(qp::EncodedExtension(1), ".xxe");
  EXPECT_EQ(qp::EncodedExtension(2), ".mim");
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"/a/b.zip", "/a/b.xxe"}, {"/a.d/noext", "/a.d/noext.xxe"}, {"/a/.hidden", "/a/.hidden.xxe"},
               {"x.tar.gz", "x.tar.xxe"}, {"", ".xxe"}};
  for (const auto& n : names) EXPECT_EQ(qp::WithExtension(n.in, ".xxe"), n.out) << n.in;
  const int kb[] = {2804, 1402, 1228, 720, 100, 0};
  for (int row = 0; row < 6; ++row) EXPECT_EQ(qp::SpanKBytes(row), kb[row]) << row;
}

TEST_F(SmallDialogs, EncodeDialogControlsBrowsingAndMethod) {
  qp::TfrmUUEncode f;
  f.Tag = 1;
  f.show();
  EXPECT_EQ(f.windowTitle(), "Quillpack UUEncoder");
  QStringList methods, spans;
  for (int i = 0; i < f.cboMethod->count(); ++i) methods << f.cboMethod->itemText(i);
  for (int i = 0; i < f.cboSpan->count(); ++i) spans << f.cboSpan->itemText(i);
  EXPECT_EQ(methods, QStringList({"UUEncode", "XXEncode", "Mime/Base 64"}));
  EXPECT_EQ(spans, QStringList({"2.8 MB", "1.4 MB", "1.2 MB", "720 KB", "100 KB", "No spanning"}));
  EXPECT_EQ(f.cboMethod->currentIndex(), 0);
  EXPECT_EQ(f.cboSpan->currentIndex(), 5);
  EXPECT_EQ(f.ckbTable->text(), "Write decode table to file");
  EXPECT_TRUE(f.Edit1->text().isEmpty() && f.Edit2->text().isEmpty());
  EXPECT_FALSE(f.btnOK->isEnabled());
  qptest::Screenshot(&f, "uuencode_empty");

  const std::string input = dir.Sub("data.bin");
  WriteFile(input, "payload");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* o = qobject_cast<QFileDialog*>(d);
      ASSERT_TRUE(o);
      EXPECT_EQ(o->windowTitle(), qp::ui::St0295);
      EXPECT_EQ(o->nameFilters(), QStringList{"All files (*.*)"});
      o->selectFile(Q(input));
    });
    f.BitBtn1->click();
  }
  EXPECT_EQ(f.Edit1->text(), Q(input));
  EXPECT_EQ(f.Edit2->text(), Q(dir.Sub("data.uue")));
  EXPECT_TRUE(f.btnOK->isEnabled());

  // An output folder, then a new method: only the extension changes.
  const std::string out = dir.Sub("out");
  QDir().mkpath(Q(out));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* b = qobject_cast<qp::TfrmBrowse*>(d);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->windowTitle(), qp::ui::St0046);
      b->SelectPath(Q(out));
    });
    f.btnSelectDir->click();
  }
  EXPECT_EQ(f.Edit2->text(), Q(out + "/data.uue"));
  f.cboMethod->setCurrentIndex(2);
  EXPECT_EQ(f.Edit2->text(), Q(out + "/data.mim"));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Rejected);
    f.btnSelectDir->click();
  }
  EXPECT_EQ(f.Edit2->text(), "data.mim") << "a cancelled browser leaves the bare name";
  qptest::Screenshot(&f, "uuencode_filled");

  // An input that already ends in .uue: both fields emptied with the message.
  const std::string encoded = dir.Sub("old.UUE");
  WriteFile(encoded, "x");
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Accepted, [&](QWidget* d) { static_cast<QFileDialog*>(d)->selectFile(Q(encoded)); });
  replies.Answer(QMessageBox::Ok);
  f.BitBtn1->click();
  ASSERT_EQ(replies.Requests().size(), 2u);
  EXPECT_EQ(replies.Requests()[1].text, qp::ui::St0296);
  EXPECT_EQ(replies.Requests()[1].title, "Quillpack");
  EXPECT_TRUE(f.Edit1->text().isEmpty() && f.Edit2->text().isEmpty());
  EXPECT_FALSE(f.btnOK->isEnabled());
}

// The input is any name the user types: a named pipe (here with a writer, so that an open that
// waits for one returns), a device and a folder are refused with the open error before the
// dialog closes, and nothing is written. The same dialog then encodes a file.
TEST_F(SmallDialogs, EncodeTakesOnlyAFileAsInput) {
  const std::string pipe = dir.Sub("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ::signal(SIGPIPE, SIG_IGN);
  struct TWriter {
    std::string Pipe;
    std::atomic<bool> Stop{false};
    std::thread Thread{[this] {
      while (!Stop) {
        const int fd = ::open(Pipe.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (!Stop) (void)!::write(fd, "from the pipe", 13);
        ::close(fd);
      }
    }};
    ~TWriter() {
      Stop = true;
      const int reader = ::open(Pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets a waiting open return
      Thread.join();
      ::close(reader);
    }
  };
  qp::TfrmUUEncode f;
  f.Tag = 1;
  f.show();
  const std::string folder = dir.Sub("folder");
  QDir().mkpath(Q(folder));
  TWriter writer{pipe};
  for (const std::string& in : {pipe, std::string("/dev/null"), folder}) {
    SCOPED_TRACE(in);
    f.Edit1->setText(Q(in));
    f.Edit2->setText(Q(dir.Sub("out.uue")));
    qp::TScriptedReplies replies;
    f.btnOK->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, Q("Error opening file " + in));
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(qp::test::Exists(dir.Sub("out.uue")));
  }
  qptest::Screenshot(&f, "uuencode_pipe_refused");
  WriteFile(dir.Sub("in.bin"), "plain file");
  f.Edit1->setText(Q(dir.Sub("in.bin")));
  qp::TScriptedReplies replies;
  f.btnOK->click();
  EXPECT_EQ(replies.Requests().size(), 0u);
  EXPECT_NE(ReadFile(dir.Sub("out.uue")).find("10 bytes"), std::string::npos);
}

// From the window: the Encode command starts from the open archive; the result decodes with
// uudecode. The tool item starts empty; a 100 KB volume size splits, "No spanning" does not;
// an output naming the input is refused before anything is written.
TEST_F(SmallDialogs, EncodeFromTheWindow) {
  if (::access("/usr/bin/uudecode", X_OK) != 0) GTEST_SKIP() << "uudecode (sharutils) is needed";
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string zip = dir.Sub("arc.zip");
  qptest::MakeZip(zip, {"a.txt=300"});
  auto w = qptest::StartWindow();
  qptest::OpenInWindow(*w, zip);
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* f = qobject_cast<qp::TfrmUUEncode*>(d);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->Edit1->text(), Q(zip));
      EXPECT_EQ(f->Edit2->text(), Q(dir.Sub("arc.uue")));
      qptest::Screenshot(f, "uuencode_from_archive");
      f->btnOK->click();
    });
    w->Act(QStringLiteral("actUue"))->trigger();
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  EXPECT_FALSE(QApplication::overrideCursor());
  const std::string peer = dir.Sub("peer");
  QDir().mkpath(Q(peer));
  std::string out;
  EXPECT_EQ(qptest::Run({"/usr/bin/uudecode", "-o", peer + "/arc.zip", dir.Sub("arc.uue")}, &out), 0) << out;
  EXPECT_EQ(ReadFile(peer + "/arc.zip"), ReadFile(zip));

  // The tool item: empty fields; 100 KB volumes over 100000 bytes make two files.
  std::string big;
  for (int i = 0; i < 100000; ++i) big += char('a' + (i * 7919) % 26);
  const std::string input = dir.Sub("big.dat");
  WriteFile(input, big);
  auto encode = [&](int span, const std::string& output) {
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* f = qobject_cast<qp::TfrmUUEncode*>(d);
      ASSERT_TRUE(f);
      EXPECT_TRUE(f->Edit1->text().isEmpty() && f->Edit2->text().isEmpty());
      f->Edit1->setText(Q(input));
      f->Edit2->setText(Q(output));
      f->cboSpan->setCurrentIndex(span);
      f->btnOK->click();
    });
    w->Act(QStringLiteral("mnuUUEncoder"))->trigger();
    return replies.Requests();
  };
  encode(4, dir.Sub("split.uue"));
  EXPECT_TRUE(qp::test::Exists(dir.Sub("split.uue")));
  EXPECT_TRUE(qp::test::Exists(dir.Sub("split.uu1")));
  EXPECT_FALSE(qp::test::Exists(dir.Sub("split.uu2")));
  encode(5, dir.Sub("one.uue"));
  EXPECT_FALSE(qp::test::Exists(dir.Sub("one.uu1")));
  EXPECT_EQ(qptest::Run({"/usr/bin/uudecode", "-o", peer + "/big.dat", dir.Sub("one.uue")}, &out), 0) << out;
  EXPECT_EQ(ReadFile(peer + "/big.dat"), big);

  // Output equal to the input: refused through the seam, the input untouched.
  const auto requests = encode(5, input);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].text, qp::ui::St0296);
  EXPECT_EQ(ReadFile(input), big);
}

// An archive whose name is not UTF-8 ("caf\xe9.zip"): the Encode command encodes that very
// file to "caf\xe9.uue" beside it, and uudecode gives the archive back; the edits show the
// name readably. An output that cannot be written is said, not passed over.
TEST_F(SmallDialogs, EncodeKeepsTheBytesOfTheNamesAndSaysWhenItCannotWrite) {
  if (::access("/usr/bin/uudecode", X_OK) != 0) GTEST_SKIP() << "uudecode (sharutils) is needed";
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string zip = dir.Sub("caf\xe9.zip");
  qptest::MakeZip(zip, {"a.txt=300"});
  auto w = qptest::StartWindow();
  w->OpenArchiveFile(qp::NameText(zip));
  QCoreApplication::processEvents();
  {
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* f = qobject_cast<qp::TfrmUUEncode*>(d);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->Edit1->text(), qp::ShownName(qp::NameText(zip)));
      EXPECT_EQ(f->Edit2->text(), qp::ShownName(qp::NameText(dir.Sub("caf\xe9.uue"))));
      qptest::Screenshot(f, "uuencode_byte_name");
      // Another method keeps the name's bytes too.
      f->cboMethod->setCurrentIndex(1);
      f->cboMethod->setCurrentIndex(0);
      f->btnOK->click();
    });
    w->Act(QStringLiteral("actUue"))->trigger();
    EXPECT_EQ(replies.Requests().size(), 1u) << "no error: " << replies.Requests().back().text.toStdString();
  }
  ASSERT_TRUE(qp::test::Exists(dir.Sub("caf\xe9.uue")));
  const std::string peer = dir.Sub("peer");
  QDir().mkpath(Q(peer));
  std::string out;
  EXPECT_EQ(qptest::Run({"/usr/bin/uudecode", "-o", peer + "/back.zip", dir.Sub("caf\xe9.uue")}, &out), 0) << out;
  EXPECT_EQ(ReadFile(peer + "/back.zip"), ReadFile(zip));

  const std::string input = dir.Sub("data.bin");
  WriteFile(input, "payload");
  {
    // An emptied output field: said as a name that is missing, and the dialog stays.
    qp::TScriptedReplies empty;
    empty.fallback = QMessageBox::Ok;
    empty.Answer(QDialog::Rejected, [&](QWidget* d) {
      auto* f = qobject_cast<qp::TfrmUUEncode*>(d);
      ASSERT_TRUE(f);
      f->Edit1->setText(Q(input));
      f->Edit2->clear();
      f->btnOK->click();
      EXPECT_TRUE(f->isVisible());
    });
    w->Act(QStringLiteral("mnuUUEncoder"))->trigger();
    ASSERT_EQ(empty.Requests().size(), 2u);
    EXPECT_EQ(empty.Requests()[1].text, "Invalid file name");
  }
  // An output inside a plain file: the run fails and says so; nothing else is written.
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  replies.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* f = qobject_cast<qp::TfrmUUEncode*>(d);
    ASSERT_TRUE(f);
    f->Edit1->setText(Q(input));
    f->Edit2->setText(Q(input + "/x.uue"));
    f->btnOK->click();
  });
  w->Act(QStringLiteral("mnuUUEncoder"))->trigger();
  ASSERT_EQ(replies.Requests().size(), 2u);
  EXPECT_FALSE(replies.Requests()[1].text.isEmpty());
  EXPECT_EQ(ReadFile(input), "payload");
}

}  // namespace
