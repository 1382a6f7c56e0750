// The split-set dialogs and the "UnExe" dialog, offscreen: controls and texts, split and
// merge runs checked with zip and unzip, the self-extractor conversion checked with unzip,
// the errors through the dialog seam, and each dialog from the window's command. Pictures go
// to build/screenshots/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <filesystem>

#include "app/Main.h"
#include "app/tools/Span.h"
#include "app/tools/UnExe.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/QtEngineHost.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "tests/app_main/main_test_util.h"

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;
using qp::tools::TfrmReadSpan;
using qp::tools::TfrmUnSFX;
using qp::tools::TfrmWriteSpan;

namespace {

bool Have(const char* Program) { return ::access(Program, X_OK) == 0; }

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The files of a folder, sorted.
std::vector<std::string> Files(const std::string& Folder) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(Folder)) r.push_back(e.path().filename());
  std::sort(r.begin(), r.end());
  return r;
}

// The texts of the message boxes the replies saw.
QStringList Texts(const qp::TScriptedReplies& r) {
  QStringList t;
  for (const auto& q : r.Requests()) t << q.text;
  return t;
}

QString LabelFor(QWidget* Form, QWidget* Buddy) {
  for (QLabel* l : Form->findChildren<QLabel*>())
    if (l->buddy() == Buddy) return l->text();
  return {};
}

class SpanDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    qptest::EnsureApp();
    qptest::EnsureEnglishTexts();
  }
  // A stored archive of one entry of Size bytes.
  std::string Archive(const std::string& Name, int Size) {
    const std::string path = dir.Sub(Name);
    qptest::MakeZip(path, {"a.bin=" + std::to_string(Size)}, true);
    return path;
  }
  TempDir dir{"qp-spandlg"};
};

TEST(SpanNames, BothSchemes) {
  using qp::tools::ComponentPartName;
  using qp::tools::UserPartName;
  EXPECT_EQ(ComponentPartName("/d/x.zip", 1), "/d/x001.zip");
  EXPECT_EQ(ComponentPartName("/d.e/x.zip", 12), "/d.e/x012.zip");
  EXPECT_EQ(ComponentPartName("/d/x.y.zip", 100), "/d/x.y100.zip");
  EXPECT_EQ(UserPartName("/d/x.zip", 1), "/d/x.z01");
  EXPECT_EQ(UserPartName("/d/x.zip", 9), "/d/x.z09");
  EXPECT_EQ(UserPartName("/d/x.zip", 10), "/d/x.z10");
  EXPECT_EQ(UserPartName("/d/x.zip", 100), "/d/x.z100");
}

TEST_F(SpanDialogs, ControlsAndTexts) {
  TfrmReadSpan r;
  r.show();
  EXPECT_EQ(r.windowTitle(), "Merge Multi-Volume Set");
  EXPECT_EQ(LabelFor(&r, r.edtInput), "&Spanned archive to merge:");
  EXPECT_EQ(LabelFor(&r, r.edtOutput), "&Merged output archive:");
  EXPECT_EQ(r.btnInput->text(), "...");
  EXPECT_EQ(r.btnOutput->text(), "...");
  EXPECT_EQ(r.btnOK->text(), "OK");
  EXPECT_TRUE(r.btnOK->isDefault());
  EXPECT_EQ(r.btnCancel->text(), "Cancel");
  EXPECT_FALSE(r.SpanMaster.Unattended());
  qptest::Screenshot(&r, "span_merge_empty");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* d = static_cast<QFileDialog*>(w);
      EXPECT_EQ(d->windowTitle(), "Open");
      EXPECT_EQ(d->nameFilters(), (QStringList{"Zip files (*.zip)", "All Files (*.*)"}));
      EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
      d->selectFile(Q(dir.Sub("in.zip")));
    });
    replies.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* d = static_cast<QFileDialog*>(w);
      EXPECT_EQ(d->nameFilters(), QStringList{"Zip files (*.zip)"});
      EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);
      d->selectFile(Q(dir.Sub("new.zip")));
    });
    WriteFile(dir.Sub("in.zip"), "PK");
    r.btnInput->click();
    r.btnOutput->click();
    EXPECT_EQ(r.edtInput->text(), Q(dir.Sub("in.zip")));
    EXPECT_EQ(r.edtOutput->text(), Q(dir.Sub("new.zip")));
  }

  TfrmWriteSpan w;
  w.edtInput->setText("left over");
  w.cboSize->setCurrentIndex(3);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Create Multi-Volume Set");
  EXPECT_EQ(LabelFor(&w, w.edtInput), "&Archive to span:");
  EXPECT_EQ(LabelFor(&w, w.edtOutput), "&Spanned output archive:");
  EXPECT_EQ(LabelFor(&w, w.cboSize), "S&egment size (in bytes):");
  EXPECT_EQ(w.btnOK->text(), "OK");
  EXPECT_EQ(w.btnCancel->text(), "Cancel");
  EXPECT_TRUE(w.edtInput->text().isEmpty()) << "showing empties the fields";
  EXPECT_EQ(w.cboSize->currentText(), "Automatic");
  EXPECT_TRUE(w.cboSize->isEditable());
  QStringList sizes;
  for (int i = 0; i < w.cboSize->count(); ++i) sizes << w.cboSize->itemText(i);
  EXPECT_EQ(sizes, (QStringList{"Automatic", "160 KB ", "180 KB", "320 KB", "360 KB", "720 KB", "1.2 MB", "1.44 MB",
                                "2.88 MB", "95.7 MB", "650 MB", "700 MB"}));
  qptest::Screenshot(&w, "span_split_empty");
  w.btnCancel->click();
  EXPECT_EQ(w.result(), QDialog::Rejected);
}

