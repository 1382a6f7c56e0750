// The extract-to dialog of -et and -etl, driven as a user would: the history of targets kept
// and offered again, a folder that does not exist yet, the new-folder dialog, the options,
// Cancel and the Go button.
#include <algorithm>
#include <cstring>

#include <QCheckBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/HistoryCombo.h"
#include "platform/registry.h"
#include "shell/ExtractTo.h"
#include "shell/Prompts.h"
#include "shell/ShellTexts.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/FolderWay.h"
#include "tests/support/KeyPress.h"

namespace qp::shell::test {
namespace {

using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

// Rows are read from top to bottom, so comparing the result checks the order of the list as well
// as its content.
QStringList Items(const THistoryComboBox* box) {
  QStringList l;
  for (int i = 0; i < box->count(); ++i) l << box->itemText(i);
  return l;
}

// Each test makes an archive under Root, starts the shell run with Open and then works the real
// widgets of the dialog it gets back. The click on a button does its work before it returns, so
// files, exit code and history can be checked on the next line without waiting.
class ShellExtractToTest : public ShellTest {
 protected:
  // in/t.zip holding readme.txt and docs/guide.txt (Info-ZIP).
  std::string MakeZip(const std::string& name = "t.zip") {
    MakeSource();
    EXPECT_TRUE(Peer({"zip", "-q", Root.Sub("in/" + name), "readme.txt", "docs/guide.txt"}, Root.Sub("src")));
    return Root.Sub("in/" + name);
  }

  // Runs the verb up to the dialog, which the verb leaves showing.
  TfrmExtractAdd* Open(const QStringList& args) {
    // The new run is made before the assignment destroys the form of the run before it. The dialog
    // is found as a child of its form, so a pointer from an earlier Open must not be used after
    // the next one.
    Form = RunShell(args, [this](TfrmMainAdd& f) {
      // Stands in for opening a folder on the desktop: the path is recorded and success reported,
      // so a test can check what would have been opened.
      f.OpenDocument = [this](const std::string& path) {
        Opened.push_back(path);
        return true;
      };
    });
    auto* d = Form->findChild<TfrmExtractAdd*>();
    // A fatal assertion cannot be used in a function that returns a value. When the dialog is
    // missing the failure is recorded and null returned, which is why tests that go on to use the
    // pointer assert it first.
    EXPECT_TRUE(d && d->isVisible());
    return d;
  }

  // Sets the text of the combo box as if typed, without choosing a history row, then runs the
  // extraction to its end.
  void Extract(TfrmExtractAdd* d, const std::string& target) {
    d->cboPath->setEditText(QString::fromStdString(target));
    d->btnExtract->click();
  }

  // Keeps the latest run alive after Open returns, so its exit code and termination flag can still
  // be read once the dialog has closed.
  std::unique_ptr<TfrmMainAdd> Form;
  // Collects over all runs of one test; Open does not clear it.
  std::vector<std::string> Opened;
};

TEST_F(ShellExtractToTest, OpensOnTheArchivesFolderAndExtractsThere) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  // No answer is scripted here, and the empty request list further down proves that extracting
  // into a folder without clashing files asks nothing.
  TScriptedReplies replies;
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(zip)});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Quillpack - Extract"));
  EXPECT_EQ(d->cboPath->currentText().toStdString(), Root.Sub("in"));
  EXPECT_EQ(d->TreeSelectedPath().toStdString(), Root.Sub("in"));
  EXPECT_TRUE(d->rbAll->isChecked());
  EXPECT_FALSE(d->rbSel->isEnabled());
  EXPECT_TRUE(d->ckbOverwrite->isChecked());
  EXPECT_TRUE(d->ckbFolders->isChecked());
  EXPECT_FALSE(d->ckbShowFolder->isChecked());
  Screenshot(d, "shell_extract_to");
  d->btnExtract->click();
  EXPECT_TRUE(replies.Requests().empty());
  EXPECT_EQ(ReadFile(Root.Sub("in/readme.txt")), "read me\n");
  EXPECT_TRUE(fs::exists(Root.Sub("in/docs/guide.txt")));
  // Extracting ends the whole run, not just the dialog.
  EXPECT_TRUE(Form->TerminateRequested());
  EXPECT_EQ(Form->ExitCode(), 0);
  EXPECT_EQ(ReadRegistryHistory(), QStringList{QString::fromStdString(Root.Sub("in"))});
}

