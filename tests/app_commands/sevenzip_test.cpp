// The 7z route of the window against plain 7zz: what the window packs 7zz reads, what 7zz
// packs the window extracts, tests and thins; names that look like 7-Zip switches stay
// names; the password never shows in a process's command line; the progress relay; the
// self-extractor and the preview's limit for solid archives, also for names that are not UTF-8.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "common/FormHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "app/ArchiverProgress.h"
#include "app/Main.h"
#include "app/dialogs/AddDialog.h"
#include "app/dialogs/DropAdd.h"
#include "app/dialogs/Password.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/UiTextNames.h"
#include "engine/base/DriverHelpers.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

namespace {

const char* k7zz = "/usr/bin/7zz";

class SevenZipRoute : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have(k7zz)) GTEST_SKIP() << "7zz (package 7zip) is not installed";
    oldFolder_ = qp::outside::ArchiverLibraryFolder();
    qp::outside::SetArchiverLibraryFolder(QP_BIN_DIR "/");
  }
  void TearDown() override {
    if (!oldFolder_.empty()) qp::outside::SetArchiverLibraryFolder(oldFolder_);
  }
  std::string Listing(const std::string& archive) {
    std::string out;
    qptest::Run({k7zz, "l", "-ba", "-slt", archive}, &out);
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Path = ", 0) == 0) names.push_back(line.substr(7));
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n + "|";
    return all;
  }
  TProgramFolder folder_;
  qp::test::TempDir dir_{"qp-7z"};
  std::string oldFolder_;
};

// The command line of one process, each argument followed by a blank; empty when the process
// is gone. A process that exits while it is read makes read() fail (ESRCH): plain system calls,
// because a stream would throw that failure out of the watching thread.
std::string CommandLineOf(int ProcFd, const char* Pid) {
  const int fd = ::openat(ProcFd, (std::string(Pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string s;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

// Every process's command line.
std::vector<std::string> CommandLines() {
  std::vector<std::string> lines;
  DIR* d = ::opendir("/proc");
  if (!d) return lines;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string s = CommandLineOf(::dirfd(d), e->d_name);
    if (!s.empty()) lines.push_back(std::move(s));
  }
  ::closedir(d);
  return lines;
}

}  // namespace

TEST_F(SevenZipRoute, PackExtractTestAndDeleteAgreeWith7zzWithSwitchLikeNames) {
  const std::string src = dir_.Sub("src");
  qp::test::WriteFileMakingFolders(src + "/a.txt", "alpha\n");
  qp::test::WriteFileMakingFolders(src + "/-sdel", "not a switch\n");
  qp::test::WriteFileMakingFolders(src + "/sub/b.txt", std::string(5000, 'b'));
  auto w = StartWindow();
  const std::string archive = dir_.Sub("made by window.7z");
  qp::TfrmMain::TSevenZipPack pack;
  pack.Target = QString::fromStdString(archive);
  pack.NewArchive = true;
  pack.BaseFolder = QString::fromStdString(src);
  pack.Files = {QString::fromStdString(src + "/a.txt"), QString::fromStdString(src + "/-sdel"),
                QString::fromStdString(src + "/sub")};
  ASSERT_TRUE(w->SevenZipPack(pack));
  // 7zz reads what the window packed, under the names relative to the base folder, and the
  // file named like the delete switch was packed, not obeyed.
  EXPECT_EQ(Listing(archive), "-sdel|a.txt|sub|sub/b.txt|");
  EXPECT_TRUE(qp::test::Exists(src + "/-sdel"));
  EXPECT_TRUE(qp::test::Exists(src + "/a.txt"));
  EXPECT_EQ(qptest::Run({k7zz, "t", archive}), 0);
  // The window lists the new archive.
  EXPECT_TRUE(RowNames(*w).contains(QStringLiteral("a.txt")));

  // An archive 7zz made (not solid, so it can be thinned), with an entry named like the
  // output switch: extracted as a name.
  const std::string made = dir_.Sub("by7zz.7z");
  qp::test::WriteFileMakingFolders(dir_.Sub("in/-ofoo"), "o entry\n");
  qp::test::WriteFileMakingFolders(dir_.Sub("in/c.txt"), "charlie\n");
  qp::test::RunOptions in;
  in.Cwd = dir_.Sub("in");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-ms=off", made, "--", "-ofoo", "c.txt"}, nullptr, in), 0);
  OpenInWindow(*w, made);
  const std::string out = dir_.Sub("out");
  w->SevenZipExtract(QString::fromStdString(made), true, true, QString::fromStdString(out), {"-ofoo", "c.txt"});
  w->ApplicationWaiting();
  EXPECT_EQ(qp::test::ReadFile(out + "/-ofoo"), "o entry\n");
  EXPECT_EQ(qp::test::ReadFile(out + "/c.txt"), "charlie\n");
  EXPECT_FALSE(qp::test::Exists(dir_.Sub("foo"))) << "the entry's name was read as an output folder";

  // Test: the library's result shows in the output window without its banner and last line.
  w->SevenZipTest(QString::fromStdString(made));
  const QString log = w->OutputMemo()->toPlainText();
  EXPECT_FALSE(log.contains(QStringLiteral("Copyright"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Testing archive"))) << log.toStdString();

  // Delete the selected entry: 7zz no longer lists it.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    ASSERT_TRUE(SelectRows(*w, {QStringLiteral("-ofoo")}));
    w->actDelExecute();
  }
  EXPECT_EQ(Listing(made), "c.txt|");
  EXPECT_EQ(RowNames(*w), QStringList{QStringLiteral("c.txt")});
}

TEST_F(SevenZipRoute, SolidArchivesRefuseDeleting) {
  qp::test::WriteFileMakingFolders(dir_.Sub("in/a.txt"), std::string(3000, 'a'));
  qp::test::WriteFileMakingFolders(dir_.Sub("in/b.txt"), std::string(3000, 'b'));
  qp::test::RunOptions in;
  in.Cwd = dir_.Sub("in");
  const std::string solid = dir_.Sub("solid.7z");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-ms=on", solid, "a.txt", "b.txt"}, nullptr, in), 0);
  auto w = StartWindow();
  OpenInWindow(*w, solid);
  ASSERT_EQ(w->Document().SevenZipSolidState, 1);
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Yes).Answer(QMessageBox::Ok);
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("a.txt")}));
  w->actDelExecute();
  ASSERT_EQ(replies.Requests().size(), 2u);
  EXPECT_EQ(replies.Requests()[1].text, qp::ui::St0065);
  EXPECT_EQ(Listing(solid), "a.txt|b.txt|");
}