// Splitting a 1 MB archive on a fixed disk: the user's part names, the chosen part size, and
// a set that zip joins into an archive unzip accepts; also for an output name typed without
// ".zip" or with it in capitals.
TEST_F(SpanDialogs, SplitGivesUserNamedPartsThatZipJoins) {
  if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
  const std::string in = Archive("in.zip", 1 << 20);
  struct Case {
    const char* Size;
    int64_t PartBytes;
    std::string Typed;
    std::string Set;  // the part that holds the directory
    std::vector<std::string> Names;
  };
  for (const Case& c : {Case{"360 KB", 368640, "y.zip", "y.zip", {"y.z01", "y.z02", "y.zip"}},
                        Case{"720 KB", 728832, "y.zip", "y.zip", {"y.z01", "y.zip"}},
                        Case{"400000", 400000, "y.zip", "y.zip", {"y.z01", "y.z02", "y.zip"}},
                        Case{"360 KB", 368640, "Y.ZIP", "Y.ZIP", {"Y.ZIP", "Y.z01", "Y.z02"}},
                        Case{"360 KB", 368640, "y", "y.zip", {"y.z01", "y.z02", "y.zip"}}}) {
    SCOPED_TRACE(c.Size + (" " + c.Typed));
    const std::string out = dir.Sub("set");
    fs::remove_all(out);
    fs::create_directories(out);
    TfrmWriteSpan f;
    f.show();
    f.edtInput->setText(Q(in));
    f.edtOutput->setText(Q(out + "/" + c.Typed));
    f.cboSize->setCurrentText(c.Size);
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    f.btnOKClick();
    EXPECT_EQ(Texts(replies), QStringList{qp::ui::St0196});
    EXPECT_EQ(Files(out), c.Names);
    EXPECT_EQ(fs::file_size(out + "/" + c.Set.substr(0, c.Set.size() - 3) + "z01"), uint64_t(c.PartBytes));
    std::string log;
    ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", "0", out + "/" + c.Set, "--out", dir.Sub("joined.zip")}, &log), 0)
        << log;
    EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tq", dir.Sub("joined.zip")}, &log), 0) << log;
    fs::remove(dir.Sub("joined.zip"));
    if (c.PartBytes == 368640 && c.Typed == "y.zip") qptest::Screenshot(&f, "span_split_done");
  }
}