// The tree's folders are read in the background: once those on the way are read (and
// sorted, with many folders before the target on each level), the start folder and a folder
// chosen with Go are still selected and in view.
TEST_F(ShellExtractToTest, TreeShowsTheFolderOnceTheFoldersOnTheWayAreRead) {
  // With 20 folders named a10 to a29 before m on a level, the folder on the way sorts to row 21,
  // far enough down that the tree has to scroll. Two-digit numbers keep the order the same for
  // text and number sorting.
  constexpr int kBefore = 20;
  std::string level = Root.Sub("tree");
  // Three rounds give tree/m/m/m: each round fills the current level with its a folders and then
  // steps into m. The last m is made after the loop, since no round creates anything in it.
  for (int depth = 0; depth < 3; ++depth) {
    for (int i = 0; i < kBefore; ++i) fs::create_directories(level + "/a" + std::to_string(10 + i));
    level += "/m";
  }
  fs::create_directories(level);
  const QString deep = QString::fromStdString(level);
  // The first pass gives the deep folder as the start folder; the second starts elsewhere and
  // reaches it through the Go button.
  for (const bool go : {false, true}) {
    SCOPED_TRACE(go ? "Go" : "start folder");
    TfrmExtractAdd d;
    QFileSystemModel* model = d.ftTree->FolderModel();
    // The spy has to exist before the start folder is set, or folders loaded early would be
    // missing from its list and the wait below could run out.
    QSignalSpy read(model, &QFileSystemModel::directoryLoaded);
    d.SetStartFolder(go ? QString::fromStdString(Root.Sub("in")) : deep);
    d.show();
    if (go) {
      d.cboPath->setEditText(deep);
      d.btnGo->click();
    }
    // Called again on every poll of the wait, so it gathers all folders reported so far. The first
    // argument of directoryLoaded is the path of the folder read.
    const auto waySortedAndRead = [&] {
      QStringList loaded;
      for (const QList<QVariant>& a : read) loaded << a[0].toString();
      return qp::test::WayReadAndSorted(*model, deep, loaded, kBefore);
    };
    ASSERT_TRUE(QTest::qWaitFor(waySortedAndRead));
    // Looked up after the wait, because a plain model index is not kept up to date when sorting
    // moves the rows.
    const QModelIndex target = model->index(deep);
    EXPECT_EQ(d.ftTree->currentIndex(), target);
    EXPECT_EQ(d.TreeSelectedPath(), deep);
    EXPECT_EQ(d.destinationFolder(), deep);
    // Both rectangles are in viewport coordinates. A partly visible row is enough, while a row
    // scrolled out of view does not intersect.
    EXPECT_TRUE(d.ftTree->viewport()->rect().intersects(d.ftTree->visualRect(target)));
    Screenshot(&d, go ? "shell_extract_to_tree_go" : "shell_extract_to_tree_start");
  }
}

TEST_F(ShellExtractToTest, HistoryIsKeptAndOfferedAgain) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  // The archive manager's history is offered after this dialog's own targets.
  WriteFileMakingFolders(Root.Sub("config/Quillpack/qp.config.ini"), "[ExtractHistory]\n0=/from/main\n1=" +
                                                                          Root.Sub("out/one") + "\n");
  Extract(Open({QStringLiteral("-et"), QString::fromStdString(zip)}), Root.Sub("out/one"));
  Extract(Open({QStringLiteral("-et"), QString::fromStdString(zip)}), Root.Sub("out/two"));
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(zip)});
  // Newest first: out/two, then out/one, then what the settings file adds. That file lists out/one
  // too, but it is already offered, so only /from/main is appended.
  const QStringList expected{QString::fromStdString(Root.Sub("out/two")), QString::fromStdString(Root.Sub("out/one")),
                             QStringLiteral("/from/main")};
  EXPECT_EQ(Items(d->cboPath), expected);
  Screenshot(d, "shell_extract_to_history");
  // The settings file's history stays the archive manager's.
  EXPECT_EQ(ReadFile(Root.Sub("config/Quillpack/qp.config.ini")).find("out/two"), std::string::npos);
  d->btnCancel->click();
  EXPECT_TRUE(fs::exists(Root.Sub("out/one/readme.txt")));
  EXPECT_TRUE(fs::exists(Root.Sub("out/two/docs/guide.txt")));
}