TEST_F(SevenZipRoute, PasswordReachesNoCommandLine) {
  const std::string src = dir_.Sub("src");
  // Enough data that 7zz is seen running.
  qp::test::WriteFileMakingFolders(src + "/big.bin", std::string(reinterpret_cast<const char*>(
                                                                     qp::test::RandomBytes(24 << 20).data()),
                                                                 24 << 20));
  auto w = StartWindow();
  const std::string archive = dir_.Sub("secret.7z");
  // Unique per run: other runs of this suite on the machine use the same test.
  const std::string password = "pw-Zq81-never-in-argv-" + std::to_string(::getpid()) + "-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  std::atomic<bool> done{false}, sawSevenZip{false}, sawPassword{false}, watchFailed{false};
  std::thread watch([&] {
    // Nothing may leave a thread: an exception there ends the whole test program.
    try {
      while (!done) {
        for (const std::string& line : CommandLines()) {
          if (line.find("7zz") != std::string::npos && line.find(archive) != std::string::npos) sawSevenZip = true;
          if (line.find(password) != std::string::npos) sawPassword = true;
        }
      }
    } catch (...) {
      watchFailed = true;
    }
  });
  w->Document().ArchivePassword.Set(password);
  qp::TfrmMain::TSevenZipPack pack;
  pack.Target = QString::fromStdString(archive);
  pack.NewArchive = true;
  pack.Level = 4;
  pack.BaseFolder = QString::fromStdString(src);
  pack.Files = {QString::fromStdString(src + "/big.bin")};
  const bool ok = w->SevenZipPack(pack);
  done = true;
  watch.join();
  ASSERT_FALSE(watchFailed);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(sawSevenZip) << "7zz was never seen running";
  EXPECT_FALSE(sawPassword);
  EXPECT_TRUE(w->Document().ArchivePassword.Empty());
  // The archive is enciphered with that password.
  EXPECT_NE(qptest::Run({k7zz, "t", "-p", archive}), 0);
  EXPECT_EQ(qptest::Run({k7zz, "t", "-p" + password, archive}), 0);
}

// Also for an archive whose name is not UTF-8: the program beside it is the one asked about.
TEST_F(SevenZipRoute, SelfExtractorExtractsLike7zz) {
  if (!Have("/usr/lib/p7zip/7zCon.sfx")) GTEST_SKIP() << "/usr/lib/p7zip/7zCon.sfx (package p7zip-full) is missing";
  qp::test::WriteFileMakingFolders(dir_.Sub("in/a.txt"), "alpha\n");
  qp::test::RunOptions in;
  in.Cwd = dir_.Sub("in");
  for (const std::string base : {"x", "caf\xE9"}) {
    SCOPED_TRACE(base);
    const std::string archive = dir_.Sub(base + ".7z"), program = dir_.Sub(base + ".run");
    ASSERT_EQ(qp::test::RunProgram({k7zz, "a", dir_.Sub("made.7z"), "a.txt"}, nullptr, in), 0);
    ASSERT_EQ(::rename(dir_.Sub("made.7z").c_str(), archive.c_str()), 0);
    auto w = StartWindow();
    OpenInWindow(*w, archive);
    // An old program of that name is replaced only after the question.
    qp::test::WriteFile(program, "old");
    {
      qp::TScriptedReplies replies;
      replies.Answer(QMessageBox::No);
      w->actMakeExeExecute();
      EXPECT_EQ(replies.Requests().size(), 1u);
      EXPECT_EQ(qp::test::ReadFile(program), "old");
    }
    ::unlink(program.c_str());
    w->actMakeExeExecute();
    ASSERT_TRUE(qp::test::Exists(program));
    ASSERT_EQ(qp::test::RunProgram({program, "-y", "-o" + dir_.Sub("sfxout")}), 0);
    EXPECT_EQ(qp::test::ReadFile(dir_.Sub("sfxout/a.txt")), "alpha\n");
    ::unlink(dir_.Sub("sfxout/a.txt").c_str());
  }
}

