// Backup scripts: the file format, the overview, runs whose archives unzip and 7zz accept,
// and the command-line forms (silent runs end the process with their status; scripts from
// elsewhere run only after a confirmation).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "app/tools/Backup.h"
#include "app/tools/BackupScript.h"
#include "app/tools/ToolHost.h"
#include "app/tools/Tools.h"
#include "common/DialogSeam.h"
#include "common/SecretStore.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UnicodeIni.h"
#include "filetools/SettingCipher.h"
#include "tests/support/KeyPress.h"
#include "tests/tools/tools_test_util.h"

using namespace qp::tools;
using namespace qptools;

namespace {

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> v;
  std::istringstream in(Text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::vector<std::string> ZipNames(const std::string& Zip) {
  std::string out;
  EXPECT_EQ(RunProgram({"/usr/bin/zipinfo", "-1", Zip}, &out, {"", std::nullopt, false}), 0) << out;
  auto v = Lines(out);
  std::sort(v.begin(), v.end());
  return v;
}

// A small tree to back up: a folder with a nested file and one single file.
void MakeTree(const TScratch& S) {
  qp::test::WriteFileMakingFolders(S / "src/a.txt", std::string(3000, 'a'));
  qp::test::WriteFileMakingFolders(S / "src/deep/b.doc", "bbb");
  qp::test::WriteFileMakingFolders(S / "src/keep.zip", "stored by type");
  WriteFile(S / "single.txt", "one file");
}

// A keyring in memory, or none at all, for the process while the object lives.
struct TMemoryKeyring : qp::TSecretStore {
  bool Present = true;
  std::map<std::string, std::string> Secrets;
  bool Available() override { return Present; }
  bool Write(const std::string& K, const std::string& S) override {
    if (!Present) return false;
    Secrets[K] = S;
    return true;
  }
  std::optional<std::string> Read(const std::string& K) override {
    auto it = Secrets.find(K);
    return !Present || it == Secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void Remove(const std::string& K) override { Secrets.erase(K); }
  TMemoryKeyring() { qp::SetSecretStore(this); }
  ~TMemoryKeyring() override { qp::SetSecretStore(nullptr); }
};

TBackupScript SampleScript(const TScratch& S) {
  TBackupScript s;
  s.Archive = S / "out/backup.zip";
  s.Files = {S / "src/", S / "single.txt"};
  return s;
}

}  // namespace

TEST(BackupScript, FileRoundTripAndKeys) {
  TScratch s;
  TMemoryKeyring none;  // no keyring: the enciphered setting
  none.Present = false;
  TBackupScript b = SampleScript(s);
  b.Compression = false;
  b.Password = "zip pw";
  b.Ftp = "server";
  b.Timestamp = b.Path = b.Message = true;
  b.IncludeMode = false;
  b.Filters = {"*.doc", "*.tmp"};
  ASSERT_TRUE(WriteBackupScript(s / "job.qpb", b, true));
  const TBackupScript r = ReadBackupScript(s / "job.qpb");
  EXPECT_EQ(r.Archive, b.Archive);
  EXPECT_EQ(r.Files, b.Files);
  EXPECT_EQ(r.Filters, b.Filters);
  EXPECT_EQ(r.Password, "zip pw");
  EXPECT_EQ(r.Ftp, "server");
  EXPECT_FALSE(r.Compression);
  EXPECT_EQ(r.CompressionType, -1);
  EXPECT_TRUE(r.Timestamp && r.Path && r.Message && !r.RunSilent && !r.IncludeMode);
  const std::string text = ReadFile(s / "job.qpb");
  EXPECT_NE(text.find("CompressionType=-1"), std::string::npos) << text;
  EXPECT_NE(text.find("Password=" + EncryptSettingString("41fm_93xe", "zip pw")), std::string::npos) << "same text each time";
  EXPECT_EQ(text.find("zip pw"), std::string::npos);

  // Numbered keys stop at the first gap; closing writes no CompressionType; a shorter list
  // leaves no keys of the longer one behind.
  {
    qp::TUnicodeIniFile ini(s / "gap.qpb");
    for (const char* k : {"0", "1", "3"}) ini.WriteString("Files", k, std::string("f") + k);
  }
  EXPECT_EQ(ReadBackupScript(s / "gap.qpb").Files, (std::vector<std::string>{"f0", "f1"}));
  b.Files = {"1", "2", "3", "4", "5"};
  WriteBackupScript(s / "close.qpb", b, false);
  b.Files = {"1", "2", "3"};
  WriteBackupScript(s / "close.qpb", b, false);
  EXPECT_EQ(ReadBackupScript(s / "close.qpb").Files.size(), 3u);
  EXPECT_EQ(ReadFile(s / "close.qpb").find("CompressionType"), std::string::npos);
}

// A pipe chosen as a script is no script: it would block the open until a writer comes (here
// one writes a script, so reading it as a file ends). Nothing is read from it, it is never
// trusted, and saving over it leaves it a pipe.
TEST(BackupScript, PipesAreNoScripts) {
  TScratch s;
  const std::string script = s / "pipe.qbs";
  TFifoWriter pipe(script, "[Main]\r\nArchive=/tmp/from-a-pipe.zip\r\n");
  EXPECT_EQ(ReadBackupScript(script).Archive, "");
  TrustBackupScript(script);
  EXPECT_FALSE(IsTrustedBackupScript(script));
  EXPECT_FALSE(qp::SettingsIni->SectionExists("TrustedScripts"));
  TBackupScript b;
  b.Archive = s / "a.zip";
  EXPECT_FALSE(WriteBackupScript(script, b, true));
  struct stat st {};
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(BackupScript, NamesAndMasks) {
  TScratch s;
  MakeTree(s);
  const std::string docs = BackupDocumentsFolder();
  EXPECT_EQ(NormaliseBackupArchive("backup"), docs + "backup.zip");
  EXPECT_EQ(NormaliseBackupArchive("/b/backup.ZIP"), "/b/backup.zip");
  EXPECT_EQ(NormaliseBackupArchive("/not/yet/data.zip"), "/not/yet/data.zip") << "kept, made by the run";
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
  EXPECT_EQ(TimestampedName("/B/data.zip", t), "/B/20240305140709_data.zip");

  TBackupScript b = SampleScript(s);
  std::vector<std::string> masks, exclude;
  BackupMasks(b, masks, exclude);
  EXPECT_EQ(masks, (std::vector<std::string>{s / "src/*.*", s / "single.txt"}));
  b.Filters = {"*.txt", "*.doc"};
  BackupMasks(b, masks, exclude);
  EXPECT_EQ(masks, (std::vector<std::string>{s / "src/*.txt", s / "src/*.doc", s / "single.txt"}));
  EXPECT_TRUE(exclude.empty());
  b.IncludeMode = false;
  BackupMasks(b, masks, exclude);
  EXPECT_EQ(masks, (std::vector<std::string>{s / "src/*.*", s / "single.txt"}));
  EXPECT_EQ(exclude, b.Filters);
}

TEST(BackupScript, OverviewText) {
  qptools::EnsureApp();
  TBackupScript b;
  b.Archive = "/x/a.zip";
  b.Compression = true;
  b.CompressionType = 2;
  b.Ftp = "srv";
  b.Filters = {"*.c"};
  b.Files = {"/src/"};
  const QStringList l = BackupOverviewText("/s.qpb", "/x/a.zip", b, true).split('\n');
  const QString in(19, ' ');
  EXPECT_EQ(l[0], "Quillpack Script Overview");
  EXPECT_EQ(l[1], QString(50, '*'));
  EXPECT_EQ(l.mid(3, 6), (QStringList{"Script filename:", in + "/s.qpb", "Archive name:", in + "/x/a.zip", "Options:",
                                      in + "Use compression: Yes"}));
  EXPECT_TRUE(l.contains(in + "Compression Type: Fast"));
  EXPECT_TRUE(l.contains(in + "Path Info:   Full"));
  EXPECT_TRUE(l.contains(in + "Ftp Upload: Yes"));
  EXPECT_TRUE(l.contains(in + "Ftp Profile: srv"));
  EXPECT_EQ(l.mid(l.indexOf("Filters: "), 3), (QStringList{"Filters: ", in + "Filtermode: Include", in + "*.c"}));
  EXPECT_EQ(l.last(), in + "/src/");
  b.Compression = false;
  const QStringList off = BackupOverviewText("/s.qpb", "/x/a.zip", b, false).split('\n');
  EXPECT_FALSE(off.join('\n').contains("Compression Type"));
  EXPECT_TRUE(off.contains(in + "Ftp Upload: No"));
}

// With a keyring the script holds no form of its password, only the mark that the keyring
// has it; a copy of the script elsewhere (or a desktop without that keyring) has no password,
// and its run stops with a message instead of writing an archive without one.
TEST(BackupScript, PasswordInTheKeyringNotInTheScript) {
  TScratch s;
  MakeTree(s);
  TMemoryKeyring keyring;
  TBackupScript b = SampleScript(s);
  b.Password = "zip pw";
  ASSERT_TRUE(WriteBackupScript(s / "job.qpb", b, true));
  const std::string text = ReadFile(s / "job.qpb");
  EXPECT_EQ(text.find(EncryptSettingString("41fm_93xe", "zip pw")), std::string::npos) << text;
  EXPECT_NE(text.find("PasswordStore=keyring"), std::string::npos) << text;
  ASSERT_EQ(keyring.Secrets.size(), 1u);
  EXPECT_EQ(keyring.Secrets.begin()->first, "backup:" + fs::weakly_canonical(s / "job.qpb").string());
  TBackupScript r = ReadBackupScript(s / "job.qpb");
  EXPECT_EQ(r.Password, "zip pw");
  EXPECT_FALSE(r.PasswordMissing);

  // Elsewhere, or without the keyring: no password, and the script says one is missing.
  fs::copy_file(s / "job.qpb", s / "moved.qpb");
  r = ReadBackupScript(s / "moved.qpb");
  EXPECT_TRUE(r.Password.empty());
  EXPECT_TRUE(r.PasswordMissing);
  keyring.Present = false;
  EXPECT_TRUE(ReadBackupScript(s / "job.qpb").PasswordMissing);
  keyring.Present = true;

  // The wizard does not run the moved script without a password.
  fs::remove_all(s / "out");
  TfrmBackup w;
  qp::BackupScriptPath = QString::fromStdString(s / "moved.qpb");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    w.show();
    w.btnNext->click();
    w.btnNext->click();
    w.btnNext->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, QString::fromLatin1(kBackupPasswordMissing));
  }
  EXPECT_FALSE(w.RunSucceeded);
  EXPECT_FALSE(fs::exists(s / "out/backup.zip"));
  w.hide();

  // Saved without a password, the keyring forgets it and the mark goes.
  b.Password.clear();
  ASSERT_TRUE(WriteBackupScript(s / "job.qpb", b, true));
  EXPECT_TRUE(keyring.Secrets.empty());
  EXPECT_EQ(ReadFile(s / "job.qpb").find("PasswordStore"), std::string::npos);
  EXPECT_FALSE(ReadBackupScript(s / "job.qpb").PasswordMissing);
}

TEST(BackupWizard, RunsMakeArchivesTheStandardToolsAccept) {
  TScratch s;
  MakeTree(s);
  for (const bool relative : {true, false}) {
    SCOPED_TRACE(relative ? "relative" : "full");
    TBackupScript b = SampleScript(s);
    b.Path = relative;
    b.Password = "b4ckup";
    b.Message = true;
    WriteBackupScript(s / "job.qpb", b, true);
    fs::remove_all(s / "out");
    TfrmBackup w;
    qp::BackupScriptPath = QString::fromStdString(s / "job.qpb");
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);  // "Backup finished."
    w.show();
    EXPECT_EQ(w.lbList->count(), 2);
    w.btnNext->click();
    w.btnNext->click();
    EXPECT_EQ(w.Wiz->currentIndex(), 2);
    Screenshot(&w, relative ? "backup_wizard_overview" : "backup_wizard_overview_full");
    w.btnNext->click();
    EXPECT_TRUE(w.RunSucceeded);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0223);
    const std::string zip = s / "out/backup.zip";
    std::string out;
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-t", "-P", "b4ckup", zip}, &out), 0) << out;
    EXPECT_EQ(RunProgram({"/usr/bin/7zz", "t", "-pb4ckup", zip}, &out), 0) << out;
    const std::string root = s.Path().substr(1);  // without the leading "/"
    const std::string parent = fs::path(s.Path()).filename().string();
    // Relative names start at the folder given (a single file at its own folder); full names
    // are the whole path without the root.
    const auto expected = relative ? std::vector<std::string>{parent + "/single.txt", "src/a.txt", "src/deep/b.doc", "src/keep.zip"}
                                   : std::vector<std::string>{root + "/single.txt", root + "/src/a.txt",
                                                              root + "/src/deep/b.doc", root + "/src/keep.zip"};
    EXPECT_EQ(ZipNames(zip), expected);
    // The archive types of the list are stored, not deflated.
    EXPECT_EQ(RunProgram({"/usr/bin/zipinfo", zip}, &out, {"", std::nullopt, false}), 0);
    const std::vector<std::string> info = Lines(out);
    const auto keep = std::find_if(info.begin(), info.end(), [](const std::string& l) { return l.find("keep.zip") != std::string::npos; });
    ASSERT_NE(keep, info.end());
    EXPECT_NE(keep->find("stor"), std::string::npos) << *keep;
  }
}