TEST_F(ShellExtractToTest, HistoryHoldsTenNewestFirstWithoutRepeats) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  QStringList old;
  // Fills the history to its limit of ten, old0 being the newest and old9 the oldest.
  for (int i = 0; i < 10; ++i) old << QString::fromStdString(Root.Sub("old" + std::to_string(i)));
  WriteRegistryHistory(old);
  // A folder already in the list moves to the top; a new one pushes the oldest out.
  Extract(Open({QStringLiteral("-et"), QString::fromStdString(zip)}), Root.Sub("old5"));
  QStringList expected = old;
  // Reusing old5 gives old5, old0 to old4, old6 to old9: still ten entries, so nothing is dropped.
  expected.move(5, 0);
  EXPECT_EQ(ReadRegistryHistory(), expected);
  Extract(Open({QStringLiteral("-et"), QString::fromStdString(zip)}), Root.Sub("new"));
  expected.prepend(QString::fromStdString(Root.Sub("new")));
  // The new folder would be the eleventh entry, so old9 at the end goes.
  expected.removeLast();
  EXPECT_EQ(ReadRegistryHistory(), expected);
  std::string value;
  // Values count from H0, so H10 would be an eleventh entry. Reading it directly shows that
  // nothing is stored past the limit, whatever the list reader returns.
  EXPECT_FALSE(platform::RegistryReadString(platform::RegistryRoot::CurrentUser, kExtractFoldersKey, "H10", value));
}

// An archive in a folder whose name is not UTF-8 extracts into that folder, not into a new
// one named with its stray bytes replaced; the history keeps the name by its bytes, so the
// folder chosen from it again is the same one.
TEST_F(ShellExtractToTest, FolderWhoseNameIsNotUtf8IsTheTargetAndStaysInTheHistory) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  // The single byte E9 at the end of the name is not a valid UTF-8 sequence.
  const std::string folder = Root.Sub("caf\xe9");
  fs::create_directories(folder);
  fs::rename(MakeZip(), folder + "/t.zip");
  // QString::fromStdString would decode the name as UTF-8 and lose the stray byte, so the path
  // goes through NameText, and the expected folder below does too.
  const QString archive = qp::NameText(folder + "/t.zip");
  TScriptedReplies replies;
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), archive});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->destinationFolder(), qp::NameText(folder));
  Screenshot(d, "shell_extract_to_name_not_utf8");
  d->btnExtract->click();
  EXPECT_EQ(ReadFile(folder + "/readme.txt"), "read me\n");
  // These three bytes are the UTF-8 form of U+FFFD, the character a decoder puts in place of a
  // byte it cannot read.
  EXPECT_FALSE(fs::exists(Root.Sub("caf\xef\xbf\xbd"))) << "no folder of the replaced name";
  std::string value;
  ASSERT_TRUE(platform::RegistryReadString(platform::RegistryRoot::CurrentUser, kExtractFoldersKey,
                                           "H0", value));
  // Compared as bytes, without passing through QString, so a replaced character could not go
  // unnoticed.
  EXPECT_EQ(value, folder);

  // Clears the first extraction, so that readme.txt can only come from the second one.
  fs::remove(folder + "/readme.txt");
  fs::remove_all(folder + "/docs");
  // The first archive was moved away, so a new one is made in the in folder. The dialog thus
  // starts elsewhere, and the odd folder can be reached only through the history.
  d = Open({QStringLiteral("-et"), QString::fromStdString(MakeZip())});
  ASSERT_TRUE(d);
  // Row 0 is the newest target, the folder just extracted to.
  d->cboPath->setCurrentIndex(0);
  EXPECT_EQ(d->destinationFolder(), qp::NameText(folder));
  d->btnExtract->click();
  EXPECT_EQ(ReadFile(folder + "/readme.txt"), "read me\n");
  EXPECT_TRUE(replies.Requests().empty());
}

