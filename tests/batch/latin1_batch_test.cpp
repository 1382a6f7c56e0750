// The batch dialogs with paths that are not UTF-8 (Latin-1 bytes from a Linux folder): the
// archives and files dropped onto their lists, the folders named after them and the output
// folder are reached by their bytes, and the lists show the names with U+FFFD.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/dialogs/Batch.h"
#include "app/dialogs/BatchAdd.h"
#include "app/dialogs/BatchList.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"
#include "tests/batch/batch_drop.h"
#include "tests/dialogs/dialog_test_util.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

const std::string kFolder = "d\xE9p\xF4t";
const std::string kZip = "caf\xE9.zip";
const std::string kSeven = "na\xEFve.7z";
const std::string kFile = "r\xE9sum\xE9.txt";
const std::string kSub = "f\xF6lder";

bool Have(const char* tool) { return fs::exists(std::string("/usr/bin/") + tool); }

// Drops local paths onto a list as a file manager does (each byte percent-encoded).
void DropPaths(TBatchList* list, const std::vector<std::string>& paths) {
  QList<QUrl> urls;
  for (const std::string& p : paths) urls << FileUrlOf(NameText(p));
  DropUrls(list, urls);
}

// A zip's entries as Python reads them: name bytes -> data.
std::map<std::string, std::string> ZipEntries(const std::string& zip) {
  std::string out;
  EXPECT_EQ(Peer({"/usr/bin/python3", "-c",
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "for i in z.infolist():\n"
                  "  n = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                  "  print(n.hex(), z.read(i).hex())\n",
                  zip},
                 &out),
            0);
  std::map<std::string, std::string> entries;
  std::istringstream lines(out);
  const auto unhex = [](const std::string& h) {
    std::string b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
  };
  for (std::string name, data; lines >> name;) {
    // An empty entry prints no data field.
    if (lines.peek() == ' ') lines >> data;
    else data.clear();
    entries[unhex(name)] = unhex(data);
  }
  return entries;
}

class Latin1Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("zip") || !Have("python3")) GTEST_SKIP() << "zip or python3 is not installed";
    UseRealDialogs();
    fs::create_directories(Path(kFolder));
    MakeFiles(Path("src"), {"a.txt=alpha\n", "sub/b.txt=bravo\n"});
  }
  std::string Path(const std::string& rel) const { return work.Sub(rel); }
  TProgramFolder folder;
  qp::test::TempDir work{"qp-batch-latin1"};
};

}  // namespace