// Escape during a run, with Close disabled, does not hide the wizard behind the running
// writer; the run ends as usual.
TEST(BackupWizard, EscapeDuringARunIsIgnored) {
  TScratch s;
  MakeTree(s);
  WriteFile(s / "src/big.bin", qp::test::RandomBytes(2 << 20));
  WriteBackupScript(s / "job.qpb", SampleScript(s), true);
  TfrmBackup w;
  qp::BackupScriptPath = QString::fromStdString(s / "job.qpb");
  w.show();
  w.btnNext->click();
  w.btnNext->click();
  int escapes = 0;
  QObject::connect(w.prbArchive, &QProgressBar::valueChanged, &w, [&](int v) {
    if (v <= 0 || escapes > 0) return;
    ++escapes;
    qp::test::PressEscape(&w);
    EXPECT_TRUE(w.isVisible());
  });
  qp::TScriptedReplies replies;
  w.btnNext->click();
  EXPECT_EQ(escapes, 1);
  EXPECT_TRUE(w.RunSucceeded);
  EXPECT_TRUE(w.RunFinished);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(ZipNames(s / "out/backup.zip").size(), 5u);
}

// More sources than one writer run takes, in two folders: every file goes in, named as a
// short list names it (relative: from its own folder; full: the whole path without the root).
TEST(BackupWizard, LongSourceListsGoInWhole) {
  TScratch s;
  TBackupScript b;
  b.Archive = s / "out/long.zip";
  std::vector<std::string> relative, full;
  const std::string root = s.Path().substr(1);
  char n[32];
  for (int i = 0; i < 150; ++i) {
    std::snprintf(n, sizeof n, "%sg%03d.txt", i < 100 ? "" : "p/", i);
    const std::string file = s / (std::string("src/") + n);
    qp::test::WriteFileMakingFolders(file, n);
    b.Files.push_back(file);
    relative.push_back(std::string(i < 100 ? "src/" : "") + n);
    full.push_back(root + "/src/" + n);
  }
  std::sort(relative.begin(), relative.end());
  std::sort(full.begin(), full.end());
  for (const bool path : {true, false}) {
    SCOPED_TRACE(path ? "relative" : "full");
    b.Path = path;
    WriteBackupScript(s / "long.qpb", b, true);
    fs::remove_all(s / "out");
    TfrmBackup w;
    qp::BackupScriptPath = QString::fromStdString(s / "long.qpb");
    qp::TScriptedReplies replies;
    w.show();
    for (int i = 0; i < 3; ++i) w.btnNext->click();
    Screenshot(&w, path ? "backup_wizard_long_list" : "backup_wizard_long_list_full");
    EXPECT_TRUE(w.RunSucceeded);
    const std::string zip = s / "out/long.zip";
    std::string out;
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-t", zip}, &out), 0) << out;
    EXPECT_EQ(ZipNames(zip), path ? relative : full);
  }
}