TEST_F(ShellExtractToTest, TypedFolderThatDoesNotExistIsCreated) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  TScriptedReplies replies;
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(zip)});
  // Go reports a folder that is not there yet; Extract makes it.
  replies.Answer(QMessageBox::Ok);
  d->cboPath->setEditText(QString::fromStdString(Root.Sub("out/new/deeper")));
  d->btnGo->click();
  // Fatal, because the next line reads the first request and would go out of range on an empty
  // list.
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, QStringLiteral("Could not find the folder:") + QString::fromStdString(Root.Sub("out/new/deeper")));
  EXPECT_FALSE(fs::exists(Root.Sub("out/new")));
  d->btnExtract->click();
  // All missing levels of the path are made, not just the last.
  EXPECT_EQ(ReadFile(Root.Sub("out/new/deeper/readme.txt")), "read me\n");
  // A relative name is taken from the archive's folder.
  Extract(Open({QStringLiteral("-et"), QString::fromStdString(zip)}), "relative");
  EXPECT_TRUE(fs::exists(Root.Sub("in/relative/docs/guide.txt")));
}

// One run of the new-folder dialog: what is typed, how it is closed and what must come of it. Made
// and Refused are both false when the dialog ends quietly without a folder.
struct TNewFolderCase {
  // Becomes the last part of the test's name, so it must be unique and hold letters, digits or
  // underscores; "Ok" also selects the case that takes the screenshot.
  const char* Name;
  int Reply;
  const char* Typed;
  bool Made;
  bool Refused;  // the St0234 box
  // The typed folder is made before the run. It must survive the refusal, so the checks expect it
  // on disk although Made is false.
  bool Existing = false;
};

class NewFolder : public ShellExtractToTest, public ::testing::WithParamInterface<TNewFolderCase> {};

TEST_P(NewFolder, MadeOnlyWhenConfirmed) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const TNewFolderCase& c = GetParam();
  const std::string zip = MakeZip();
  if (c.Existing) fs::create_directories(Root.Sub("in/") + c.Typed);
  TScriptedReplies replies;
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(zip)});
  // The callback works on the open dialog and clicks the button that matches the scripted result.
  // It holds references to locals, which live until the test ends.
  replies.Answer(c.Reply, [&](QWidget* w) {
    auto* f = qobject_cast<TfrmCreateFolderAdd*>(w);
    // Inside the lambda a fatal assertion leaves only the lambda; the test itself goes on.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Create Folder"));
    EXPECT_EQ(f->lblPath->Caption().toStdString(), Root.Sub("in"));
    f->edtFolder->setText(QString::fromUtf8(c.Typed));
    if (std::string(c.Name) == "Ok") Screenshot(f, "shell_create_folder");
    if (c.Reply == mrOk) f->btnOk->click();
    else f->btnCancel->click();
  });
  // Answers are used in order, so the one for the refusal box is queued second, and before the
  // click that sets everything off.
  if (c.Refused) replies.Answer(QMessageBox::Ok);
  d->btnNew->click();
  const std::string made = Root.Sub("in/") + c.Typed;
  // Nothing else appears beside the archive.
  EXPECT_EQ(Tree(Root.Sub("in")).size(), c.Made || c.Existing ? 2u : 1u);
  // With an empty name the path is the in folder itself, which exists, so the check would fail
  // although nothing was made.
  if (*c.Typed) {
    EXPECT_EQ(fs::is_directory(made), c.Made || c.Existing);
  }
  if (c.Refused) {
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[1].text, QStringLiteral("Can not create folder!"));
  }
  // A folder that was made becomes the target at once; after a cancel or a refusal the target
  // stays as it was.
  EXPECT_EQ(d->cboPath->currentText().toStdString(), c.Made ? made : Root.Sub("in"));
  if (c.Made) {
    EXPECT_EQ(d->TreeSelectedPath().toStdString(), made);
    d->btnExtract->click();
    EXPECT_TRUE(fs::exists(made + "/readme.txt"));
  }
}