// Splitting beside the parts of an older, longer set: the new set ends in the user's name
// (not in a leftover part), and a cancelled run takes away only the parts it wrote.
TEST_F(SpanDialogs, SplitBesideAnOlderSet) {
  if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
  const std::string in = Archive("in.zip", 1 << 20);
  struct Case {
    int FirstOld;                      // older parts y00N.zip from here to y006.zip
    std::vector<int> Answers;          // to the questions about taken names, then the notice
    std::vector<std::string> Names;    // the folder afterwards
    bool Done;
  };
  const std::vector<std::string> old456{"y004.zip", "y005.zip", "y006.zip"};
  for (const Case& c :
       {Case{1, {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok},
             {"y.z01", "y.z02", "y.zip", "y004.zip", "y005.zip", "y006.zip"}, true},
        Case{3, {QMessageBox::Cancel}, {"y003.zip", "y004.zip", "y005.zip", "y006.zip"}, false}}) {
    SCOPED_TRACE(c.FirstOld);
    const std::string out = dir.Sub("set");
    fs::remove_all(out);
    fs::create_directories(out);
    for (int n = c.FirstOld; n <= 6; ++n) WriteFile(out + "/y00" + std::to_string(n) + ".zip", "old part");
    TfrmWriteSpan f;
    f.show();
    f.edtInput->setText(Q(in));
    f.edtOutput->setText(Q(out + "/y.zip"));
    f.cboSize->setCurrentText("360 KB");
    qp::TScriptedReplies replies;
    for (int a : c.Answers) replies.Answer(a);
    // The window's engine host: the questions about taken names reach the dialog seam.
    qp::TQtEngineHost host;
    TEngineHost* before = SetEngineHost(&host);
    f.btnOKClick();
    SetEngineHost(before);
    EXPECT_EQ(Texts(replies).contains(qp::ui::St0196), c.Done);
    EXPECT_EQ(Files(out), c.Names);
    for (const std::string& n : old456) EXPECT_EQ(ReadFile(out + "/" + n), "old part") << n;
    if (!c.Done) continue;
    std::string log;
    EXPECT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", "0", out + "/y.zip", "--out", dir.Sub("joined.zip")}, &log), 0)
        << log;
    EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tq", dir.Sub("joined.zip")}, &log), 0) << log;
    fs::remove(dir.Sub("joined.zip"));
    qptest::Screenshot(&f, "span_split_beside_older_set");
  }
}

// Refusals write nothing: "Automatic" on a fixed disk and a size that is no number.
TEST_F(SpanDialogs, SplitRefusals) {
  const std::string in = Archive("in.zip", 1000);
  fs::create_directories(dir.Sub("set"));
  struct Case {
    const char* Size;
    QString Text;
  };
  for (const Case& c : {Case{"Automatic", qp::ui::St0195}, Case{"12x", "'12x' is not a valid integer value"}}) {
    SCOPED_TRACE(c.Size);
    TfrmWriteSpan f;
    f.show();
    f.edtInput->setText(Q(in));
    f.edtOutput->setText(Q(dir.Sub("set/y.zip")));
    f.cboSize->setCurrentText(c.Size);
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    f.btnOKClick();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, c.Text);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(Files(dir.Sub("set")).empty());
    qptest::Screenshot(&f, std::string("span_split_refused_") + (c.Text == qp::ui::St0195 ? "auto" : "size"));
  }
}

// A typed part size smaller than a header makes no set: the split fails, leaves no part
// behind and says nothing of success (it reported a set that nothing could merge).
TEST_F(SpanDialogs, APartSizeTooSmallForAHeaderMakesNoSet) {
  const std::string in = Archive("in.zip", 1000);
  fs::create_directories(dir.Sub("set"));
  TfrmWriteSpan f;
  f.show();
  f.edtInput->setText(Q(in));
  f.edtOutput->setText(Q(dir.Sub("set/y.zip")));
  f.cboSize->setCurrentText("30");
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  f.btnOKClick();
  EXPECT_FALSE(Texts(replies).contains(qp::ui::St0196));
  EXPECT_TRUE(Files(dir.Sub("set")).empty());
  qptest::Screenshot(&f, "span_split_part_too_small");
}

// Names the new set would take that are already files of the user's (the archive to span
// itself among them) are never replaced: the split says so and leaves no part behind.
TEST_F(SpanDialogs, SplitNeverReplacesTheUsersFiles) {
  struct Case {
    const char* Output;  // in the set folder; "in.zip" is the archive to span
    const char* Taken;   // the user's file the error names
  };
  for (const Case& c : {Case{"in.zip", "in.zip"}, Case{"y.zip", "y.z01"}, Case{"y.zip", "y.z02"}}) {
    SCOPED_TRACE(c.Taken);
    const std::string set = dir.Sub("set");
    fs::remove_all(set);
    fs::create_directories(set);
    const std::string in = set + "/in.zip";
    qptest::MakeZip(in, {"a.bin=" + std::to_string(1 << 20)}, true);
    const std::string before = ReadFile(in);
    if (std::string(c.Taken) != "in.zip") WriteFile(set + "/" + c.Taken, "the user's own file");
    const std::vector<std::string> names = Files(set);
    TfrmWriteSpan f;
    f.show();
    f.edtInput->setText(Q(in));
    f.edtOutput->setText(Q(set + "/" + c.Output));
    f.cboSize->setCurrentText("360 KB");
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    f.btnOKClick();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(replies.Requests()[0].text, Q(set + "/" + c.Taken) + ": File exists");
    EXPECT_EQ(Files(set), names);
    EXPECT_EQ(ReadFile(in), before);
    if (std::string(c.Taken) != "in.zip") {
      EXPECT_EQ(ReadFile(set + "/" + c.Taken), "the user's own file");
    }
    if (std::string(c.Taken) == "y.z01") qptest::Screenshot(&f, "span_split_name_taken");
  }
}