// Files whose names hold brackets or a star go in as themselves, not as masks that take
// their neighbours instead (r[1].txt is no mask for r1.txt).
TEST(BackupWizard, NamesLikeMasksBackUpThoseFiles) {
  TScratch s;
  for (const char* n : {"src/r[1].txt", "src/r1.txt", "src/a*b.txt", "src/aXb.txt"})
    qp::test::WriteFileMakingFolders(s / n, n);
  TBackupScript b;
  b.Archive = s / "out/m.zip";
  b.Path = true;
  b.Files = {s / "src/r[1].txt", s / "src/a*b.txt"};
  WriteBackupScript(s / "m.qpb", b, true);
  TfrmBackup w;
  qp::BackupScriptPath = QString::fromStdString(s / "m.qpb");
  qp::TScriptedReplies replies;
  w.show();
  for (int i = 0; i < 3; ++i) w.btnNext->click();
  EXPECT_TRUE(w.RunSucceeded);
  EXPECT_EQ(ZipNames(s / "out/m.zip"), (std::vector<std::string>{"src/a*b.txt", "src/r[1].txt"}));
}

TEST(BackupWizard, FailedRunReportsAndUploadsNothing) {
  TScratch s;
  TBackupScript b = SampleScript(s);  // nothing of it exists: the writer makes no archive
  b.Message = true;
  WriteBackupScript(s / "bad.qpb", b, true);
  TfrmBackup w;
  qp::BackupScriptPath = QString::fromStdString(s / "bad.qpb");
  qp::TScriptedReplies replies;
  w.show();
  for (int i = 0; i < 3; ++i) w.btnNext->click();
  EXPECT_FALSE(w.RunSucceeded);
  ASSERT_EQ(replies.Requests().size(), 1u) << "no \"Backup finished.\" after a failure";
  EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0222);
}

