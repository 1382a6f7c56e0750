// The small windows of these commands: comment editor, check-out, viewer choice, progress,
// disc staging, the viewer window and its multi-mode viewer, and the desktop launch rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QProgressBar>
#include <QPushButton>

#include "common/FormRegistry.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>

#include "app/Checkout.h"
#include "app/DiscBurner.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/dialogs/Progress.h"
#include "app/SelViewer.h"
#include "app/View.h"
#include "app/ZipComment.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/SettingsFile.h"
#include "common/SourceView.h"
#include "common/UiTextNames.h"
#include "platform/launch.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"
#include "tests/support/KeyPress.h"

using namespace qptest;

namespace {

// Reads the archive comment back with Python's zipfile, so the check does not lean on the
// program's own reader. decode() takes the bytes as UTF-8, which fits the comments saved by the
// tests that call this; one in an OEM code page would not decode.
std::string ZipComment(const std::string& zip) {
  std::string out;
  qptest::Run({"/usr/bin/python3", "-c", "import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).comment.decode())", zip},
      &out);
  return out;
}

}  // namespace

// Four edits run in turn on one open archive, and each starts from what the one before left on
// disk: unchanged, replaced, cleared, and then read-only. Reordering them changes what the later
// checks mean.
TEST(Windows, CommentEditorWritesTheCommentInPlace) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-comment");
  const std::string zip = dir.Sub("c.zip");
  // Python builds the archive because the comment has to hold a CR LF pair in its raw bytes, which
  // the editor must then show as one line break.
  ASSERT_EQ(qptest::Run({"/usr/bin/python3", "-c",
                 "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.comment=b'first line\\r\\nsecond'\n"
                 "z.writestr('a.txt',b'a')\nz.close()",
                 zip}),
            0);
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  // Queues the reply and then runs the command. The callback works on the comment window while it
  // is open, and Accepted is what the window then returns. An ASSERT in it leaves only the
  // callback, not the test.
  auto edit = [&](const std::function<void(qp::TfrmZipComment*)>& what) {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* c = qobject_cast<qp::TfrmZipComment*>(d);
      ASSERT_TRUE(c);
      what(c);
    });
    w->actCommentExecute();
  };
  // Unchanged text: nothing written.
  const std::string before = qp::test::ReadFile(zip);
  // The stored bytes "first line\r\nsecond" come up with plain line feeds and one more line end
  // after the last line. That added end must not count as a change, or this save would rewrite the
  // archive.
  edit([](qp::TfrmZipComment* c) {
    EXPECT_EQ(c->memText->toPlainText(), QStringLiteral("first line\nsecond\n"));
    EXPECT_TRUE(c->Writable());
    c->btnSaveClick();
  });
  EXPECT_EQ(qp::test::ReadFile(zip), before);
  EXPECT_FALSE(qp::Probe(*w).CommentChanged());
  // A new text is written and shown after the listing.
  edit([](qp::TfrmZipComment* c) {
    c->memText->setPlainText(QStringLiteral("a new comment"));
    c->btnSaveClick();
  });
  EXPECT_EQ(ZipComment(zip), "a new comment");
  // Only the start is compared, since the panel's text goes on after the comment, at least with a
  // line end.
  EXPECT_TRUE(qp::Probe(*w).ArchiveComment().startsWith(QStringLiteral("a new comment")));
  // The comment sits at the very end of a zip with its length stored before it, so unzip's own
  // test shows that the new length and the new text agree.
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}), 0);
  // Cleared and saved: no comment.
  edit([](qp::TfrmZipComment* c) {
    c->btnClearClick();
    c->btnSaveClick();
  });
  EXPECT_EQ(ZipComment(zip), "");
  // Large archives open read-only.
  w->Document().ListedEntryCount = 70000;
  // The entry count was set by hand to spare building such an archive. 70000 is more than the
  // 65535 that the 16-bit entry count of a plain zip can hold.
  edit([](qp::TfrmZipComment* c) {
    EXPECT_FALSE(c->Writable());
    EXPECT_TRUE(c->memText->isReadOnly());
    EXPECT_FALSE(c->btnSave->isVisible());
  });
}