// A name in a message is shown as it is: "<b>y.zip" is no bold "y.zip".
TEST_F(SpanDialogs, NamesInMessagesAreShownAsTheyAre) {
  const std::string in = Archive("in.zip", 1000);
  const std::string out = dir.Sub("<b>y.zip");
  WriteFile(out, "the user's own file");
  TfrmWriteSpan f;
  f.show();
  f.edtInput->setText(Q(in));
  f.edtOutput->setText(Q(out));
  f.cboSize->setCurrentText("360 KB");
  qp::TScriptedReplies replies;
  QString shown;
  replies.Answer(QMessageBox::Ok, [&](QWidget* box) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    // What the label draws: its text, or the text of the rich text it was taken for.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    QTextDocument doc;
    doc.setHtml(label->text());
    shown = rich ? doc.toPlainText() : label->text();
    qptest::Screenshot(box, "span_message_with_markup_name");
  });
  f.btnOKClick();
  EXPECT_EQ(shown, Q(out) + ": File exists");
  EXPECT_EQ(ReadFile(out), "the user's own file");
}

// A set of more than a thousand parts: every part gets the user's name, the last one the
// output's own, and the merge dialog joins them back into the archive that was split.
TEST_F(SpanDialogs, ASetOfOverAThousandPartsSplitsAndMerges) {
  const std::string in = Archive("in.zip", 1100000);
  const std::string set = dir.Sub("set");
  fs::create_directories(set);
  TfrmWriteSpan w;
  w.show();
  w.edtInput->setText(Q(in));
  w.edtOutput->setText(Q(set + "/y.zip"));
  w.cboSize->setCurrentText("1000");
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  w.btnOKClick();
  EXPECT_EQ(Texts(replies), QStringList{qp::ui::St0196});
  const std::vector<std::string> names = Files(set);
  ASSERT_GT(names.size(), 1000u);
  std::vector<std::string> want{"y.zip"};
  for (size_t n = 1; n < names.size(); ++n) want.push_back((n < 10 ? "y.z0" : "y.z") + std::to_string(n));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);

  TfrmReadSpan r;
  r.show();
  r.edtInput->setText(Q(set + "/y.zip"));
  r.edtOutput->setText(Q(dir.Sub("joined.zip")));
  r.btnOKClick();
  EXPECT_EQ(Texts(replies), (QStringList{qp::ui::St0196, qp::ui::St0269}));
  EXPECT_TRUE(ReadFile(dir.Sub("joined.zip")) == ReadFile(in));
  EXPECT_EQ(Files(set), names);
  qptest::Screenshot(&w, "span_split_over_a_thousand_parts");
  qptest::Screenshot(&r, "span_merge_over_a_thousand_parts");
}

// Sets that zip split merge into an archive unzip accepts; the parts keep their names and
// bytes, also past the tenth part.
TEST_F(SpanDialogs, MergeJoinsAndRenamesBack) {
  if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
  struct Case {
    int Size;
    const char* Split;
    int Parts;
  };
  for (const Case& c : {Case{1 << 20, "400k", 3}, Case{750000, "64k", 12}}) {
    SCOPED_TRACE(c.Parts);
    const std::string set = dir.Sub("set");
    fs::remove_all(set);
    fs::create_directories(set);
    const std::string in = Archive("in.zip", c.Size);
    ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", c.Split, in, "--out", set + "/x.zip"}), 0);
    const std::vector<std::string> names = Files(set);
    ASSERT_EQ(int(names.size()), c.Parts);
    EXPECT_EQ(names.back(), "x.zip");
    EXPECT_EQ(names[c.Parts - 2], c.Parts == 12 ? "x.z11" : "x.z02");
    std::vector<std::string> bytes;
    for (const auto& n : names) bytes.push_back(ReadFile(set + "/" + n));

    TfrmReadSpan f;
    f.show();
    f.edtInput->setText(Q(set + "/x.zip"));
    f.edtOutput->setText(Q(dir.Sub("y.zip")));
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    f.btnOKClick();
    EXPECT_EQ(Texts(replies), QStringList{qp::ui::St0269});
    std::string log;
    EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tq", dir.Sub("y.zip")}, &log), 0) << log;
    EXPECT_EQ(ReadFile(dir.Sub("y.zip")), ReadFile(in));
    ASSERT_EQ(Files(set), names);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadFile(set + "/" + names[i]), bytes[i]) << names[i];
    fs::remove(dir.Sub("y.zip"));
    if (c.Parts == 3) qptest::Screenshot(&f, "span_merge_done");
  }
}