// A second run over the first run's archive: with its sources it succeeds again; with every
// source gone it is a failure (no "Backup finished.") and the archive stays as it was.
TEST(BackupWizard, RunWhoseSourcesHaveGoneFails) {
  struct Case {
    bool SourcesGone;
    QString Notice;
  };
  for (const Case& c : {Case{false, qp::ui::St0223}, Case{true, qp::ui::St0153}}) {
    SCOPED_TRACE(c.SourcesGone);
    TScratch s;
    MakeTree(s);
    TBackupScript b = SampleScript(s);
    b.Message = true;
    WriteBackupScript(s / "job.qpb", b, true);
    qp::BackupScriptPath = QString::fromStdString(s / "job.qpb");
    const auto run = [](TfrmBackup& w) {
      w.show();
      for (int i = 0; i < 3; ++i) w.btnNext->click();
    };
    {
      TfrmBackup first;
      qp::TScriptedReplies replies;
      replies.Answer(QMessageBox::Ok);
      run(first);
      ASSERT_TRUE(first.RunSucceeded);
    }
    const std::string before = qp::test::ReadFile(s / "out/backup.zip");
    if (c.SourcesGone) {
      fs::remove_all(s / "src");
      fs::remove(s / "single.txt");
    }
    TfrmBackup w;
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    run(w);
    EXPECT_EQ(w.RunSucceeded, !c.SourcesGone);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, c.Notice);
    if (c.SourcesGone) {
      EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
      EXPECT_EQ(qp::test::ReadFile(s / "out/backup.zip"), before);
      Screenshot(&w, "backup_wizard_sources_gone");
    }
  }
}