// Preview mode 1 with a size limit for solid archives: an archive over it, whose name is UTF-8
// or not, shows no preview (its size read by the name's bytes).
TEST_F(SevenZipRoute, PreviewKeepsTheSolidArchiveLimit) {
  folder_.WriteSettings("[Ui]\nStyle=0\n[Viewer]\nViewMode=1\nSolidVal=0\n[Misc]\nPromptView=0\n");
  qp::test::WriteFileMakingFolders(dir_.Sub("in/a.txt"), "alpha\n");
  qp::test::RunOptions in;
  in.Cwd = dir_.Sub("in");
  for (const std::string base : {"x", "caf\xE9"}) {
    SCOPED_TRACE(base);
    const std::string archive = dir_.Sub(base + ".7z");
    ASSERT_EQ(qp::test::RunProgram({k7zz, "a", dir_.Sub("made.7z"), "a.txt"}, nullptr, in), 0);
    ASSERT_EQ(::rename(dir_.Sub("made.7z").c_str(), archive.c_str()), 0);
    auto w = StartWindow();
    OpenInWindow(*w, archive);
    if (!qp::Probe(*w).pnlPreview()->isVisibleTo(w.get())) w->btnShowViewer1Click();
    ASSERT_TRUE(SelectRows(*w, {QStringLiteral("a.txt")}));
    qp::Probe(*w).ViewerFileName().clear();
    qp::Probe(*w).VTimer()->stop();
    w->VTimerTimer();
    qp::Probe(*w).DKTimer()->stop();
    w->DKTimerTimer();
    EXPECT_TRUE(qp::Probe(*w).ViewerFileName().isEmpty()) << qp::Probe(*w).ViewerFileName().toStdString();
    Screenshot(w.get(), base == "x" ? "preview_solid_limit" : "preview_solid_limit_latin1");
  }
}

// A pipe, a character device (through a link) or a socket under the program's name: the
// command says it cannot open it, asks nothing and leaves it as it was (it asked, then moved it
// to the trash and put the program in its place).
TEST_F(SevenZipRoute, SelfExtractorRefusesAPipeDeviceOrSocket) {
  if (!Have("/usr/lib/p7zip/7zCon.sfx")) GTEST_SKIP() << "/usr/lib/p7zip/7zCon.sfx (package p7zip-full) is missing";
  qp::test::WriteFileMakingFolders(dir_.Sub("in/a.txt"), "alpha\n");
  qp::test::RunOptions in;
  in.Cwd = dir_.Sub("in");
  const std::string archive = dir_.Sub("x.7z"), target = dir_.Sub("x.run");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", archive, "a.txt"}, nullptr, in), 0);
  const std::string zero = qp::test::ZeroDevice(dir_.Sub("zero"));
  auto w = StartWindow();
  OpenInWindow(*w, archive);
  const std::pair<qp::test::TNoFile, const char*> kinds[] = {
      {qp::test::TNoFile::Pipe, "pipe"}, {qp::test::TNoFile::Device, "device"}, {qp::test::TNoFile::Socket, "socket"}};
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(qp::test::MakeNoFile(kind, target, zero));
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Yes;
    replies.Answer(QMessageBox::Ok, [&, name = name](QWidget*) { Screenshot(w.get(), std::string("sevenzip_sfx_refused_") + name); });
    w->actMakeExeExecute();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text.toStdString(), "Cannot open file \"" + target + "\". Invalid argument");
    EXPECT_TRUE(qp::test::NoFileAsMade(kind, target, zero));
    ::unlink(target.c_str());
  }
}