// A set named in capitals (X.Z01, X.Z02, X.ZIP, as made where the case of names does not
// count) merges as well, and its parts keep their names.
TEST_F(SpanDialogs, MergeOfASetNamedInCapitals) {
  if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
  const std::string set = dir.Sub("set");
  fs::create_directories(set);
  const std::string in = Archive("in.zip", 1 << 20);
  ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", "400k", in, "--out", set + "/x.zip"}), 0);
  for (const auto& [from, to] : {std::pair{"x.z01", "X.Z01"}, {"x.z02", "X.Z02"}, {"x.zip", "X.ZIP"}})
    fs::rename(set + "/" + from, set + "/" + to);
  const std::vector<std::string> names = Files(set);
  ASSERT_EQ(names, (std::vector<std::string>{"X.Z01", "X.Z02", "X.ZIP"}));
  TfrmReadSpan f;
  f.show();
  f.edtInput->setText(Q(set + "/X.ZIP"));
  f.edtOutput->setText(Q(dir.Sub("y.zip")));
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  f.btnOKClick();
  EXPECT_EQ(Texts(replies), QStringList{qp::ui::St0269});
  EXPECT_TRUE(ReadFile(dir.Sub("y.zip")) == ReadFile(in)) << "the merged archive is not the one split";
  EXPECT_EQ(Files(set), names);
  qptest::Screenshot(&f, "span_merge_capitals");
}

// A failed merge reports no success and gives the parts their names back; a name the
// component's scheme needs that is already taken stops the merge before anything is renamed.
TEST_F(SpanDialogs, MergeFailuresKeepTheUsersFiles) {
  const std::string set = dir.Sub("set");
  fs::create_directories(set);
  WriteFile(set + "/x.z01", "not a part");
  WriteFile(set + "/x.zip", "not a zip either");
  TfrmReadSpan f;
  f.show();
  f.edtInput->setText(Q(set + "/x.zip"));
  f.edtOutput->setText(Q(dir.Sub("y.zip")));
  {
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    f.btnOKClick();
    EXPECT_FALSE(Texts(replies).contains(qp::ui::St0269));
    EXPECT_EQ(Files(set), (std::vector<std::string>{"x.z01", "x.zip"}));
    EXPECT_FALSE(fs::exists(dir.Sub("y.zip")));
    qptest::Screenshot(&f, "span_merge_failed");
  }
  WriteFile(set + "/x001.zip", "the user's own file");
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok);
  f.btnOKClick();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(Files(set), (std::vector<std::string>{"x.z01", "x.zip", "x001.zip"}));
  EXPECT_EQ(ReadFile(set + "/x001.zip"), "the user's own file");
  EXPECT_EQ(ReadFile(set + "/x.z01"), "not a part");
}

// A merged archive named as a file of the set (the last part, a part typed with its own
// extension, a name the parts take while they are merged) is refused before anything is
// renamed: the set keeps its names and bytes.
TEST_F(SpanDialogs, MergeIntoAPartOfTheSetIsRefused) {
  if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is needed";
  const std::string set = dir.Sub("set");
  fs::create_directories(set + "/sub");
  fs::create_directory_symlink(set, dir.Sub("lnk"));
  const std::string in = Archive("in.zip", 1 << 20);
  ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", "400k", in, "--out", set + "/x.zip"}), 0);
  const std::vector<std::string> names = Files(set);
  ASSERT_EQ(names, (std::vector<std::string>{"sub", "x.z01", "x.z02", "x.zip"}));
  std::vector<std::string> bytes;
  for (const auto& n : names)
    if (n != "sub") bytes.push_back(ReadFile(set + "/" + n));
  struct Case {
    std::string Typed;
    std::string Named;  // the merged archive's name in the error
  };
  for (const Case& c : {Case{"x.zip", "x.zip"}, Case{"sub/../x.zip", "sub/../x.zip"}, Case{"x.z01", "x.zip"},
                        Case{"x002.zip", "x002.zip"}, Case{"../lnk/x.zip", "../lnk/x.zip"},
                        Case{"../lnk/x001.zip", "../lnk/x001.zip"}, Case{"../lnk/x.z02", "../lnk/x.zip"}}) {
    SCOPED_TRACE(c.Typed);
    TfrmReadSpan f;
    f.show();
    f.edtInput->setText(Q(set + "/x.zip"));
    f.edtOutput->setText(Q(set + "/" + c.Typed));
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    f.btnOKClick();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(replies.Requests()[0].text, Q(set + "/" + c.Named) + ": Same input and output file-names");
    EXPECT_EQ(Files(set), names);
    for (size_t i = 1; i < names.size(); ++i) EXPECT_EQ(ReadFile(set + "/" + names[i]), bytes[i - 1]) << names[i];
    if (c.Typed == "x.zip") qptest::Screenshot(&f, "span_merge_into_the_set");
  }
}