// "../escape" would land beside the in folder, so it must be refused, whereas an empty name just
// ends without a box.
INSTANTIATE_TEST_SUITE_P(Shell, NewFolder,
                         ::testing::Values(TNewFolderCase{"Ok", mrOk, "New", true, false},
                                           TNewFolderCase{"Cancel", mrCancel, "New", false, false},
                                           TNewFolderCase{"EmptyName", mrOk, "", false, false},
                                           TNewFolderCase{"OutsideRefused", mrOk, "../escape", false, true},
                                           TNewFolderCase{"ExistingRefused", mrOk, "docs0", false, true, true}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(ShellExtractToTest, OptionsAreUsedAndKept) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  // The old file clashes with an entry of the archive, so the run has to decide whether to ask.
  WriteFileMakingFolders(Root.Sub("out/readme.txt"), "old");
  TScriptedReplies replies;
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(zip)});
  d->ckbFolders->setChecked(false);
  // Cleared, this box means that existing files are replaced without a question. Checked, as it is
  // by default, the user is asked.
  d->ckbOverwrite->setChecked(false);
  d->ckbShowFolder->setChecked(true);
  Extract(d, Root.Sub("out"));
  // No question, every entry in the folder itself, the folder opened afterwards.
  EXPECT_TRUE(replies.Requests().empty());
  EXPECT_EQ(ReadFile(Root.Sub("out/readme.txt")), "read me\n");
  // Without folders, docs/guide.txt loses its docs part and lands directly in the target.
  EXPECT_TRUE(fs::exists(Root.Sub("out/guide.txt")));
  EXPECT_FALSE(fs::exists(Root.Sub("out/docs")));
  EXPECT_EQ(Opened, std::vector<std::string>{Root.Sub("out") + "/"});
  // The next dialog starts with the options as they were left.
  d = Open({QStringLiteral("-et"), QString::fromStdString(zip)});
  EXPECT_FALSE(d->ckbFolders->isChecked());
  EXPECT_FALSE(d->ckbOverwrite->isChecked());
  EXPECT_TRUE(d->ckbShowFolder->isChecked());
  Screenshot(d, "shell_extract_to_options");
  d->btnCancel->click();
}

TEST_F(ShellExtractToTest, ListOfArchivesIntoOneFolder) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string a = MakeZip("a.zip");
  EXPECT_TRUE(Peer({"zip", "-q", Root.Sub("in/b.zip"), "docs/deep/data.bin"}, Root.Sub("src")));
  // One archive path on each line, here with Windows line ends; the cancel test uses a plain
  // newline.
  WriteFile(Root.Sub("list.txt"), a + "\r\n" + Root.Sub("in/b.zip") + "\r\n");
  TfrmExtractAdd* d = Open({QStringLiteral("-etl"), QString::fromStdString(Root.Sub("list.txt"))});
  // The tree starts in the first archive's folder, not in the list file's.
  EXPECT_EQ(d->cboPath->currentText().toStdString(), Root.Sub("in"));
  Extract(d, Root.Sub("out"));
  EXPECT_TRUE(fs::exists(Root.Sub("out/readme.txt")));
  EXPECT_TRUE(fs::exists(Root.Sub("out/docs/deep/data.bin")));
  // The run deletes the list file when it is done, and it does so after Cancel as well.
  EXPECT_FALSE(fs::exists(Root.Sub("list.txt")));
}

// "Yes to All" answers for the archive in work: each archive of the dialog's list sets the
// overwrite question anew, so a later archive's files replace nothing unasked. They used to
// replace every existing file of the whole list without a word.
TEST_F(ShellExtractToTest, YesToAllHoldsForOneArchiveOfTheList) {
  for (const char* type : {"zip", "7z"}) {
    SCOPED_TRACE(type);
    // A missing 7zz skips the rest of the test in the second pass, after the zip pass has already
    // run.
    if (!Have(std::strcmp(type, "zip") == 0 ? "zip" : "7zz")) GTEST_SKIP() << "the peer is not installed";
    // Removes what the zip pass left, so both passes start from the same target.
    fs::remove_all(Root.Sub("out"));
    WriteFileMakingFolders(Root.Sub("first/readme.txt"), "first readme\n");
    WriteFileMakingFolders(Root.Sub("second/readme.txt"), "second readme\n");
    std::string list;
    // Both archives hold an entry named readme.txt with different content, so the final file tells
    // which archive wrote it last.
    for (const char* name : {"first", "second"}) {
      const std::string archive = Root.Sub(std::string("in/") + name + "." + type);
      fs::remove(archive);
      if (std::strcmp(type, "zip") == 0) EXPECT_TRUE(Peer({"zip", "-q", archive, "readme.txt"}, Root.Sub(name)));
      else EXPECT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", archive, "readme.txt"}, Root.Sub(name)));
      list += archive + "\r\n";
    }
    WriteFile(Root.Sub("list.txt"), list);
    WriteFileMakingFolders(Root.Sub("out/readme.txt"), "old readme\n");
    TScriptedReplies replies;
    // The first archive asks about "old readme" and gets Yes to All, so its file replaces it. The
    // second must ask again and gets No, which leaves "first readme". If the first answer carried
    // over, there would be one request and the file would read "second readme".
    replies.Answer(mrAll).Answer(mrNo);
    Extract(Open({QStringLiteral("-etl"), QString::fromStdString(Root.Sub("list.txt"))}), Root.Sub("out"));
    EXPECT_EQ(replies.Requests().size(), 2u) << "one question for each archive";
    EXPECT_EQ(ReadFile(Root.Sub("out/readme.txt")), "first readme\n");
  }
}