// A second run after a source changed: its entry holds the new contents, the others stay.
TEST(BackupWizard, AChangedSourceReplacesItsEntry) {
  TScratch s;
  MakeTree(s);
  TBackupScript b = SampleScript(s);
  b.Path = true;
  b.Message = true;
  WriteBackupScript(s / "job.qpb", b, true);
  qp::BackupScriptPath = QString::fromStdString(s / "job.qpb");
  const std::string parent = fs::path(s.Path()).filename().string();
  for (const std::string contents : {"one file", "changed since the first run, and longer"}) {
    SCOPED_TRACE(contents);
    WriteFile(s / "single.txt", contents);
    TfrmBackup w;
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    w.show();
    for (int i = 0; i < 3; ++i) w.btnNext->click();
    EXPECT_TRUE(w.RunSucceeded);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0223);
    std::string out;
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-p", s / "out/backup.zip", parent + "/single.txt"}, &out), 0);
    EXPECT_EQ(out, contents);
    EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-p", s / "out/backup.zip", "src/a.txt"}, &out), 0);
    EXPECT_EQ(out, std::string(3000, 'a'));
  }
}

// A second run whose writer fails, over the valid archive of a first run: what the writer
// reported is shown (once), never "Backup finished.", and the run fails. A file the writer
// leaves out ("\" in its name) fails the run too, though the others went in.
TEST(BackupWizard, WriterFailureOverAnEarlierArchiveIsNoSuccess) {
  struct Case {
    const char* Name;
    std::function<void(const TScratch&)> Break;  // makes the second run fail
    std::function<QString(const TScratch&)> Box;  // the one box the run shows
    bool ArchiveKept;                             // the first run's archive is left as it was
  };
  const Case cases[] = {
      {"archive made read-only",
       [](const TScratch& S) { fs::permissions(S / "out/backup.zip", fs::perms::owner_write | fs::perms::group_write |
                                                                        fs::perms::others_write, fs::perm_options::remove); },
       [](const TScratch& S) { return QString::fromStdString(S / "out/backup.zip") + "\nFile is read-only"; }, true},
      {"a source it refuses",
       [](const TScratch& S) { WriteFile(S / "src/back\\slash.txt", "left out"); },
       [](const TScratch& S) {
         return QString::fromStdString(S / "src/back\\slash.txt") + "\nInvalid file name";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratch s;
    MakeTree(s);
    TBackupScript b = SampleScript(s);
    b.Message = true;
    WriteBackupScript(s / "job.qpb", b, true);
    qp::BackupScriptPath = QString::fromStdString(s / "job.qpb");
    {
      TfrmBackup first;
      qp::TScriptedReplies replies;
      replies.Answer(QMessageBox::Ok);
      first.show();
      for (int i = 0; i < 3; ++i) first.btnNext->click();
      ASSERT_TRUE(first.RunSucceeded);
    }
    const std::string before = qp::test::ReadFile(s / "out/backup.zip");
    WriteFile(s / "single.txt", "changed since the first run");
    c.Break(s);
    TfrmBackup w;
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [&](QWidget* box) { Screenshot(box, std::string("backup_writer_failed_") + (c.ArchiveKept ? "read_only" : "name")); });
    w.show();
    for (int i = 0; i < 3; ++i) w.btnNext->click();
    EXPECT_FALSE(w.RunSucceeded);
    ASSERT_EQ(replies.Requests().size(), 1u) << "one box says why; no \"Backup finished.\"";
    EXPECT_EQ(replies.Requests()[0].text, c.Box(s));
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(IsValidArchive(s / "out/backup.zip"));
    if (c.ArchiveKept) {
      EXPECT_EQ(qp::test::ReadFile(s / "out/backup.zip"), before);
    }
  }
}

TEST(BackupWizard, CommandLineScriptsRunOnlyWhenTrustedOrConfirmed) {
  TScratch s;
  MakeTree(s);
  TBackupScript b = SampleScript(s);
  b.RunSilent = true;
  WriteBackupScript(s / "mail.qpb", b, true);  // arrived from elsewhere: not trusted
  // Declined: the wizard shows the overview instead, nothing runs, the status says so.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No).Answer(QDialog::Rejected, [](QWidget* w) {
      EXPECT_EQ(static_cast<TfrmBackup*>(w)->Wiz->currentIndex(), 2);
      QCoreApplication::processEvents();
    });
    EXPECT_EQ(RunBackupScriptFromCommandLine(QString::fromStdString(s / "mail.qpb")), 1);
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_TRUE(replies.Requests()[0].text.contains("mail.qpb"));
    EXPECT_FALSE(fs::exists(s / "out/backup.zip"));
  }
  // Confirmed: the silent run happens.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes).Answer(QDialog::Accepted, [](QWidget*) { QCoreApplication::processEvents(); });
    EXPECT_EQ(RunBackupScriptFromCommandLine(QString::fromStdString(s / "mail.qpb")), 0);
    EXPECT_TRUE(IsValidArchive(s / "out/backup.zip"));
  }
  ReleaseTools();
}