// A join that fails halfway (a part cut short) leaves no output, finished or not, and gives
// the parts their names back.
TEST_F(SpanDialogs, AFailedJoinLeavesNoOutput) {
  if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is needed";
  const std::string set = dir.Sub("set"), out = dir.Sub("out");
  fs::create_directories(set);
  fs::create_directories(out);
  const std::string in = Archive("in.zip", 1 << 20);
  ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", "400k", in, "--out", set + "/x.zip"}), 0);
  fs::resize_file(set + "/x.z02", fs::file_size(set + "/x.z02") / 2);
  const std::vector<std::string> names = Files(set);
  std::vector<std::string> bytes;
  for (const auto& n : names) bytes.push_back(ReadFile(set + "/" + n));
  TfrmReadSpan f;
  f.show();
  f.edtInput->setText(Q(set + "/x.zip"));
  f.edtOutput->setText(Q(out + "/y.zip"));
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  f.btnOKClick();
  EXPECT_FALSE(Texts(replies).contains(qp::ui::St0269));
  EXPECT_TRUE(Files(out).empty());
  ASSERT_EQ(Files(set), names);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadFile(set + "/" + names[i]), bytes[i]) << names[i];
  qptest::Screenshot(&f, "span_merge_cut_part");
}

// A set already numbered as the component numbers it (x001.zip ... x003.zip, the last one
// chosen) merges, and is never merged over one of its own parts.
TEST_F(SpanDialogs, MergeOfANumberedSet) {
  if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
  const std::string set = dir.Sub("set");
  fs::create_directories(set);
  const std::string in = Archive("in.zip", 1 << 20);
  ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", "400k", in, "--out", set + "/x.zip"}), 0);
  fs::rename(set + "/x.z01", set + "/x001.zip");
  fs::rename(set + "/x.z02", set + "/x002.zip");
  fs::rename(set + "/x.zip", set + "/x003.zip");
  const std::vector<std::string> names = Files(set);
  std::vector<std::string> bytes;
  for (const auto& n : names) bytes.push_back(ReadFile(set + "/" + n));
  const auto unchanged = [&] {
    ASSERT_EQ(Files(set), names);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadFile(set + "/" + names[i]), bytes[i]) << names[i];
  };
  TfrmReadSpan f;
  f.show();
  f.edtInput->setText(Q(set + "/x003.zip"));
  for (const char* typed : {"x001.zip", "x002", "x003.zip"}) {
    SCOPED_TRACE(typed);
    f.edtOutput->setText(Q(set + "/" + typed));
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    f.btnOKClick();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(replies.Requests()[0].text.endsWith(": Same input and output file-names"));
    unchanged();
    if (std::string(typed) == "x001.zip") qptest::Screenshot(&f, "span_merge_numbered_into_a_part");
  }
  f.edtOutput->setText(Q(set + "/x004.zip"));
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok);
  f.btnOKClick();
  EXPECT_EQ(Texts(replies), QStringList{qp::ui::St0269});
  EXPECT_EQ(ReadFile(set + "/x004.zip"), ReadFile(in));
  fs::remove(set + "/x004.zip");
  unchanged();
  qptest::Screenshot(&f, "span_merge_numbered_done");
}

class UnExeDialog : public SpanDialogs {
 protected:
  // A self-extractor: a marked program stand-in of 4096 bytes and a zip behind it, its
  // offsets adjusted by zip -A.
  std::string MakeSfx(const std::string& Name) {
    std::string stub(4096, '\0');
    stub.replace(0, 7, std::string("\x7F" "ELF\x02\x01\x01", 7));
    const std::string marker = std::string(SfxOffsetMarker) + "000000004096";
    stub.replace(256, marker.size(), marker);
    const std::string zip = dir.Sub("payload.zip");
    qptest::MakeZip(zip, {"readme.txt=300", "data.bin=5000"});
    const std::string sfx = dir.Sub(Name);
    WriteFile(sfx, stub + ReadFile(zip));
    EXPECT_EQ(qptest::Run({"/usr/bin/zip", "-qA", sfx}), 0);
    return sfx;
  }
  // Chooses File through the browse button's open dialog.
  static void Choose(TfrmUnSFX& f, qp::TScriptedReplies& replies, const std::string& File) {
    replies.Answer(QDialog::Accepted, [File](QWidget* w) {
      auto* d = static_cast<QFileDialog*>(w);
      EXPECT_EQ(d->windowTitle(), "Open");
      EXPECT_EQ(d->nameFilters(), (QStringList{"Exe Files (*.exe)", "All Files (*.*)"}));
      d->selectFile(Q(File));
    });
    f.btnBrowse->click();
  }
};