TEST_F(ShellExtractToTest, CancelAndEmptyPathEndTheRunWithoutExtracting) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  WriteFile(Root.Sub("list.txt"), zip + "\n");
  TfrmExtractAdd* d = Open({QStringLiteral("-etl"), QString::fromStdString(Root.Sub("list.txt"))});
  d->btnCancel->click();
  EXPECT_TRUE(Form->TerminateRequested());
  // Cancel is reported to the caller as exit code 1, whereas a finished extraction gives 0.
  EXPECT_EQ(Form->ExitCode(), 1);
  EXPECT_FALSE(fs::exists(Root.Sub("list.txt")));
  TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok);
  // A target of blanks counts as empty: the message is shown and the run ends, without a return to
  // the dialog.
  Extract(Open({QStringLiteral("-et"), QString::fromStdString(zip)}), "  ");
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, QStringLiteral("Can not find folder."));
  EXPECT_TRUE(Form->TerminateRequested());
  EXPECT_FALSE(fs::exists(Root.Sub("in/readme.txt")));
  // Neither the cancelled run nor the one with the blank target leaves an entry in the history.
  EXPECT_TRUE(ReadRegistryHistory().isEmpty());
}

TEST_F(ShellExtractToTest, SevenZipArchiveTakesTheOptions) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  MakeSource();
  // The whole docs folder is packed here, so the archive also holds docs/deep/data.bin, two levels
  // down.
  EXPECT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/t.7z"), "readme.txt", "docs"}, Root.Sub("src")));
  WriteFileMakingFolders(Root.Sub("out/readme.txt"), "old");
  TScriptedReplies replies;
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(Root.Sub("in/t.7z"))});
  d->ckbFolders->setChecked(false);
  d->ckbOverwrite->setChecked(false);
  Extract(d, Root.Sub("out"));
  EXPECT_TRUE(replies.Requests().empty());
  EXPECT_EQ(ReadFile(Root.Sub("out/readme.txt")), "read me\n");
  // Both folder levels are dropped, so the nested file lies directly in the target.
  EXPECT_TRUE(fs::exists(Root.Sub("out/data.bin")));
  EXPECT_FALSE(fs::exists(Root.Sub("out/docs/deep/data.bin")));
  EXPECT_EQ(Form->ExitCode(), 0);
}

TEST_F(ShellExtractToTest, EscapeEndsTheRun) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(MakeZip())});
  // Escape must do what Cancel does: close the dialog and end the run, with nothing extracted.
  qp::test::PressEscape(d);
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(Form->TerminateRequested());
  EXPECT_FALSE(fs::exists(Root.Sub("in/readme.txt")));
}

TEST_F(ShellExtractToTest, HelpWithoutHelpFile) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  TScriptedReplies replies;
  // Queued before the dialog opens, so the message box gets its answer as soon as Help brings it
  // up.
  replies.Answer(QMessageBox::Ok);
  TfrmExtractAdd* d = Open({QStringLiteral("-et"), QString::fromStdString(MakeZip())});
  d->btnHelp->click();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, QStringLiteral("Can not find help file."));
  // The box belongs to the dialog that waits for it.
  EXPECT_EQ(replies.Requests()[0].parent, d);
  // The failed help request must not end the run; the dialog stays open until Cancel closes it.
  EXPECT_TRUE(d->isVisible());
  d->btnCancel->click();
}

}  // namespace
}  // namespace qp::shell::test
