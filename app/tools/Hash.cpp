/*
 * Computes the checksum of a chosen file and checks a file against a stored checksum, on two pages
 * of one dialog. Both pages go through Digest, which reads the file on the calling thread and now
 * and then lets window messages run, so clicks and closing can arrive in the middle of a
 * calculation. FBusy keeps a second run from starting in that time, and FCancel carries the
 * closing of the window into the running digest, which ends by an exception. A finished digest is
 * remembered with its file and algorithm, and saving works from those.
 */
#include "app/tools/Hash.h"

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "app/tools/FormBuild.h"
#include "app/tools/ToolHost.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "filetools/ToolErrors.h"
#include "platform/fileops.h"

namespace qp::tools {

namespace fs = std::filesystem;

// A directory counts as no file and gives -1, while an empty file gives 0, so callers test for a
// negative result and not for zero. Links are followed, since stat reports on their target.
int64_t FindFileSize(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

static const char* const kReadError = "An error occurred while reading the file";

static void Colour(QLabel* L, const QColor& C) {
  QPalette p = L->palette();
  p.setColor(QPalette::WindowText, C);
  L->setPalette(p);
}

TfrmHash::TfrmHash(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmHash", "Checksum Tool");
  Page = Named<QTabWidget>(this, "Page");
  tbHash = Named<QWidget>(Page, "tbHash");
  tbVerify = Named<QWidget>(Page, "tbVerify");
  Page->addTab(tbHash, "Hash");
  Page->addTab(tbVerify, "Verify");

  auto* gIn = Named<QGroupBox>(tbHash, "GroupBox1", "Input File");
  // BrowseRow creates the edit and the button and sets both member pointers, so it has to run
  // before the connects below use them.
  gIn->setLayout(BrowseRow(gIn, "boxInputFile", "btnBrowseFiles", boxInputFile, btnBrowseFiles));
  auto* gAlgo = Named<QGroupBox>(tbHash, "GroupBox2", "Hash Algorithem");
  cboAlgo = Named<QComboBox>(gAlgo, "cboAlgo");
  // The names are added in the order of the enum's values, because btnHashClick casts the list
  // index straight back to TChecksumAlgo. Sorting or filtering this list would select the wrong
  // algorithm.
  for (int a = 0; a < kChecksumAlgoCount; ++a) cboAlgo->addItem(ChecksumAlgoName(static_cast<TChecksumAlgo>(a)));
  btnHash = Named<QPushButton>(gAlgo, "btnHash", "Create Hash");
  auto* algoRow = new QHBoxLayout(gAlgo);
  algoRow->addWidget(cboAlgo, 1);
  algoRow->addWidget(btnHash);
  auto* gOut = Named<QGroupBox>(tbHash, "GroupBox3", "Hash");
  edtOutput = Named<QLineEdit>(gOut, "edtOutput");
  edtOutput->setReadOnly(true);
  (new QVBoxLayout(gOut))->addWidget(edtOutput);
  Bar = Named<QProgressBar>(tbHash, "Bar");
  Bar->setTextVisible(false);
  Bar->hide();
  btnSave = Named<QPushButton>(tbHash, "btnSave", "Save to File");
  btnClip = Named<QPushButton>(tbHash, "btnClip", "Copy to Clipboard");
  Button1 = Named<QPushButton>(tbHash, "Button1", "Close");
  auto* hashButtons = new QHBoxLayout;
  hashButtons->addWidget(btnSave);
  hashButtons->addWidget(btnClip);
  hashButtons->addStretch();
  hashButtons->addWidget(Button1);
  auto* hashPage = new QVBoxLayout(tbHash);
  hashPage->addWidget(gIn);
  hashPage->addWidget(gAlgo);
  hashPage->addWidget(gOut);
  hashPage->addWidget(Bar);
  hashPage->addLayout(hashButtons);

  auto* gFile = Named<QGroupBox>(tbVerify, "GroupBox4", "Hash File");
  gFile->setLayout(BrowseRow(gFile, "edtMD5", "SpeedButton1", edtMD5, SpeedButton1));
  btnVerify = Named<QPushButton>(tbVerify, "btnVerify", "Verify");
  auto* gVer = Named<QGroupBox>(tbVerify, "GroupBox5", "Verification");
  lblMd5 = Named<QLabel>(gVer, "lblMd5");
  lblMd52 = Named<QLabel>(gVer, "lblMd52");
  for (QLabel* l : {lblMd5, lblMd52}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* verForm = new QVBoxLayout(gVer);
  verForm->addWidget(Named<QLabel>(gVer, "Label1", "Stored Hash:"));
  verForm->addWidget(lblMd5);
  verForm->addWidget(Named<QLabel>(gVer, "Label2", "Current Hash:"));
  verForm->addWidget(lblMd52);
  Bar2 = Named<QProgressBar>(tbVerify, "Bar2");
  Bar2->setTextVisible(false);
  Bar2->hide();
  Button2 = Named<QPushButton>(tbVerify, "Button2", "Close");
  auto* verButtons = new QHBoxLayout;
  verButtons->addWidget(btnVerify);
  verButtons->addStretch();
  verButtons->addWidget(Button2);
  auto* verPage = new QVBoxLayout(tbVerify);
  verPage->addWidget(gFile);
  verPage->addWidget(gVer);
  verPage->addWidget(Bar2);
  verPage->addLayout(verButtons);

  (new QVBoxLayout(this))->addWidget(Page);
  resize(560, sizeHint().height());

  connect(btnHash, &QPushButton::clicked, this, &TfrmHash::btnHashClick);
  connect(btnSave, &QPushButton::clicked, this, &TfrmHash::btnSaveClick);
  connect(btnClip, &QPushButton::clicked, this, &TfrmHash::btnClipClick);
  connect(btnVerify, &QPushButton::clicked, this, &TfrmHash::btnVerifyClick);
  connect(btnBrowseFiles, &QToolButton::clicked, this, &TfrmHash::btnBrowseFilesClick);
  connect(SpeedButton1, &QToolButton::clicked, this, &TfrmHash::SpeedButton1Click);
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  // Enter runs the page's own command: Create Hash, or Verify.
  const auto pageDefault = [this] {
    const bool verify = Page->currentWidget() == tbVerify;
    btnHash->setDefault(!verify);
    btnVerify->setDefault(verify);
  };
  connect(Page, &QTabWidget::currentChanged, this, pageDefault);
  // The signal comes only when the page changes, so the first page's default button is set by this
  // direct call.
  pageDefault();
}

void TfrmHash::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  // Spontaneous show events come from the window system, for instance when a minimized window is
  // restored. Returning here keeps the file and algorithm already chosen.
  if (E->spontaneous()) return;
  const QString open = HostOpenArchive();
  if (!open.isEmpty()) SetNameInEdit(boxInputFile, open);
  cboAlgo->setCurrentIndex(0);
}

void TfrmHash::btnBrowseFilesClick() {
  BrowseInto(boxInputFile, ui::St0338, ui::St0318);
}

void TfrmHash::SpeedButton1Click() {
  BrowseInto(edtMD5, ui::St0338, ui::od11);
}

// Runs DigestOfFile with a progress callback that moves the bar, lets messages run and watches
// FCancel. It throws TDigestCancelled when the window was closed, so callers catch that apart from
// read errors and must set FBusy before calling.
std::string TfrmHash::Digest(const std::string& Path, TChecksumAlgo Algo, QProgressBar* B) {
  const int64_t size = FindFileSize(Path);
  // An empty file shows no bar, and with the size test in the callback there is no division by
  // zero either.
  if (size != 0) {
    B->setRange(0, 100);
    B->setValue(0);
    B->show();
  }
  uint64_t nextPump = 0;
  int shown = -1;
  // The destructor hides the bar on each way out, including the exceptions for cancelling and for
  // a failed read.
  struct THide {
    QProgressBar* B;
    ~THide() { B->hide(); }
  } hide{B};
  // The window stays alive without a message round per block: at most every 100 ms. Closing
  // the window in such a round ends the digest there.
  FCancel = false;
  return DigestOfFile(Path, Algo, [&](int64_t done) {
    if (FCancel) throw TDigestCancelled();
    if (size > 0) {
      // With 512 KB done of 2 MB this gives 25. The bar is touched only when the whole percentage
      // changes, and shown starts at -1 so that 0 counts as a change.
      const int p = static_cast<int>(done * 100 / size);
      if (p != shown) B->setValue(shown = p);
    }
    const uint64_t now = TickCount();
    // nextPump starts at 0, so the first callback already lets messages run; after that a round is
    // due only once 100 ms have passed.
    if (now >= nextPump) {
      nextPump = now + 100;
      HostProcessMessages();
      // The flag can only have changed during the message round just made, so testing it here
      // stops before another block is read.
      if (FCancel) throw TDigestCancelled();
    }
  });
}

// Accepting and rejecting a dialog both end in done, so the Close buttons and Escape pass here
// too. It only sets the flag; the digest is further up the call stack and throws once the message
// round returns to it.
void TfrmHash::done(int R) {
  // A digest still running would go on behind the closed window, and the window could not
  // be opened again until it ended.
  if (FBusy) FCancel = true;
  TUnicodeform::done(R);
}

void TfrmHash::btnHashClick() {
  // Digest lets messages run, so a second click can arrive while the first is still inside this
  // method.
  if (FBusy) return;
  edtOutput->clear();
  // The file by its bytes: a path given on the command line need not be UTF-8.
  const std::string in = NameBytes(NameInEdit(boxInputFile));
  if (FindFileSize(in) < 0) {
    ShowInfo(QStringLiteral("File does not exist"));
    return;
  }
  FBusy = true;
  // Without a selection the index is -1, which is raised to 0, the first algorithm.
  const TChecksumAlgo algo = static_cast<TChecksumAlgo>(std::max(0, cboAlgo->currentIndex()));
  try {
    edtOutput->setText(FromAnsi(Digest(in, algo, Bar)));
    // These are set only after Digest has returned. When it throws, the output stays empty and
    // btnSaveClick does nothing, so the older values are not used.
    FOutputAlgo = algo;
    FOutputFile = in;
  } catch (const TDigestCancelled&) {
  } catch (const std::exception&) {
    ShowError(QString::fromLatin1(kReadError));
  }
  FBusy = false;
}

void TfrmHash::btnSaveClick() {
  // The file is written for the digest on show, under its own algorithm: a digest of one
  // algorithm filed under another would never verify.
  if (edtOutput->text().isEmpty()) return;
  const std::string name = SettingsIni ? SettingsIni->ReadString("Md5", "DefaultName", "checksum") : "checksum";
  // The path comes from the remembered file, not from the input box, whose text may have changed
  // since the digest was made.
  const std::string path = ChecksumFilePath(FOutputFile, FOutputAlgo, name);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string text = ChecksumFileText(FOutputAlgo, Ansi(edtOutput->text()), FOutputFile, ChecksumDateText(local));
  if (!platform::WriteFileReplacing(path, text.data(), text.size())) ShowError(ShownName(NameText(path)) + ": " + strerror(errno));
}

void TfrmHash::btnClipClick() {
  if (edtOutput->text().isEmpty()) return;
  // The selection only shows the user what was taken; the clipboard gets the text from the call
  // below.
  edtOutput->selectAll();
  QApplication::clipboard()->setText(edtOutput->text());
}

// Reads the checksum file, shows its stored digest, looks for the named file in the same folder,
// digests that file and compares the two label texts. Each early return leaves FBusy false,
// because it is set only just before the digest.
void TfrmHash::btnVerifyClick() {
  if (FBusy) return;
  const std::string sumFile = NameBytes(NameInEdit(edtMD5));
  TChecksumEntry entry;
  // Every verification starts blank: the result of the file verified before must not stand
  // beside the name of another.
  lblMd5->clear();
  lblMd52->clear();
  Colour(lblMd52, palette().color(QPalette::WindowText));
  if (FindFileSize(sumFile) >= 0) {
    std::string text;
    // A pipe or device chosen here would block or never end: only a file is read.
    const int fd = platform::OpenFileForReading(sumFile);
    FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    // When fdopen fails the descriptor still belongs to this method and is closed here; when it
    // succeeds, fclose closes the descriptor as well.
    if (!f && fd >= 0) ::close(fd);
    bool readError = f == nullptr;
    if (f) {
      // Reading stops once 1 MiB is held, which is 256 full blocks, so choosing a huge file by
      // mistake does not fill the memory.
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
      // The error state belongs to the stream and has to be read before fclose.
      readError = std::ferror(f) != 0;
      std::fclose(f);
    }
    if (readError) {
      lblMd52->setText(QString::fromLatin1(kReadError));
      Colour(lblMd52, Qt::red);
      return;
    }
    if (text.empty()) return;
    entry = ParseChecksumFile(text, sumFile);
    // The comparison at the end is case-sensitive, so a stored digest in small letters is raised
    // to capitals here.
    lblMd5->setText(FromAnsi(entry.StoredDigest).toUpper());
  }
  // A name typed without its folder is beside the checksum file in the current folder, not
  // in the root.
  std::error_code ec;
  const fs::path sumPath = sumFile.empty() ? fs::path() : fs::absolute(sumFile, ec);
  // Slashes are stripped from the end of the folder and the start of the name, so that exactly one
  // joins them. For "/sums.md5" the folder "/" becomes empty and the target is "/" plus the name.
  std::string folder = sumPath.parent_path().string();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::string name = entry.FileName;
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  const std::string target = folder + "/" + name;
  // Three cases share this message: no checksum file, no file name found in it, and a named file
  // that is absent or a directory.
  if (FindFileSize(sumFile) < 0 || entry.FileName.empty() || FindFileSize(target) < 0) {
    lblMd52->setText("File does not exist in this folder");
    Colour(lblMd52, Qt::red);
    return;
  }
  FBusy = true;
  try {
    lblMd52->setText(FromAnsi(Digest(target, entry.Algo, Bar2)));
  } catch (const TDigestCancelled&) {
    // The window has been closed, so no result is written and the label keeps its neutral colour.
    FBusy = false;
    return;
  } catch (const std::exception&) {
    lblMd52->setText(QString::fromLatin1(kReadError));
  }
  FBusy = false;
  // The stored digest is all capitals, so the read error text with its small letters cannot equal
  // it and also turns red.
  Colour(lblMd52, lblMd52->text() == lblMd5->text() ? QColor(Qt::darkGreen) : QColor(Qt::red));
}

}  // namespace qp::tools