// The command line's silent run over a backup archive made read-only: the box says so and
// the status is a failure, though the archive of the last run is still valid.
TEST(BackupWizard, SilentRunOverAReadOnlyArchiveFails) {
  TScratch s;
  MakeTree(s);
  TBackupScript b = SampleScript(s);
  b.RunSilent = true;
  WriteBackupScript(s / "nightly.qpb", b, true);
  TrustBackupScript(s / "nightly.qpb");
  const auto run = [&](QStringList& Boxes) {
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QDialog::Accepted, [](QWidget*) { QCoreApplication::processEvents(); });
    const int status = RunBackupScriptFromCommandLine(QString::fromStdString(s / "nightly.qpb"));
    for (const qp::TDialogRequest& r : replies.Requests())
      if (r.kind == qp::TDialogRequest::MessageBox) Boxes << r.text;
    return status;
  };
  QStringList boxes;
  ASSERT_EQ(run(boxes), 0);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
  fs::permissions(s / "out/backup.zip", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  WriteFile(s / "single.txt", "changed since the first run");
  EXPECT_EQ(run(boxes), 1);
  EXPECT_EQ(boxes, QStringList{QString::fromStdString(s / "out/backup.zip") + "\nFile is read-only"});
  ReleaseTools();
}

// A script from the command line that page 0 refuses (no archive name, or no files): the
// wizard stays there with one box that says why, not the same box twice.
TEST(BackupWizard, CommandLineScriptRefusedOnItsFirstPageSaysSoOnce) {
  TScratch s;
  MakeTree(s);
  TBackupScript noName = SampleScript(s);
  noName.Archive.clear();
  TBackupScript noFiles = SampleScript(s);
  noFiles.Files.clear();
  const struct {
    const char* Name;
    TBackupScript Script;
    QString Box;
  } cases[] = {{"noname.qpb", noName, qp::ui::St0197}, {"nofiles.qpb", noFiles, qp::ui::St0198}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBackupScript(s / c.Name, c.Script, true);
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QMessageBox::Ok).Answer(QDialog::Rejected, [&](QWidget* w) {
      auto* wizard = qobject_cast<TfrmBackup*>(w);
      ASSERT_TRUE(wizard) << "a second box came before the wizard";
      EXPECT_EQ(wizard->Wiz->currentIndex(), 0);
      Screenshot(w, std::string("backup_refused_") + c.Name);
    });
    EXPECT_EQ(RunBackupScriptFromCommandLine(QString::fromStdString(s / c.Name)), 0);
    QStringList boxes;
    for (const qp::TDialogRequest& r : replies.Requests())
      if (r.kind == qp::TDialogRequest::MessageBox) boxes << r.text;
    EXPECT_EQ(boxes, QStringList{c.Box});
  }
  ReleaseTools();
}