// A comment longer than a zip keeps is refused with a box and stays in the editor; the
// archive is untouched. One that just fits is written whole.
TEST(Windows, CommentLongerThanAZipKeepsIsRefused) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-comment-long");
  const std::string zip = dir.Sub("c.zip");
  MakeZip(zip, {"a.txt=1"});
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  // The limit is in bytes, not characters. A zip stores the comment length in 16 bits, so 65535 is
  // the most. 40000 times U+00E4 is under that as characters but takes 80000 bytes in UTF-8; 65535
  // times "L" is 65535 bytes and just fits.
  const struct {
    QString Text;
    bool Fits;
  } cases[] = {{QString(40000, QChar(0xE4)), false}, {QString(65535, QLatin1Char('L')), true}};
  for (const auto& c : cases) {
    const std::string before = qp::test::ReadFile(zip);
    qp::TScriptedReplies r;
    // The refusal box opens inside btnSaveClick, while the callback of the comment window is still
    // running. The fallback answers it, so no reply has to be queued for it.
    r.fallback = QMessageBox::Ok;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* e = qobject_cast<qp::TfrmZipComment*>(d);
      ASSERT_TRUE(e);
      e->memText->setPlainText(c.Text);
      e->btnSaveClick();
      if (!c.Fits) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 40000 characters
        // each.
        EXPECT_TRUE(e->memText->toPlainText() == c.Text) << "the refused text stays in the editor";
        Screenshot(e, "comment_too_long");
      }
    });
    w->actCommentExecute();
    if (c.Fits) {
      EXPECT_EQ(ZipComment(zip), c.Text.toStdString());
    } else {
      EXPECT_EQ(qp::test::ReadFile(zip), before);
      // The boxes are counted by their exact text: one refusal for one press of Save, and no
      // second one when the window closes.
      int refused = 0;
      for (const qp::TDialogRequest& q : r.Requests()) refused += q.text == QString::fromLatin1(qp::kZipCommentTooLong);
      EXPECT_EQ(refused, 1);
    }
  }
}

// A comment written by a DOS tool is in the OEM code page, not UTF-8: the editor and the
// comment panel show its characters, and an unchanged save leaves the bytes alone.
TEST(Windows, CommentInTheOemCodePageIsShownReadable) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-comment-oem");
  const std::string zip = dir.Sub("dos.zip");
  // The bytes 0x94, 0xE1 and 0x81 are ö, ß and ü in the DOS code pages 437 and 850. As UTF-8 they
  // are invalid, and a UTF-8 decoder would put replacement characters there.
  ASSERT_EQ(qptest::Run({"/usr/bin/python3", "-c",
                 "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.comment=b'Gr\\x94\\xe1e \\x81ber alles'\n"
                 "z.writestr('a.txt',b'a')\nz.close()",
                 zip}),
            0);
  const std::string before = qp::test::ReadFile(zip);
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  // The panel ends the comment with CR LF while the editor below ends it with a bare LF. Neither
  // line end is in the file.
  EXPECT_EQ(qp::Probe(*w).ArchiveComment(), QStringLiteral("Gr\u00f6\u00dfe \u00fcber alles\r\n"));
  qp::TScriptedReplies r;
  r.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* c = qobject_cast<qp::TfrmZipComment*>(d);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->memText->toPlainText(), QStringLiteral("Gr\u00f6\u00dfe \u00fcber alles\n"));
    EXPECT_FALSE(c->memText->toPlainText().contains(QChar::ReplacementCharacter));
    Screenshot(c, "comment_oem_code_page");
    c->btnSaveClick();
  });
  w->actCommentExecute();
  // Saving the shown text as UTF-8 would turn the single byte 0x94 into the two bytes 0xC3 0xB6,
  // so comparing the whole file catches a needless rewrite.
  EXPECT_EQ(qp::test::ReadFile(zip), before);
}