TEST(SevenZipRelay, PercentOfDoneInTotal) {
  const struct {
    uint32_t done, total;
    int percent;
  } cases[] = {{0, 1000, 0}, {1000, 1000, 100}, {1500, 1000, 100}, {500, 1000, 50}, {1, 3, 33}, {0, 0, 100}};
  for (const auto& c : cases) EXPECT_EQ(qp::ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(SevenZipRelay, ReportsFeedTheBarsAndAnswerCancel) {
  TProgramFolder folder;
  auto w = StartWindow();
  qp::TdlgArchiverProgress dlg;
  w->PrepareForm(&dlg);  // the window's cancel request and bars
  TExtractingInfoEx info{};
  std::strcpy(info.SourceFileName, "dir/file.txt");
  info.FileSize = 0;
  qp::Probe(*w).ProgressBar1()->setValue(7);
  bool abort = false;
  // A report of an empty size only names the file in the runner itself.
  dlg.ArchiveFileProgress(nullptr, 1, &info, abort);
  EXPECT_EQ(dlg.lblFN->Caption(), QStringLiteral("dir/file.txt"));
  EXPECT_EQ(qp::Probe(*w).ProgressBar1()->value(), 7);
  info.FileSize = 1000;
  info.WriteSize = 250;
  dlg.ArchiveFileProgress(nullptr, 1, &info, abort);
  EXPECT_EQ(qp::Probe(*w).ProgressBar1()->value(), 25);
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), qp::ui::St0157 + QStringLiteral(" file.txt"));
  EXPECT_FALSE(abort);
  // A cancel request is the abort answer; with a handler of the driver's own it is consumed.
  qp::Probe(*w).CancelRequested() = true;
  dlg.SavedProgress = [](TObject*, int, LPEXTRACTINGINFOEX, bool&) {};
  dlg.ArchiveFileProgress(nullptr, 1, &info, abort);
  EXPECT_TRUE(abort);
  EXPECT_FALSE(qp::Probe(*w).CancelRequested());
  dlg.SavedProgress = nullptr;
  qp::Probe(*w).CancelRequested() = true;
  dlg.ArchiveFileProgress(nullptr, 1, &info, abort);
  EXPECT_TRUE(abort);
  EXPECT_TRUE(qp::Probe(*w).CancelRequested());
  qp::Probe(*w).CancelRequested() = false;
}

TEST(SevenZipRelay, OutputWindowDropsBannerAndLastLine) {
  TProgramFolder folder;
  auto w = StartWindow();
  w->SetArchiverOutput(QStringLiteral("\n7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov\n 64-bit locale=C "
                                      "Threads:8\n\nScanning the drive:\n1 file, 3 bytes\n\nEverything is Ok\n"));
  EXPECT_EQ(w->OutputMemo()->toPlainText(),
            QStringLiteral("Scanning the drive:\n1 file, 3 bytes\n"));
}

// After an extraction the window takes input again, whether 7zz succeeded or failed; a failed
// run is offered like the readers' problems, and a failed test says so in the output.
TEST_F(SevenZipRoute, ExtractionEndsTheBusyStateAndFailuresAreReported) {
  const std::string src = dir_.Sub("src");
  qp::test::WriteFileMakingFolders(src + "/a.txt", std::string(20000, 'a'));
  qp::test::WriteFileMakingFolders(src + "/b.bin", qp::test::RandomBytes(20000, 5));
  const std::string good = dir_.Sub("good.7z");
  qp::test::RunOptions in;
  in.Cwd = src;
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-ms=off", good, "a.txt", "b.bin"}, nullptr, in), 0);
  std::string bytes = qp::test::ReadFile(good);
  const std::string damaged = dir_.Sub("damaged.7z");
  for (size_t i = 100; i < 400; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  qp::test::WriteFile(damaged, bytes);
  struct Case {
    const char* Name;
    std::string Archive;
    bool Fails;
  };
  for (const Case& c : {Case{"good", good, false}, Case{"damaged", damaged, true}}) {
    SCOPED_TRACE(c.Name);
    auto w = StartWindow();
    OpenInWindow(*w, good);
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    w->SevenZipExtract(QString::fromStdString(c.Archive), true, true, QString::fromStdString(dir_.Sub(c.Name)), {});
    const qp::TfrmMainProbe probe{*w};
    EXPECT_TRUE(probe.elvFiles()->isEnabled());
    EXPECT_FALSE(qp::OperationRunning);
    EXPECT_FALSE(probe.ProgressBar1()->isVisible());
    Screenshot(w.get(), std::string("sevenzip_after_extract_") + c.Name);
    ASSERT_EQ(replies.Requests().size(), c.Fails ? 1u : 0u);
    if (c.Fails) {
      EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0086);
    }

    w->SevenZipTest(QString::fromStdString(c.Archive));
    const QString verdict = qp::ui::St0346 + QStringLiteral(" ") + QString::fromStdString(c.Name) + ".7z";
    EXPECT_EQ(w->OutputMemo()->toPlainText().contains(verdict), c.Fails);
    EXPECT_TRUE(probe.elvFiles()->isEnabled());
  }
}