TEST_F(UnExeDialog, ConvertsAndAsksBeforeReplacing) {
  if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
  const std::string sfx = MakeSfx("setup.exe");
  TfrmUnSFX f;
  f.show();
  EXPECT_EQ(f.windowTitle(), "UnExe");
  EXPECT_EQ(LabelFor(&f, f.edtArchivefile), "&Exe archive:");
  EXPECT_EQ(LabelFor(&f, f.edtOutFilename), "&Standard archive:");
  EXPECT_EQ(f.btnBrowse->text(), "...");
  EXPECT_EQ(f.btnOk->text(), "UnExe");
  EXPECT_TRUE(f.btnOk->isDefault());
  EXPECT_EQ(f.btnCancel->text(), "Cancel");
  qptest::Screenshot(&f, "unexe_empty");

  const std::string out = dir.Sub("setup.ZIP");
  {
    qp::TScriptedReplies replies;
    Choose(f, replies, sfx);
    EXPECT_EQ(f.edtArchivefile->text(), Q(sfx));
    EXPECT_EQ(f.edtOutFilename->text(), Q(out));
    qptest::Screenshot(&f, "unexe_chosen");
    replies.Answer(QMessageBox::Ok);
    f.edtOutFilename->setFocus();  // where the user typed last
    f.btnOk->click();
    EXPECT_EQ(Texts(replies).mid(1), QStringList{qp::ui::St0283});
    EXPECT_TRUE(f.edtArchivefile->text().isEmpty() && f.edtOutFilename->text().isEmpty());
    // Emptied fields: the keyboard is back in the first one for the next conversion.
    EXPECT_EQ(f.focusWidget(), f.edtArchivefile);
    qptest::Screenshot(&f, "unexe_done_focus_first_field");
    std::string log;
    EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tq", out}, &log), 0) << log;
  }

  // An existing output: No leaves it and shows nothing more; Yes replaces it.
  WriteFile(out, "keep me");
  for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
    SCOPED_TRACE(answer);
    qp::TScriptedReplies replies;
    f.edtArchivefile->setText(Q(sfx));
    f.edtOutFilename->setText(Q(out));
    replies.Answer(answer);
    replies.Answer(QMessageBox::Ok);
    f.btnOk->click();
    ASSERT_GE(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, Q(out) + " already exists, overwrite?");
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Information);
    if (answer == QMessageBox::No) {
      EXPECT_EQ(replies.Requests().size(), 1u);
      EXPECT_EQ(ReadFile(out), "keep me");
    } else {
      EXPECT_EQ(Texts(replies).mid(1), QStringList{qp::ui::St0283});
      EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tq", out}), 0);
    }
  }
}

TEST_F(UnExeDialog, Errors) {
  const std::string plain = dir.Sub("plain.exe");
  qptest::MakeZip(plain, {"a=10"});
  TfrmUnSFX f;
  f.show();
  {
    // Not a self-extractor: reported as soon as it is chosen; no output proposed.
    qp::TScriptedReplies replies;
    Choose(f, replies, plain);
    replies.Answer(QMessageBox::Ok);
    EXPECT_EQ(Texts(replies).mid(1),
              QStringList{QString("Error while Converting or %1 is no valid Exe-archive.").arg(Q(plain))});
    EXPECT_TRUE(f.edtOutFilename->text().isEmpty());
    qptest::Screenshot(&f, "unexe_not_sfx");
  }
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    f.btnOk->click();
    EXPECT_EQ(Texts(replies), QStringList{qp::ui::St0282});
  }
  if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is needed";
  // Input and output the same: the input is named and nothing is written.
  const std::string sfx = MakeSfx("setup.exe");
  const std::string before = ReadFile(sfx);
  f.edtArchivefile->setText(Q(sfx));
  f.edtOutFilename->setText(Q(sfx));
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::Yes;
  f.btnOk->click();
  EXPECT_EQ(Texts(replies), QStringList{QString(qp::ui::St0284).replace("%s", Q(sfx))});
  EXPECT_EQ(ReadFile(sfx), before);
  EXPECT_EQ(Files(dir.Path()), (std::vector<std::string>{"payload.zip", "plain.exe", "setup.exe"}));
}