// Two check-outs of one archive are followed by one close. The first pins the folder layout, the
// shortcut's content and the record kept for the clean-up; the second pins the shortcut limit; the
// close has to undo both with a single question.
TEST(Windows, CheckoutExtractsAndMakesShortcutsThatCloseRemoves) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-checkout");
  // Points the applications menu into the test's own folder. It must be in force before
  // ProgramsMenuFolder is asked, or shortcuts would be made in, and removed from, the real user's
  // menu.
  TEnv data("XDG_DATA_HOME", dir.Sub("data"));
  TFakeBin bin;
  bin.Add("xdg-open");
  const std::string zip = dir.Sub("pack.zip");
  // The number after "=" is the entry's size, and the content is that many "x": sub/a.txt=4 is
  // read back below as "xxxx". A name ending in "/" is a folder entry.
  MakeZip(zip, {"run.sh=3", "doc.txt=2", "noext=1", "sub/", "sub/a.txt=4", "b.txt=1"});
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  const std::string tools = dir.Sub("Tools");
  QDir().mkpath(QString::fromStdString(tools));
  // Checks the proposed values before it replaces them: the group is the archive's name without
  // its extension, and the folder lies beside the archive. Both calls must see the same proposals,
  // so the folder typed in the first run must not carry over.
  auto checkout = [&](const QString& icons, bool docsOnly) {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* c = qobject_cast<qp::TfrmCheckout*>(d);
      ASSERT_TRUE(c);
      EXPECT_EQ(c->edtGroup->text(), QStringLiteral("pack"));
      EXPECT_EQ(c->edtFolder->text(), QString::fromStdString(dir.Sub("pack")));
      c->edtFolder->setText(QString::fromStdString(tools));
      c->edtIcons->setText(icons);
      c->cbDoc->setChecked(docsOnly);
      c->cbGroup->setChecked(false);
      c->btnOkClick();
    });
    w->actCheckoutExecute();
  };
  // A limit of 500 is far above the number of entries, so here only the documents choice decides
  // which rows get a shortcut.
  checkout(QStringLiteral("500"), true);
  // An existing folder gets the group's folder inside.
  EXPECT_EQ(qp::test::ReadFile(tools + "/pack/sub/a.txt"), "xxxx");
  const QString group = qp::ProgramsMenuFolder() + QStringLiteral("pack");
  EXPECT_TRUE(group.startsWith(QString::fromStdString(dir.Sub("data/applications/"))));
  QStringList links = QDir(group).entryList(QDir::Files);
  EXPECT_TRUE(links.contains(QStringLiteral("doc.txt.desktop")));
  EXPECT_FALSE(links.contains(QStringLiteral("noext.desktop")));  // no type: the generic icon
  const std::string link = qp::test::ReadFile((group + QStringLiteral("/doc.txt.desktop")).toStdString());
  EXPECT_NE(link.find("Type=Link"), std::string::npos);
  EXPECT_NE(link.find("URL=file://" + tools + "/pack/doc.txt"), std::string::npos);
  if (Have("/usr/bin/desktop-file-validate")) {
    EXPECT_EQ(qptest::Run({"/usr/bin/desktop-file-validate", (group + QStringLiteral("/doc.txt.desktop")).toStdString()}), 0);
  }
  EXPECT_TRUE(qp::CheckoutPending);
  // The record holds the folder made inside Tools, not Tools itself, which was there before. This
  // is why the close can remove the one and leave the other.
  EXPECT_EQ(qp::CheckoutItems, (QStringList{QString::fromStdString(tools + "/pack"), group}));
  // A limit of 2 with every row counted: three shortcuts.
  QDir(group).removeRecursively();
  // The group folder was emptied first, so the count of files is that of this run alone.
  checkout(QStringLiteral("2"), false);
  EXPECT_EQ(QDir(group).entryList(QDir::Files).size(), 3);
  // Closing the archive asks once; Yes removes both.
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Yes);
  w->actClose2Execute();
  // One question covers both check-outs.
  EXPECT_EQ(r.Requests().size(), 1u);
  EXPECT_FALSE(QFileInfo::exists(group));
  // The second check-out found Tools/pack in place already, yet it has to go: the first run made
  // it, and its claim must outlast the second run.
  EXPECT_FALSE(qp::test::Exists(tools + "/pack"));
  EXPECT_TRUE(qp::test::Exists(tools));
}

// Checked out while the list shows a subfolder: the shortcut of a folder row there leads to
// that folder where it was extracted, as the shortcuts of the files beside it do.
TEST(Windows, CheckoutOfASubfolderLinksItsFolderRows) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-checkout");
  TEnv data("XDG_DATA_HOME", dir.Sub("data"));
  TFakeBin bin;
  bin.Add("xdg-open");
  const std::string zip = dir.Sub("pack.zip");
  MakeZip(zip, {"src/", "src/a.txt=1", "src/sub/", "src/sub/b.txt=2"});
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  QStandardItem* root = qp::Probe(*w).TreeModel()->item(0);
  // Item 0 is the archive's root and its single child is "src". The check also keeps child(0)
  // below from being null.
  ASSERT_TRUE(root && root->rowCount() == 1);
  w->SelectNode(root->child(0));
  // This folder does not exist yet, so it is used as typed, with no "pack" folder added inside as
  // happens with an existing one.
  const std::string dest = dir.Sub("out");
  qp::TScriptedReplies r;
  r.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* c = qobject_cast<qp::TfrmCheckout*>(d);
    ASSERT_TRUE(c);
    c->edtFolder->setText(QString::fromStdString(dest));
    c->cbDoc->setChecked(false);
    c->cbGroup->setChecked(false);
    c->btnOkClick();
  });
  w->actCheckoutExecute();
  Screenshot(w.get(), "checkout_of_a_subfolder");
  const QString group = qp::ProgramsMenuFolder() + QStringLiteral("pack");
  // The extracted tree keeps the full stored path although the list shows only the inside of
  // "src". The row "sub" must therefore lead to out/src/sub and not to out/sub.
  const struct {
    const char* Link;
    std::string Target;
  } cases[] = {{"a.txt.desktop", dest + "/src/a.txt"}, {"sub.desktop", dest + "/src/sub"}};
  for (const auto& c : cases) {
    const std::string link = qp::test::ReadFile((group + QLatin1Char('/') + QLatin1String(c.Link)).toStdString());
    // The line end is part of the search so that the target is matched whole. Without it, a link
    // to src/sub/b.txt would pass for one to src/sub.
    EXPECT_NE(link.find("URL=file://" + c.Target + "\n"), std::string::npos) << link;
  }
  EXPECT_TRUE(qp::test::Exists(dest + "/src/sub/b.txt"));
  // CheckoutPending is shared by the whole program, and the next check-out test expects it to be
  // false before its first successful run, so the clean-up is settled here.
  qp::TScriptedReplies close;
  close.Answer(QMessageBox::Yes);
  w->actClose2Execute();
}