// 7zz cannot ask for a password: the window asks. Enciphered headers are asked for while
// listing, until the password fits; enciphered entries at the first run, and again after a
// run failed with it. One-click extraction takes the 7z route into the archive's own folder.
TEST_F(SevenZipRoute, EncipheredArchivesAskForThePasswordOnce) {
  const std::string src = dir_.Sub("src");
  qp::test::WriteFileMakingFolders(src + "/a.txt", "alpha\n");
  qp::test::WriteFileMakingFolders(src + "/sub/b.txt", "bravo\n");
  qp::test::RunOptions in;
  in.Cwd = src;
  const std::string headers = dir_.Sub("headers.7z"), entries = dir_.Sub("entries.7z");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-pSecret", "-mhe=on", headers, "a.txt", "sub"}, nullptr, in), 0);
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-pSecret", entries, "a.txt", "sub"}, nullptr, in), 0);
  const auto type = [](const char* password) {
    return [password](QWidget* d) {
      auto* p = qobject_cast<qp::TfrmUnPass*>(d);
      ASSERT_NE(p, nullptr);
      p->edtPass->setText(QString::fromLatin1(password));
    };
  };
  const auto prompts = [](const qp::TScriptedReplies& r) {
    return std::count_if(r.Requests().begin(), r.Requests().end(),
                         [](const qp::TDialogRequest& q) { return q.name == QStringLiteral("frmUnPass"); });
  };
  const QString failed = qp::ui::St0346 + QLatin1Char(' ');
  auto w = StartWindow();
  QStringList opened;
  w->Seams().OpenFolderInShell = [&opened](const QString& f) {
    opened << f;
    return true;
  };
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, type("wrong")).Answer(QDialog::Accepted, type("Secret"));
    OpenInWindow(*w, headers);
    EXPECT_EQ(prompts(replies), 2);
    EXPECT_TRUE(RowNames(*w).contains(QStringLiteral("a.txt")));
    Screenshot(w.get(), "sevenzip_enciphered_headers_listed");
    // The password that opened the headers serves the test and the extraction.
    w->SevenZipTest(QString::fromStdString(headers));
    EXPECT_FALSE(w->OutputMemo()->toPlainText().contains(failed)) << w->OutputMemo()->toPlainText().toStdString();
    w->actOneClickExecute();
    EXPECT_EQ(prompts(replies), 2);
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  EXPECT_EQ(qp::test::ReadFile(dir_.Sub("headers/a.txt")), "alpha\n");
  EXPECT_EQ(qp::test::ReadFile(dir_.Sub("headers/sub/b.txt")), "bravo\n");
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(QDir(opened[0]).absolutePath(), QString::fromStdString(dir_.Sub("headers")));

  {
    // Entries only: listed without a question.
    qp::TScriptedReplies replies;
    OpenInWindow(*w, entries);
    EXPECT_EQ(prompts(replies), 0);
    // Declined: nothing runs.
    replies.Answer(QDialog::Rejected);
    w->OutputMemo()->clear();
    w->SevenZipTest(QString::fromStdString(entries));
    EXPECT_TRUE(w->OutputMemo()->toPlainText().isEmpty());
    // A wrong one fails the test and is forgotten; the right one is asked next and kept.
    replies.Answer(QDialog::Accepted, type("wrong"));
    w->SevenZipTest(QString::fromStdString(entries));
    EXPECT_TRUE(w->OutputMemo()->toPlainText().contains(failed));
    replies.Answer(QDialog::Accepted, type("Secret"));
    w->SevenZipTest(QString::fromStdString(entries));
    EXPECT_FALSE(w->OutputMemo()->toPlainText().contains(failed)) << w->OutputMemo()->toPlainText().toStdString();
    w->SevenZipExtract(QString::fromStdString(entries), true, true, QString::fromStdString(dir_.Sub("out")), {});
    EXPECT_EQ(prompts(replies), 3);
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  EXPECT_EQ(qp::test::ReadFile(dir_.Sub("out/a.txt")), "alpha\n");
  EXPECT_EQ(qp::test::ReadFile(dir_.Sub("out/sub/b.txt")), "bravo\n");
}