// A script started from a link or the command line after it was deleted or moved: one box
// that names it, no empty wizard asking for an archive name, a failing status.
TEST(BackupWizard, CommandLineScriptThatIsGoneIsNamed) {
  TScratch s;
  const std::string gone = s / "gone.qpb";
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "backup_script_gone"); });
  EXPECT_EQ(RunBackupScriptFromCommandLine(QString::fromStdString(gone)), 1);
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text,
            QString::fromStdString("Can not open " + gone + " - the file has been deleted or moved."));
  EXPECT_FALSE(fs::exists(gone));
  ReleaseTools();
}

TEST(BackupWizard, SilentScriptEndsItsProcessWithTheStatus) {
  TScratch s;
  MakeTree(s);
  const std::string settings = s / "cli.ini";
  const std::string cli = (fs::read_symlink("/proc/self/exe").parent_path() / "qptools_cli").string();
  TBackupScript b = SampleScript(s);
  b.RunSilent = true;
  b.Timestamp = true;
  WriteBackupScript(s / "nightly.qpb", b, true);
  {
    // The wizard of this user saved it: trusted in this user's settings.
    qp::SettingsIni = std::make_unique<qp::TUnicodeIniFile>(settings);
    TrustBackupScript(s / "nightly.qpb");
    qp::SettingsIni.reset();
  }
  std::string out;
  EXPECT_EQ(RunProgram({cli, settings, s / "nightly.qpb"}, &out), 0) << out;
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(s / "out")) made.push_back(e.path().filename().string());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].size(), 15 + std::string("backup.zip").size());
  EXPECT_EQ(made[0].substr(14, 1), "_");
  EXPECT_TRUE(std::all_of(made[0].begin(), made[0].begin() + 14, ::isdigit)) << made[0];
  EXPECT_EQ(RunProgram({"/usr/bin/unzip", "-tq", s / ("out/" + made[0])}, &out), 0) << out;
  // The script keeps the plain name.
  EXPECT_EQ(ReadBackupScript(s / "nightly.qpb").Archive, s / "out/backup.zip");
}