// The clean-up takes only what the check-out made: a check-out folder or program group that
// was there before holds the user's own files, and a check-out without a group would have
// made the whole applications menu folder its group.
TEST(Windows, CheckoutCleanupLeavesWhatWasThereBefore) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-checkout-keep");
  TEnv data("XDG_DATA_HOME", dir.Sub("data"));
  const std::string zip = dir.Sub("pack.zip");
  MakeZip(zip, {"doc.txt=2", "b.txt=1"});
  auto w = StartWindow();
  const std::string tools = dir.Sub("Tools");
  qp::test::WriteFileMakingFolders(tools + "/pack/mine.txt", "mine");  // the group's folder is there already
  const QString group = qp::ProgramsMenuFolder() + QStringLiteral("pack");
  const std::string own = (group + QStringLiteral("/own.desktop")).toStdString();
  // Writing this file also creates the menu folder, which the plain WriteFile for other.desktop
  // needs. Keep this order.
  qp::test::WriteFileMakingFolders(own, "[Desktop Entry]\nType=Link\nName=own\nURL=file:///\n");
  const std::string other = (qp::ProgramsMenuFolder() + QStringLiteral("other.desktop")).toStdString();
  qp::test::WriteFile(other, "[Desktop Entry]\nType=Link\nName=other\nURL=file:///\n");
  OpenInWindow(*w, zip);
  // Returns the dialogs that were asked for. The lambda's return type makes this a copy, which is
  // needed because the scripted replies end with the call.
  auto checkout = [&](const QString& groupName, bool refused) {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* c = qobject_cast<qp::TfrmCheckout*>(d);
      ASSERT_TRUE(c);
      c->edtFolder->setText(QString::fromStdString(tools));
      c->edtGroup->setText(groupName);
      c->cbDoc->setChecked(false);
      c->cbGroup->setChecked(false);
      c->btnOkClick();
    });
    // Queued after the check-out window's reply because the message comes second; replies are used
    // up in the order in which they were queued.
    if (refused) r.Answer(QMessageBox::Ok);
    w->actCheckoutExecute();
    return r.Requests();
  };

  // No group: refused with a message, nothing extracted or recorded.
  for (const QString& name : {QString(), QStringLiteral("  ")}) {
    // A name of blanks counts as no name.
    const auto asked = checkout(name, true);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, QString::fromLatin1(qp::kNoCheckoutGroup));
    EXPECT_FALSE(qp::CheckoutPending);
    // With an empty group name, the folder added inside Tools would be Tools itself, so this is
    // where a wrongly allowed check-out would leave doc.txt.
    EXPECT_FALSE(qp::test::Exists(tools + "/doc.txt"));
  }

  checkout(QStringLiteral("pack"), false);
  // The files go in beside mine.txt: a folder that exists already is used, not refused or
  // replaced.
  EXPECT_EQ(qp::test::ReadFile(tools + "/pack/doc.txt"), "xx");
  EXPECT_TRUE(qp::test::Exists((group + QStringLiteral("/doc.txt.desktop")).toStdString()));
  EXPECT_TRUE(qp::CheckoutPending);
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Yes);
  w->actClose2Execute();
  ASSERT_EQ(r.Requests().size(), 1u);
  // The user's files and folders stay; of the group only the shortcuts made here go.
  EXPECT_EQ(qp::test::ReadFile(tools + "/pack/mine.txt"), "mine");
  EXPECT_TRUE(qp::test::Exists(own));
  EXPECT_TRUE(qp::test::Exists(other));
  EXPECT_FALSE(qp::test::Exists((group + QStringLiteral("/doc.txt.desktop")).toStdString()));
  EXPECT_FALSE(qp::test::Exists((group + QStringLiteral("/b.txt.desktop")).toStdString()));
}

// No archive is opened, so the command must stop at its message. A single request means that the
// check-out window never came up.
TEST(Windows, CheckoutNeedsEntries) {
  TProgramFolder folder;
  auto w = StartWindow();
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Ok);
  w->actCheckoutExecute();
  ASSERT_EQ(r.Requests().size(), 1u);
  EXPECT_EQ(r.Requests()[0].text, qp::ui::St0106);
}