// An archive the 7z route cannot list (its headers' password not given, or none that fits; a
// file 7zz cannot open at all) is not left open as an empty archive: the window closes it with
// a message, its commands stay off, and the file is untouched.
TEST_F(SevenZipRoute, AnArchiveThatCannotBeListedIsNotLeftOpen) {
  const std::string src = dir_.Sub("src");
  qp::test::WriteFileMakingFolders(src + "/a.txt", "alpha\n");
  qp::test::RunOptions in;
  in.Cwd = src;
  const std::string headers = dir_.Sub("headers.7z"), plain = dir_.Sub("plain.7z"), junk = dir_.Sub("junk.7z");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-pSecret", "-mhe=on", headers, "a.txt"}, nullptr, in), 0);
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", plain, "a.txt"}, nullptr, in), 0);
  qp::test::WriteFile(junk, std::string(300, 'j'));
  const std::string headerBytes = qp::test::ReadFile(headers), junkBytes = qp::test::ReadFile(junk);
  const auto typed = [](const char* password) {
    return [password](QWidget* d) {
      auto* p = qobject_cast<qp::TfrmUnPass*>(d);
      ASSERT_NE(p, nullptr);
      p->edtPass->setText(QString::fromLatin1(password));
    };
  };
  struct Case {
    const char* Name;
    std::string Archive;
    std::vector<std::pair<int, std::function<void(QWidget*)>>> Prompts;  // the password box's answers
    QString Box;
  };
  const Case cases[] = {
      {"password_cancelled", headers, {{QDialog::Rejected, {}}}, qp::ui::St0036},
      {"password_wrong_then_cancelled", headers, {{QDialog::Accepted, typed("wrong")}, {QDialog::Rejected, {}}},
       qp::ui::St0036},
      {"password_empty", headers, {{QDialog::Accepted, typed("")}}, qp::ui::St0036},
      {"not_an_archive", junk, {}, qp::ui::St0006},
  };
  auto w = StartWindow();
  const qp::TfrmMainProbe probe{*w};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A listed archive is open first: the one that fails replaces it.
    OpenInWindow(*w, plain);
    ASSERT_TRUE(RowNames(*w).contains(QStringLiteral("a.txt")));
    ASSERT_TRUE(w->Act(QStringLiteral("actExtract"))->isEnabled());
    qp::TScriptedReplies replies;
    for (const auto& [result, before] : c.Prompts) replies.Answer(result, before);
    QString shown;
    replies.Answer(QMessageBox::Ok, [&](QWidget*) {
      shown = w->OpenArchiveName();
      Screenshot(w.get(), std::string("sevenzip_not_listed_box_") + c.Name);
    });
    OpenInWindow(*w, c.Archive);
    ASSERT_EQ(replies.Requests().size(), c.Prompts.size() + 1);
    const qp::TDialogRequest& box = replies.Requests().back();
    EXPECT_EQ(box.kind, qp::TDialogRequest::MessageBox);
    EXPECT_EQ(box.text, c.Box);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(replies.Unexpected(), 0);
    // Closed before the message shows, and afterwards.
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack"));
    EXPECT_TRUE(RowNames(*w).isEmpty());
    for (const char* a : {"actExtract", "actTest", "actAdd", "actAdd2", "actAddEx", "actDel", "actView", "actMakeExe",
                          "actClose", "actClose2", "mnuClose"})
      EXPECT_FALSE(w->Act(QString::fromLatin1(a))->isEnabled()) << a;
    EXPECT_TRUE(probe.elvFiles()->isEnabled());
    EXPECT_FALSE(qp::OperationRunning);
    Screenshot(w.get(), std::string("sevenzip_not_listed_") + c.Name);
  }
  EXPECT_EQ(qp::test::ReadFile(headers), headerBytes);
  EXPECT_EQ(qp::test::ReadFile(junk), junkBytes);

  // The right password still opens it, after a wrong one.
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Accepted, typed("wrong")).Answer(QDialog::Accepted, typed("Secret"));
  OpenInWindow(*w, headers);
  EXPECT_EQ(replies.Requests().size(), 2u);
  EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(headers));
  EXPECT_TRUE(RowNames(*w).contains(QStringLiteral("a.txt")));
  EXPECT_TRUE(w->Act(QStringLiteral("actExtract"))->isEnabled());
}