// A hostile script of 100,000 numbered keys in each list (readers stop at "65535") loads and
// saves like a small one: the settings document finds its keys through an index, not by
// reading the section from its start for every key.
TEST(BackupWizard, ScriptsOfAHundredThousandKeysLoadAndSave) {
  TScratch s;
  std::string text = "[Main]\nArchive=" + s / "out/big.zip" + "\n[Filters]\nMode=0\n";
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + "=*.m" + std::to_string(i) + "\n";
  text += "[Files]\n";
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + "=" + s / ("f" + std::to_string(i)) + "\n";
  WriteFile(s / "big.qpb", text);
  qp::BackupScriptPath = QString::fromStdString(s / "big.qpb");
  TfrmBackup w;
  qp::TScriptedReplies replies;
  w.show();
  EXPECT_EQ(w.lbList->count(), 65536);
  EXPECT_EQ(w.Filter->FList->count(), 65536);
  Screenshot(&w, "backup_wizard_huge_script");
  w.btnClose->click();  // saved by the close writer
  EXPECT_TRUE(replies.Requests().empty());
  const TBackupScript r = ReadBackupScript(s / "big.qpb");
  ASSERT_EQ(r.Files.size(), 65536u);
  EXPECT_EQ(r.Files.back(), s / "f65535");
  ASSERT_EQ(r.Filters.size(), 65536u);
  EXPECT_EQ(r.Filters.back(), "*.m65535");
  EXPECT_FALSE(r.IncludeMode);
}

// A pipe or a device under the backup archive's name: the run neither waits for a writer of
// the pipe nor reads the device for ever. The archive is invalid (St0222), nothing says
// "Backup finished.", and the name is left as it was.
TEST(BackupWizard, ArchiveNameThatIsNoFileIsRefused) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "pipe" : "link to a zero device");
    TScratch s;
    MakeTree(s);
    TBackupScript b = SampleScript(s);
    b.Message = true;
    WriteBackupScript(s / "job.qpb", b, true);
    fs::create_directories(s / "out");
    const std::string archive = s / "out/backup.zip";
    // A writer of the pipe, so that a reader that waits for one is not stuck for ever.
    std::optional<TFifoWriter> pipe;
    if (fifo) pipe.emplace(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    else fs::create_symlink(qp::test::ZeroDevice(s / "zero"), archive);
    EXPECT_FALSE(IsValidArchive(archive));
    qp::BackupScriptPath = QString::fromStdString(s / "job.qpb");
    TfrmBackup w;
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [&](QWidget* box) { Screenshot(box, fifo ? "backup_archive_pipe" : "backup_archive_device"); });
    w.show();
    for (int i = 0; i < 3; ++i) w.btnNext->click();
    EXPECT_FALSE(w.RunSucceeded);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0222);
    struct stat st {};
    ASSERT_EQ(::lstat(archive.c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
  }
}

// The question before an untrusted script runs shortens names of thousands of characters in
// their middle: the box stays within the screen, both ends of each name stay readable.
TEST(BackupWizard, UntrustedScriptQuestionShortensLongNames) {
  TScratch s;
  MakeTree(s);
  std::string folder = s.Path();
  for (int i = 0; i < 14; ++i) folder += "/" + std::string(200, char('a' + i));
  fs::create_directories(folder);
  const std::string script = folder + "/mail.qpb";
  TBackupScript b = SampleScript(s);
  b.Archive = s / (std::string(240, 'z') + ".zip");  // values are read up to 2047 characters
  b.Files.push_back(s / (std::string(1500, 'f') + "/"));
  b.Ftp = std::string(3000, 'p');
  b.RunSilent = true;
  WriteBackupScript(script, b, true);
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::No, [](QWidget* box) {
    Screenshot(box, "backup_untrusted_long_names");
    EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
  });
  replies.Answer(QDialog::Rejected, [](QWidget*) { QCoreApplication::processEvents(); });
  EXPECT_EQ(RunBackupScriptFromCommandLine(QString::fromStdString(script)), 1);
  ASSERT_FALSE(replies.Requests().empty());
  const QString text = replies.Requests()[0].text;
  EXPECT_LT(text.size(), 2000) << "no name is shown whole";
  EXPECT_TRUE(text.contains(QString::fromStdString(s.Path().substr(0, 8)))) << "the start of the script's path";
  EXPECT_TRUE(text.contains("mail.qpb")) << "and its end";
  EXPECT_TRUE(text.contains(QString::fromStdString(std::string(8, 'z') + ".zip")));
  EXPECT_TRUE(text.contains(QString::fromStdString(std::string(8, 'f') + "/\n")));
  EXPECT_EQ(text.count(QChar(0x2026)), 4) << text.toStdString();
  ReleaseTools();
}