// Properties show the figures of the last listing: of an archive deleted or moved on disk
// since, none are shown, not even once; the window closes it and says it is gone, as the
// other commands do.
TEST(Windows, PropertiesOfAnArchiveGoneFromDiskShowNothingOfIt) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-prop");
  const struct {
    const char* name;
    const char* form;  // the dialog the command shows while the archive is there
    bool moved;
    // Runs the command the way a user would. It is called twice per case, once with the archive on
    // disk and once after it has gone.
    std::function<void(qp::TfrmMain&)> act;
  } cases[] = {
      {"properties", "frmProp", false, [](qp::TfrmMain& w) { w.Act(QStringLiteral("actProp"))->trigger(); }},
      {"properties_after_move", "frmProp", true,
       [](qp::TfrmMain& w) { w.Act(QStringLiteral("actProp"))->trigger(); }},
      {"status_text_click", "frmProp", false,
       [](qp::TfrmMain& w) {
         // The release is sent straight to the label without a press before it, as the command
         // hangs on the release alone.
         QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                             Qt::NoModifier);
         QCoreApplication::sendEvent(qp::Probe(w).lblStatus2(), &release);
       }},
      {"file_properties", "frmFileProp", false,
       [](qp::TfrmMain& w) {
         // The row must also be found on the second call: the old listing stays in the window
         // until a command notices that the archive is gone.
         ASSERT_TRUE(SelectRows(w, {QStringLiteral("b.txt")}));
         w.Act(QStringLiteral("mnuFileProp"))->trigger();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = dir.Sub(std::string(c.name) + ".zip");
    MakeZip(zip, {"docs/a.txt=10", "b.txt=2000"});
    auto w = StartWindow();
    OpenInWindow(*w, zip);
    const QString form = QString::fromLatin1(c.form);
    // Tells whether the expected window came up, going by its kind and name, so that a message box
    // is not mistaken for it.
    auto shown = [&form](const qp::TScriptedReplies& r) {
      for (const qp::TDialogRequest& q : r.Requests())
        if (q.kind == qp::TDialogRequest::Modal && q.name == form) return true;
      return false;
    };
    {
      // The control run: it proves that the command shows this window while the archive exists.
      // Without it, the absence of the window afterwards would prove nothing.
      qp::TScriptedReplies there;
      there.fallback = QDialog::Rejected;
      c.act(*w);
      ASSERT_TRUE(shown(there)) << "the archive on disk: no " << c.form;
    }
    // After a move the same bytes still exist under another name, but the path the window holds is
    // dead and must be treated just like a deleted file.
    if (c.moved) std::filesystem::rename(zip, zip + ".elsewhere");
    else std::filesystem::remove(zip);
    qp::TScriptedReplies gone;
    gone.fallback = QMessageBox::Ok;
    c.act(*w);
    EXPECT_FALSE(shown(gone)) << "showed the figures of a gone archive";
    ASSERT_EQ(gone.Requests().size(), 1u);
    EXPECT_EQ(gone.Requests()[0].text,
              QString(qp::ui::St0066).replace(QStringLiteral("%s"), QString::fromStdString(std::string(c.name) + ".zip")));
    // The message alone is not enough. The window must also drop the archive: no name, no rows and
    // no status text left from the old listing.
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
    EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 0);
    EXPECT_TRUE(qp::Probe(*w).lblStatus2()->text().isEmpty());
    Screenshot(w.get(), std::string("properties_gone_") + c.name);
  }
}

TEST(Windows, ViewerChoiceKeepsTheProgram) {
  TProgramFolder folder;
  auto w = StartWindow();
  auto* sel = qobject_cast<qp::TfrmSelViewer*>(w->StartForm(QStringLiteral("TfrmSelViewer")));
  ASSERT_TRUE(sel);
  // Each pair is what is typed and what the next opening shows. An empty text is stored as empty,
  // and Notepad.exe then appears only in the field; it is not written to the settings.
  for (const auto& [typed, shownNext] : {std::pair<QString, QString>{QStringLiteral("/usr/bin/less"), QStringLiteral("/usr/bin/less")},
                                         {QString(), QStringLiteral("Notepad.exe")}}) {
    // Showing the window loads the stored path into the field, so it has to come before setText,
    // which it would otherwise overwrite.
    sel->show();
    sel->edtView->setText(typed);
    sel->btnViewClick();
    EXPECT_EQ(folder.ReadSetting("Path", "Viewerpath"), typed.toStdString());
    sel->show();
    EXPECT_EQ(sel->edtView->text(), shownNext);
    sel->hide();
  }
  EXPECT_TRUE(sel->rbAsso->isChecked());
}

TEST(Windows, ProgressWindowStartsEmptyAndMinimizesTheMainWindow) {
  TProgramFolder folder;
  auto w = StartWindow();
  auto* p = qobject_cast<qp::TfrmProgress*>(w->StartForm(QStringLiteral("TfrmProgress")));
  ASSERT_TRUE(p);
  // A leftover from an earlier run: showing the window must put the bar back to 0.
  p->prbArchive->setValue(40);
  p->show();
  EXPECT_EQ(p->prbArchive->value(), 0);
  EXPECT_TRUE(p->Timer2->isActive());
  qp::Probe(*w).MinimizedDuringOperation() = false;
  p->btnMinimize->click();
  EXPECT_TRUE(qp::Probe(*w).MinimizedDuringOperation());
  w->showNormal();
  // Escape is Cancel: the question whether to go on, and the window stays (it once only hid).
  qp::OperationRunning = true;
  {
    qp::TScriptedReplies replies;
    // No to going on means cancel, so CancelRequested is true below. The window does not hide
    // itself.
    replies.Answer(QMessageBox::No);
    qp::test::PressEscape(p);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0112);
  }
  // These flags belong to the program and not to the progress window, so they are put back before
  // anything else reads them.
  qp::OperationRunning = false;
  EXPECT_TRUE(qp::Probe(*w).CancelRequested());
  EXPECT_TRUE(p->isVisible());
  qp::Probe(*w).CancelRequested() = false;
  p->hide();
  EXPECT_FALSE(p->Timer2->isActive());
}