// An archive whose headers opened with a password: delete and add rewrite it with that
// password (no new question), its headers stay enciphered, and the entries not deleted stay.
// A run that fails all the same (the archive replaced by one of another password) says so and
// changes nothing.
TEST_F(SevenZipRoute, DeleteAndAddKeepAnEncipheredArchiveWhole) {
  const std::string src = dir_.Sub("src");
  qp::test::WriteFileMakingFolders(src + "/a.txt", "alpha\n");
  qp::test::WriteFileMakingFolders(src + "/c.txt", "charlie\n");
  qp::test::WriteFileMakingFolders(src + "/d.txt", "delta\n");
  qp::test::RunOptions in;
  in.Cwd = src;
  const std::string archive = dir_.Sub("headers.7z");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-ms=off", "-pSecret", "-mhe=on", archive, "a.txt", "c.txt"}, nullptr, in), 0);
  const auto listing = [&](const char* password) {
    std::string out;
    if (qptest::Run({k7zz, "l", "-ba", "-slt", std::string("-p") + password, archive}, &out) != 0) return std::string("-");
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Path = ", 0) == 0) names.push_back(line.substr(7));
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n + "|";
    return all;
  };
  auto w = StartWindow();
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Accepted, [](QWidget* d) {
    auto* p = qobject_cast<qp::TfrmUnPass*>(d);
    ASSERT_NE(p, nullptr);
    p->edtPass->setText(QStringLiteral("Secret"));
  });
  OpenInWindow(*w, archive);
  ASSERT_EQ(RowNames(*w).size(), 2);

  replies.Answer(QMessageBox::Yes);
  ASSERT_TRUE(SelectRows(*w, {QStringLiteral("a.txt")}));
  w->actDelExecute();
  EXPECT_EQ(listing("Secret"), "c.txt|");
  EXPECT_EQ(listing("wrong"), "-") << "the headers are still enciphered";
  EXPECT_EQ(RowNames(*w), QStringList{QStringLiteral("c.txt")});

  qp::TfrmMain::TSevenZipPack pack;
  pack.Target = QString::fromStdString(archive);
  pack.BaseFolder = QString::fromStdString(src);
  pack.Files = {QString::fromStdString(src + "/d.txt")};
  EXPECT_TRUE(w->SevenZipPack(pack));
  EXPECT_EQ(listing("Secret"), "c.txt|d.txt|");
  EXPECT_EQ(listing("wrong"), "-");
  EXPECT_EQ(RowNames(*w).size(), 2);
  EXPECT_EQ(replies.Requests().size(), 2u) << "one password question, one delete question";
  Screenshot(w.get(), "sevenzip_enciphered_after_delete_and_add");

  // Replaced behind the window's back by an archive of another password: both runs fail,
  // say so, and leave it as it is.
  const std::string other = dir_.Sub("other.7z");
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-ms=off", "-pOther", "-mhe=on", other, "a.txt", "c.txt"}, nullptr, in), 0);
  ASSERT_EQ(::rename(other.c_str(), archive.c_str()), 0);
  const std::string bytes = qp::test::ReadFile(archive);
  const QString failed = qp::ui::St0346 + QStringLiteral(" headers.7z");
  {
    qp::TScriptedReplies more;
    more.Answer(QMessageBox::Yes).Answer(QMessageBox::Ok, [&](QWidget*) { Screenshot(w.get(), "sevenzip_delete_failed"); });
    // Listed again afterwards, the archive asks for its password; declined, it is closed.
    more.Answer(QDialog::Rejected).Answer(QMessageBox::Ok);
    ASSERT_TRUE(SelectRows(*w, {QStringLiteral("c.txt")}));
    w->actDelExecute();
    ASSERT_EQ(more.Requests().size(), 4u);
    EXPECT_EQ(more.Requests()[1].text, failed);
    EXPECT_EQ(more.Requests()[2].name, QStringLiteral("frmUnPass"));
    EXPECT_EQ(more.Requests()[3].text, qp::ui::St0036);
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
    EXPECT_EQ(qp::test::ReadFile(archive), bytes);
  }
  {
    qp::TScriptedReplies more;
    more.Answer(QMessageBox::Ok).Answer(QDialog::Rejected).Answer(QMessageBox::Ok);
    EXPECT_FALSE(w->SevenZipPack(pack));
    ASSERT_EQ(more.Requests().size(), 3u);
    EXPECT_EQ(more.Requests()[0].text, failed);
    EXPECT_EQ(more.Unexpected(), 0);
    EXPECT_EQ(qp::test::ReadFile(archive), bytes);
  }
}

// Entries chosen in the list reach 7zz as names, not masks: the entry named "*" is that entry
// alone (deleting it used to empty the archive), and a folder row takes the folder itself
// with everything under it.
TEST_F(SevenZipRoute, SelectedEntriesAreNamesNotMasks) {
  const std::string in = dir_.Sub("in");
  for (const std::string n : {"*", "b.txt", "d/?", "d/c.txt", "e/f"}) qp::test::WriteFileMakingFolders(in + "/" + n, n + "\n");
  const std::string made = dir_.Sub("wild.7z");
  qp::test::RunOptions from;
  from.Cwd = in;
  ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-ms=off", "-spd", made, "--", "*", "b.txt", "d", "e"}, nullptr, from), 0);
  ASSERT_EQ(Listing(made), "*|b.txt|d|d/?|d/c.txt|e|e/f|");
  auto tree = [](const std::string& root) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      names.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n + "|";
    return all;
  };
  struct {
    const char* Name;
    QString Row;
    const char* Extracted;
    const char* Left;
    const char* File;  // one extracted file, with its bytes
  } cases[] = {
      {"star", QStringLiteral("*"), "*|", "b.txt|d|d/?|d/c.txt|e|e/f|", "*"},
      {"folder", QStringLiteral("d"), "d|d/?|d/c.txt|", "*|b.txt|e|e/f|", "d/c.txt"},
  };
  auto w = StartWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = dir_.Sub(std::string(c.Name) + ".7z");
    std::filesystem::copy_file(made, archive);
    OpenInWindow(*w, archive);
    ASSERT_TRUE(SelectRows(*w, {c.Row}));
    const std::string out = dir_.Sub(std::string("out-") + c.Name);
    w->SevenZipExtract(QString::fromStdString(archive), true, true, QString::fromStdString(out),
                       w->SelectionToSevenZipList());
    w->ApplicationWaiting();
    EXPECT_EQ(tree(out), c.Extracted);
    EXPECT_EQ(qp::test::ReadFile(out + "/" + c.File), std::string(c.File) + "\n");
    {
      qp::TScriptedReplies replies;
      replies.Answer(QMessageBox::Yes);
      ASSERT_TRUE(SelectRows(*w, {c.Row}));
      w->actDelExecute();
    }
    EXPECT_EQ(Listing(archive), c.Left);
    EXPECT_EQ(qptest::Run({k7zz, "t", archive}), 0);
    EXPECT_FALSE(RowNames(*w).contains(c.Row)) << "the deleted row is still shown";
    Screenshot(w.get(), std::string("sevenzip_selected_names_deleted_") + c.Name);
  }
  // A delete in a folder leaves the user in that folder.
  const std::string inner = dir_.Sub("inner.7z");
  std::filesystem::copy_file(made, inner);
  OpenInWindow(*w, inner);
  ASSERT_TRUE(w->GoToFolder(QStringLiteral("d/")));
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    ASSERT_TRUE(SelectRows(*w, {QStringLiteral("?")}));
    w->actDelExecute();
  }
  EXPECT_EQ(Listing(inner), "*|b.txt|d|d/c.txt|e|e/f|");
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("d/"));
  EXPECT_EQ(RowNames(*w), QStringList{QStringLiteral("c.txt")});
  Screenshot(w.get(), "sevenzip_selected_names_deleted_in_folder");
}