// The window's commands show each dialog modally; a split runs inside one of them.
TEST_F(SpanDialogs, RunFromTheWindow) {
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  auto w = qptest::StartWindow();
  for (const auto& [action, name] : {std::pair{"mnuMergeSpan", "frmReadSpan"}, std::pair{"mnuUnExe", "frmUnSFX"}}) {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Rejected, [&](QWidget* d) { qptest::Screenshot(d, std::string("window_") + name); });
    w->Act(QString::fromLatin1(action))->trigger();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].name, name);
  }
  const std::string in = Archive("in.zip", 300000);
  fs::create_directories(dir.Sub("set"));
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* f = qobject_cast<TfrmWriteSpan*>(d);
    ASSERT_NE(f, nullptr);
    f->edtInput->setText(Q(in));
    f->edtOutput->setText(Q(dir.Sub("set/w.zip")));
    f->cboSize->setCurrentText("160 KB ");
    f->btnOK->click();
    qptest::Screenshot(f, "window_frmWriteSpan");
  });
  replies.Answer(QMessageBox::Ok);
  w->Act(QStringLiteral("mnuCreateSpan"))->trigger();
  ASSERT_EQ(replies.Requests().size(), 2u);
  EXPECT_EQ(replies.Requests()[0].name, "frmWriteSpan");
  EXPECT_EQ(replies.Requests()[1].text, qp::ui::St0196);
  EXPECT_EQ(Files(dir.Sub("set")), (std::vector<std::string>{"w.z01", "w.zip"}));
}

// The split command on an open archive whose name is not UTF-8 ("caf\xe9.zip") splits that
// very file; the input edit shows its name readably.
TEST_F(SpanDialogs, SplitFromTheWindowOfAnArchiveWhoseNameIsNotUtf8) {
  if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are needed";
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string in = Archive("caf\xe9.zip", 300000);
  auto w = qptest::StartWindow();
  w->OpenArchiveFile(qp::NameText(in));
  QCoreApplication::processEvents();
  ASSERT_EQ(w->OpenArchiveName(), qp::NameText(in));
  fs::create_directories(dir.Sub("set"));
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* f = qobject_cast<TfrmWriteSpan*>(d);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->edtInput->text(), qp::ShownName(qp::NameText(in)));
    f->edtOutput->setText(Q(dir.Sub("set/w.zip")));
    f->cboSize->setCurrentText("160 KB ");
    f->btnOK->click();
    qptest::Screenshot(f, "span_split_byte_name");
  });
  replies.Answer(QMessageBox::Ok);
  w->Act(QStringLiteral("mnuSplit"))->trigger();
  ASSERT_EQ(replies.Requests().size(), 2u);
  EXPECT_EQ(replies.Requests()[1].text, qp::ui::St0196);
  EXPECT_EQ(Files(dir.Sub("set")), (std::vector<std::string>{"w.z01", "w.zip"}));
  std::string log;
  ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-q", "-s", "0", dir.Sub("set/w.zip"), "--out",
                         dir.Sub("joined.zip")},
                        &log),
            0)
      << log;
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tq", dir.Sub("joined.zip")}, &log), 0) << log;
}

// The split dialog reads from the top down: Tab walks the fields in that order, and the
// keyboard starts in the first field still empty (the output when the open archive is the
// input). The size row was made first and took the focus from both fields.
TEST_F(SpanDialogs, SplitKeyboardOrder) {
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string in = Archive("open.zip", 3000);
  auto w = qptest::StartWindow({Q(in)});
  ASSERT_EQ(w->OpenArchiveName(), Q(in));
  auto chain = [](TfrmWriteSpan* f) {
    QStringList names;
    QWidget* at = f->edtInput;
    do {
      if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(f) && !qobject_cast<QComboBox*>(at->parentWidget()))
        names << at->objectName();
      at = at->nextInFocusChain();
    } while (at != f->edtInput && names.size() < 20);
    return names;
  };
  const QStringList expected{"edtInput", "btnInput", "edtOutput", "btnOutput", "cboSize", "btnOK", "btnCancel"};
  for (const auto& [action, first] : {std::pair{"mnuSplit", "edtOutput"}, std::pair{"mnuCreateSpan", "edtInput"}}) {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Rejected, [&](QWidget* d) {
      auto* f = qobject_cast<TfrmWriteSpan*>(d);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->focusWidget() ? f->focusWidget()->objectName() : QString(), first) << action;
      EXPECT_EQ(chain(f), expected) << action;
      qptest::Screenshot(f, std::string("span_split_focus_") + action);
    });
    w->Act(QString::fromLatin1(action))->trigger();
    ASSERT_EQ(replies.Requests().size(), 1u) << action;
  }
}

}  // namespace