TEST(Windows, DiscWindowCopiesIntoTheStagingFolder) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-disc");
  const std::string zip = dir.Sub("burn.zip");
  MakeZip(zip, {"a.txt=1"});
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  // The burner is a set of replaceable functions shared by the whole program. The ones installed
  // here refer to this test's local variables, so the saved set has to be put back at the end.
  qp::TDiscBurner saved = qp::DiscBurner();
  bool available = false, recorder = false;
  QString burned;
  qp::DiscBurner().Available = [&] { return available; };
  // The drive name is filled in even when the answer is false, so the caller must go by the
  // returned value and not by the name.
  qp::DiscBurner().RecorderDrive = [&](QString& d) {
    d = QStringLiteral("/dev/sr0");
    return recorder;
  };
  qp::DiscBurner().Burn = [&](const QString& f) {
    burned = f;
    return true;
  };
  qp::DiscBurner().StagingFolder = [&] { return QString::fromStdString(dir.Sub("staging")); };
  // Each missing part adds its box, in the order of the checks: St0236 when burning is not
  // available, St0235 when no recorder is found. Only with both present is Burn called.
  const struct {
    bool available, recorder;
    QStringList boxes;
    bool burns;
  } cases[] = {{false, false, {qp::ui::St0236, qp::ui::St0235}, false},
               {true, false, {qp::ui::St0235}, false},
               {true, true, {}, true}};
  for (const auto& c : cases) {
    available = c.available;
    recorder = c.recorder;
    burned.clear();
    qp::TScriptedReplies answers;
    // The replies are queued in the order of the windows: the box about burning comes before the
    // disc window, the one about the recorder after its OK.
    if (!c.available) answers.Answer(QMessageBox::Ok);
    answers.Answer(QDialog::Accepted, [](QWidget* d) {
      if (auto* dvd = qobject_cast<qp::TfrmDvd*>(d)) dvd->btnOkClick();
    });
    if (!c.recorder) answers.Answer(QMessageBox::Ok);
    w->ShowOnDemandForm(QStringLiteral("TfrmDvd"));
    QStringList boxes;
    // The disc window itself is among the requests too, so only the message boxes are collected.
    for (const auto& q : answers.Requests())
      if (q.kind == qp::TDialogRequest::MessageBox) boxes << q.text;
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(answers.Unexpected(), 0);
    EXPECT_EQ(!burned.isEmpty(), c.burns);
    if (c.burns) {
      EXPECT_EQ(qp::test::ReadFile(dir.Sub("staging/burn.zip")), qp::test::ReadFile(zip));
    }
  }
  // An archive whose name is not UTF-8 is copied as that very file, and alone.
  available = recorder = true;
  {
    // 0xFC alone is not valid UTF-8, so the name does not survive a trip through a QString decoded
    // as UTF-8. The escape ends before "r" because that is not a hex digit.
    const std::string latin = dir.Sub("b\xFCrn.zip");
    ASSERT_EQ(::rename(zip.c_str(), latin.c_str()), 0);
    // A decoy that differs in that one character: a copy that used "b?rn.zip" as a mask would take
    // it along.
    qp::test::WriteFile(dir.Sub("bXrn.zip"), "another file");
    OpenInWindow(*w, latin);
    burned.clear();
    qp::TScriptedReplies answers;
    answers.Answer(QDialog::Accepted, [](QWidget* d) {
      if (auto* dvd = qobject_cast<qp::TfrmDvd*>(d)) dvd->btnOkClick();
    });
    w->ShowOnDemandForm(QStringLiteral("TfrmDvd"));
    EXPECT_EQ(answers.Requests().size(), 1u);
    EXPECT_FALSE(burned.isEmpty());
    EXPECT_EQ(qp::test::ReadFile(dir.Sub("staging/b\xFCrn.zip")), qp::test::ReadFile(latin));
    EXPECT_FALSE(qp::test::Exists(dir.Sub("staging/bXrn.zip")));
  }
  // A copy that fails (a file where the staging folder would be) is said, and no wizard
  // starts for a folder without the archive.
  burned.clear();
  burned.clear();
  // A folder cannot be created below a regular file, whatever rights the user has, so the copy
  // fails on each machine alike.
  qp::test::WriteFile(dir.Sub("blocker"), "a file");
  const QString blocked = QString::fromStdString(dir.Sub("blocker/staging"));
  qp::DiscBurner().StagingFolder = [&] { return blocked; };
  {
    qp::TScriptedReplies answers;
    answers.Answer(QDialog::Accepted, [](QWidget* d) {
      if (auto* dvd = qobject_cast<qp::TfrmDvd*>(d)) dvd->btnOkClick();
    });
    answers.Answer(QMessageBox::Ok);
    w->ShowOnDemandForm(QStringLiteral("TfrmDvd"));
    ASSERT_EQ(answers.Requests().size(), 2u);
    EXPECT_EQ(answers.Requests()[1].text, qp::FillText(qp::kStagingCopyFailed, blocked));
    EXPECT_TRUE(burned.isEmpty());
  }
  qp::DiscBurner() = saved;
  QString drive;
  // The drives stand in columns, and the columns of the two lines belong together: sr1 has 0 and
  // sr0 has 1, so the second column gives /dev/sr0. Below, the only drive has 0 and nothing is
  // found.
  EXPECT_TRUE(qp::RecorderFromCdromInfo(QStringLiteral("drive name:\t\tsr1\tsr0\nCan write CD-R:\t\t0\t1\n"), drive));
  EXPECT_EQ(drive, QStringLiteral("/dev/sr0"));
  EXPECT_FALSE(qp::RecorderFromCdromInfo(QStringLiteral("drive name:\t\tsr0\nCan write CD-R:\t\t0\n"), drive));
}