// Files chosen in the add dialog or dropped reach 7zz as names, not masks: the file named "*"
// or "a?.txt" is that file alone (it took its folder's files, or "a1.txt" and the same names in
// subfolders), and a folder goes in with every file under the same names as before.
TEST_F(SevenZipRoute, AddedFilesAreNamesNotMasks) {
  const std::string src = dir_.Sub("src");
  for (const std::string n : {"a?.txt", "a1.txt", "d/*", "d/a?.txt", "d/a1.txt", "d/[x].txt", "d/sub/a1.txt"})
    qp::test::WriteFileMakingFolders(src + "/" + n, n + "\n");
  qp::test::WriteFileMakingFolders(dir_.Sub("keep/keep.txt"), "kept\n");
  qp::test::RunOptions keep;
  keep.Cwd = dir_.Sub("keep");
  const char* folderD = "d/*|d/[x].txt|d/a1.txt|d/a?.txt|d/sub|d/sub/a1.txt|";
  struct {
    const char* Name;
    bool Drop;           // dropped on the window, else chosen in the add dialog
    const char* Folder;  // below src: shown in the dialog, or holding what is dropped
    std::vector<const char*> Picks;
    std::string Listed;
    QString Row;  // a row the window shows afterwards
  } cases[] = {
      {"star", false, "/d", {"*"}, "*|keep.txt|", QStringLiteral("*")},
      {"question", false, "/d", {"a?.txt"}, "a?.txt|keep.txt|", QStringLiteral("a?.txt")},
      {"file_and_folder", false, "", {"a?.txt", "d"}, std::string("a?.txt|") + folderD + "keep.txt|", QStringLiteral("d")},
      {"dropped_star", true, "/d", {"*"}, "*|keep.txt|", QStringLiteral("*")},
      {"dropped_folder", true, "", {"d"}, std::string(folderD) + "keep.txt|", QStringLiteral("d")},
      {"dropped_file_and_folder", true, "", {"a?.txt", "d"}, std::string("a?.txt|") + folderD + "keep.txt|",
       QStringLiteral("d")},
  };
  auto w = StartWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = dir_.Sub(std::string("add-") + c.Name + ".7z");
    ASSERT_EQ(qp::test::RunProgram({k7zz, "a", "-ms=off", archive, "keep.txt"}, nullptr, keep), 0);
    OpenInWindow(*w, archive);
    const std::string shown = src + c.Folder;
    QStringList paths;
    for (const char* p : c.Picks) paths << QString::fromStdString(shown + "/" + p);
    qp::TScriptedReplies replies;
    if (c.Drop) {
      replies.Answer(QDialog::Accepted, [](QWidget* d) { static_cast<qp::TfrmDropAdd*>(d)->btnAdd->click(); });
      w->DroppyDrop(paths, false);
      w->DropTimerTimer();
    } else {
      replies.Answer(QDialog::Accepted, [&](QWidget* d) {
        auto* add = static_cast<qp::TfrmUAdd*>(d);
        add->Browse(QString::fromStdString(shown));
        add->SelectPaths(paths);
        add->btnAdd->click();
      });
      w->actAddStdExecute();
    }
    EXPECT_EQ(replies.Unexpected(), 0);
    EXPECT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(Listing(archive), c.Listed);
    EXPECT_EQ(qptest::Run({k7zz, "t", archive}), 0);
    EXPECT_TRUE(RowNames(*w).contains(c.Row)) << RowNames(*w).join(QLatin1Char('|')).toStdString();
    Screenshot(w.get(), std::string("sevenzip_added_names_") + c.Name);
  }
  // A mask given on purpose (no file has that name) is still a mask, found in subfolders too.
  qp::TfrmMain::TSevenZipPack pack;
  pack.Target = QString::fromStdString(dir_.Sub("mask.7z"));
  pack.NewArchive = true;
  pack.BaseFolder = QString::fromStdString(src);
  pack.Files = {QString::fromStdString(src + "/a*.txt")};
  EXPECT_TRUE(w->SevenZipPack(pack));
  EXPECT_EQ(Listing(dir_.Sub("mask.7z")), "a1.txt|a?.txt|d/a1.txt|d/a?.txt|d/sub/a1.txt|");
}