// Archives whose names and folder are not UTF-8, dropped onto the batch extractor: each is
// extracted into the folder named after its own bytes, then all into an output folder that
// is not UTF-8 either.
TEST_F(Latin1Batch, ExtractorReachesArchivesAndFoldersByTheirBytes) {
  const std::string zip = Path(kFolder + "/" + kZip);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", zip, "."}, nullptr, Path("src")), 0);
  std::vector<std::string> dropped = {zip};
  const bool seven = Have("7zz");
  const std::string sevenZip = Path(kFolder + "/" + kSeven);
  if (seven) {
    ASSERT_EQ(Peer({"/usr/bin/7zz", "a", "-bso0", "-bd", sevenZip, "."}, nullptr, Path("src")), 0);
    dropped.push_back(sevenZip);
  }
  const std::map<std::string, std::string> want = {{"a.txt", "alpha\n"}, {"sub/b.txt", "bravo\n"}};
  auto d = std::make_unique<TfrmBatch>();
  d->show();
  QStringList listed;
  for (const std::string& p : dropped) listed << NameText(p);
  d->addArchives(listed);
  ASSERT_EQ(d->archives(), listed);
  // Shown with U+FFFD in place of each stray byte, never with the carried bytes.
  const QTreeWidgetItem* row = d->List->topLevelItem(0);
  EXPECT_EQ(row->text(0), QString::fromUtf8("caf\xEF\xBF\xBD.zip"));
  EXPECT_EQ(row->text(2), ShownName(NameText(Path(kFolder))));
  Screenshot(d.get(), "batch_latin1_extract_list");
  d->rbSubFolder->setChecked(true);
  {
    TScriptedReplies s;
    d->btnExtract->click();
    EXPECT_EQ(s.Requests().size(), 0u);
  }
  EXPECT_EQ(FolderTree(Path(kFolder + "/caf\xE9")), want);
  if (seven) {
    EXPECT_EQ(FolderTree(Path(kFolder + "/na\xEFve")), want);
  }
  EXPECT_FALSE(d->isVisible()) << d->log().join(QLatin1Char('\n')).toStdString();

  // Chosen with Add (the file dialog gives the name with U+FFFD), all into one output folder
  // whose name is not UTF-8.
  const std::string out = Path(kFolder + "/sortie-\xE9t\xE9");
  fs::create_directories(out);
  fs::create_directories(Path("arcs"));
  fs::copy_file(zip, Path("arcs/" + kZip));
  d->show();
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* dlg = qobject_cast<QFileDialog*>(w);
      ASSERT_TRUE(dlg);
      dlg->setDirectory(QString::fromStdString(Path("arcs")));
      dlg->selectFile(ShownName(NameText(Path("arcs/" + kZip))));
    });
    d->btnAdd->click();
  }
  ASSERT_EQ(d->archives(), QStringList{NameText(Path("arcs/" + kZip))});
  d->setOutputFolder(NameText(out));
  EXPECT_EQ(d->edtExtract->text(), ShownName(NameText(out)));
  Screenshot(d.get(), "batch_latin1_extract_output");
  d->btnExtract->click();
  EXPECT_EQ(FolderTree(out), want);
  EXPECT_EQ(d->log(), QStringList{QString::fromUtf8("caf\xEF\xBF\xBD.zip: ") + ui::St0177});
}

// A file and a folder whose names are not UTF-8, dropped onto the batch compressor with an
// output folder that is not UTF-8: each becomes "<its name>.zip" there, holding its own bytes.
TEST_F(Latin1Batch, CompressorReachesItemsAndOutputByTheirBytes) {
  MakeFiles(Path("in"), {kFile + "=dropped bytes\n", kSub + "/x.txt=in a folder\n"});
  const std::string out = Path(kFolder);
  auto d = std::make_unique<TfrmBatchAdd>();
  d->show();
  DropPaths(d->List, {Path("in/" + kFile), Path("in/" + kSub)});
  ASSERT_EQ(d->paths(), (QStringList{NameText(Path("in/" + kFile)), NameText(Path("in/" + kSub))}));
  EXPECT_EQ(d->List->topLevelItem(0)->text(0), QString::fromUtf8("r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt"));
  EXPECT_EQ(d->List->topLevelItem(0)->text(1), QStringLiteral("14"));  // its size, found by its bytes
  d->setOutputFolder(NameText(out));
  d->setFormat(TfrmBatchAdd::bfZIP);
  Screenshot(d.get(), "batch_latin1_compress");
  {
    TScriptedReplies s;
    d->btnComp->click();
    EXPECT_EQ(s.Requests().size(), 0u);
  }
  EXPECT_EQ(ZipEntries(out + "/" + kFile + ".zip"), (std::map<std::string, std::string>{{kFile, "dropped bytes\n"}}));
  const auto folderEntries = ZipEntries(out + "/" + kSub + ".zip");
  ASSERT_EQ(folderEntries.count(kSub + "/x.txt"), 1u);
  EXPECT_EQ(folderEntries.at(kSub + "/x.txt"), "in a folder\n");
  EXPECT_FALSE(d->isVisible()) << d->log().join(QLatin1Char('\n')).toStdString();
  if (!Have("7zz")) return;
  // The 7-Zip route writes its archive at the same bytes.
  d->show();
  DropPaths(d->List, {Path("in/" + kFile)});
  d->setOutputFolder(NameText(out));
  d->setFormat(TfrmBatchAdd::bf7Z);
  d->btnComp->click();
  EXPECT_TRUE(fs::is_regular_file(out + "/" + kFile + ".7z")) << d->log().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Peer({"/usr/bin/7zz", "t", "-bso0", out + "/" + kFile + ".7z"}), 0);
}