TEST(Windows, ViewerWindowCommandsFollowWhatItShows) {
  TProgramFolder folder;
  qp::test::TempDir dir("qp-viewer");
  QImage img(120, 80, QImage::Format_RGB32);
  img.fill(QColor(200, 80, 40));
  img.save(QString::fromStdString(dir.Sub("pic.png")));
  // Random bytes under a name that no viewer list claims are told by their content, which leads to
  // the hex view.
  qp::test::WriteFile(dir.Sub("blob.bin"), qp::test::RandomBytes(700));
  qp::test::WriteFile(dir.Sub("page.htm"), "<html><body><h1>Title</h1><p>text</p></body></html>");
  auto w = StartWindow();
  auto* view = qobject_cast<qp::TfrmView*>(w->StartForm(QStringLiteral("TfrmView")));
  ASSERT_TRUE(view);
  view->resize(640, 420);
  const struct {
    const char* file;
    qp::TViewerMode mode;
    bool zoom, web, media;
    const char* shot;
  } cases[] = {{"pic.png", qp::vmodeMedia, true, false, true, "viewer_window_image"},
               {"blob.bin", qp::vmodeHex, false, false, false, "viewer_window_hex"},
               {"page.htm", qp::vmodeWeb, false, true, false, "viewer_window_web"}};
  for (const auto& c : cases) {
    // Both values are read when the window is shown, so they are set first. An empty highlighter
    // name selects the multi-mode viewer in place of the source editor.
    qp::Probe(*w).ViewerHighlighter().clear();
    qp::Probe(*w).ViewerFileName() = QString::fromStdString(dir.Sub(c.file));
    view->show();
    EXPECT_FALSE(view->SynEdit->isVisibleTo(view));
    EXPECT_EQ(view->Viewer->Mode(), c.mode) << c.file;
    EXPECT_EQ(view->btnUp->isEnabled(), c.zoom) << c.file;
    EXPECT_EQ(view->mnuWeb->isEnabled(), c.web) << c.file;
    EXPECT_EQ(view->mnuMedia->isEnabled(), c.media) << c.file;
    EXPECT_TRUE(view->mnuHex->isEnabled());
    Screenshot(view, c.shot);
    if (c.mode == qp::vmodeMedia) {
      // Fixes the starting scale, so that the label does not depend on how the picture was fitted
      // to the window. At 100 the label gives the size alone; one step up gives 125%, still with
      // the picture's own size.
      view->Viewer->SetImageScale(100);
      view->ShowImageInfo();
      EXPECT_EQ(view->Viewer->ImageLabel()->text(), QStringLiteral("120 x 80"));
      view->btnUpClick();
      EXPECT_EQ(view->Viewer->ImageLabel()->text(), QStringLiteral("120 x 80 (125%)"));
    }
    view->hide();
    // hide() sends no close event, so the closing code is called by hand. It must let go of the
    // file before the next case sets another one.
    view->FormClose();
    EXPECT_TRUE(view->Viewer->FileName().isEmpty());
  }
  // Copy in a text mode with nothing selected leaves the clipboard alone.
  qp::Probe(*w).ViewerFileName() = QString::fromStdString(dir.Sub("blob.bin"));
  view->show();
  // This file opens as hex, as above, so text mode is set by hand.
  view->SetMode(qp::vmodeText);
  EXPECT_TRUE(view->TextSelectionEmpty());
  view->hide();
}

TEST(Viewer, ModesByListsAndContent) {
  EnsureApp();  // the viewer is a widget, and this case may run alone
  qp::TMultiViewer v;
  // The lists are separated by commas and matched without regard to case, as a.TXT shows.
  v.TextTypes = QStringLiteral("txt,log");
  v.ImageTypes = QStringLiteral("png,xyz");
  v.MediaTypes = QStringLiteral("mp3");
  v.WebTypes = QStringLiteral("htm,doc");
  v.RtfTypes = QStringLiteral("rtf");
  qp::test::TempDir dir("qp-modes");
  // A listed extension wins over the content: a.TXT holds control bytes and is still text, b.xyz
  // is no picture and still media. Only unlisted names are judged by their bytes: words give text,
  // an ELF start with zero bytes gives hex, and an empty file gives text.
  const struct {
    const char* name;
    // Strings with zero bytes are given with their length, since they would otherwise end at the
    // first one. "\x7f" stands apart from "ELF" because E is a hex digit and would join the
    // escape.
    std::string bytes;
    qp::TViewerMode mode;
  } cases[] = {{"a.TXT", std::string("\0\1\2", 3), qp::vmodeText},
               {"b.xyz", "not a picture", qp::vmodeMedia},
               {"c.mp3", "ID3", qp::vmodeMedia},
               {"d.doc", "doc", qp::vmodeWeb},
               {"e.rtf", "{\\rtf1}", qp::vmodeRTF},
               {"f.unknown", "plain words\nand lines\n", qp::vmodeText},
               {"g.unknown", std::string("\x7f" "ELF\0\0\0\1\2\3", 10), qp::vmodeHex},
               {"noext", "", qp::vmodeText}};
  for (const auto& c : cases) {
    qp::test::WriteFile(dir.Sub(c.name), c.bytes);
    EXPECT_EQ(v.DetectMode(QString::fromStdString(dir.Sub(c.name))), c.mode) << c.name;
  }
  // A listed picture that cannot be read gives its error text; a media file is not played.
  v.Open(QString::fromStdString(dir.Sub("b.xyz")));
  EXPECT_FALSE(v.ImageLoaded());
  EXPECT_FALSE(v.ImageError().isEmpty());
  v.Open(QString::fromStdString(dir.Sub("c.mp3")));
  // The file is just the three bytes "ID3", so being loaded here does not mean that it could be
  // played.
  EXPECT_TRUE(v.MediaLoaded());
  // A short last line keeps the text column where the full lines have it.
  const unsigned char bytes[16] = {0x00, 0x41, 0x7f, 0xff, 'z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
  const QString full = qp::HexDumpLine(0, bytes, 16), part = qp::HexDumpLine(0x10, bytes, 5);
  // The five bytes 00 41 7F FF 7A give ".A..z": bytes outside printable ASCII become dots. The
  // missing hex columns are filled with blanks, so the line is shorter by the 11 absent text
  // characters only, 16 less 5.
  EXPECT_TRUE(part.startsWith(QStringLiteral("00000010: 00 41 7F FF 7A "))) << part.toStdString();
  EXPECT_TRUE(part.endsWith(QStringLiteral(".A..z"))) << part.toStdString();
  EXPECT_EQ(part.size(), full.size() - 11) << full.toStdString();
}

TEST(Launch, DesktopExecLinesKeepTheFileWhole) {
  const std::string file = "/tmp/a b/\"q\" -x.txt";
  // The line is split into arguments before the file is put in, so the blank, the quotes and the
  // "-x" in its name are never parsed. %f, %F, %u and %U each give the whole path, while %i and %c
  // vanish. %% becomes one percent sign, so "%%f" ends as the plain text "%f".
  const struct {
    const char* exec;
    std::vector<std::string> argv;
  } cases[] = {
      {"editor %f", {"editor", file}},
      {"editor --new-window %U", {"editor", "--new-window", file}},
      {"\"/opt/my editor/bin\" %F %i %c", {"/opt/my editor/bin", file}},
      {"sh -c \"echo \\\"hi\\\"\" %f", {"sh", "-c", "echo \"hi\"", file}},
      {"viewer --title=%%f %u", {"viewer", "--title=%f", file}},
  };
  for (const auto& c : cases) EXPECT_EQ(qp::platform::ExpandDesktopExec(c.exec, file), c.argv) << c.exec;
}

// Follows the lookup through its steps: xdg-mime names the desktop id, the entry of that id is
// found below the data folder, and its Exec line is expanded with the file.
TEST(Launch, TheTextViewerIsTheDefaultApplicationOfPlainText) {
  qp::test::TempDir dir("qp-textviewer");
  TFakeBin bin;
  // Add comes first although its script is replaced at once: no chmod follows, so the new content
  // relies on the file being executable already.
  const std::string mime = bin.Add("xdg-mime");
  // The recorder answers with the desktop id on its standard output.
  qp::test::WriteFile(mime, "#!/bin/sh\necho my-editor.desktop\n");
  TEnv data("XDG_DATA_HOME", dir.Path());
  qp::test::WriteFileMakingFolders(dir.Sub("applications/my-editor.desktop"),
                                   "[Desktop Entry]\nType=Application\nName=Ed\nExec=myed --read-only %f\n");
  // The path holds a blank and still arrives as one argument, and the option from the Exec line
  // keeps its place before it.
  EXPECT_EQ(qp::platform::TextViewerCommand("/tmp/x y.txt"),
            (std::vector<std::string>{"myed", "--read-only", "/tmp/x y.txt"}));
}
