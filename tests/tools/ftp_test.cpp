// FTP upload against a real local server (pyftpdlib) in passive and active mode, cancel
// against a throttled server, refused connections, and the profile lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/tools/Backup.h"
#include "app/tools/BackupScript.h"
#include "app/tools/Ftp.h"
#include "app/tools/FtpProfiles.h"
#include "app/tools/ToolHost.h"
#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/SecretStore.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UiTexts.h"
#include "filetools/FtpClient.h"
#include "filetools/SettingCipher.h"
#include "tests/support/KeyPress.h"
#include "tests/support/TestCertificates.h"
#include "tests/tools/tools_test_util.h"

using namespace qp::tools;
using qp::SetSecretStore;
using qp::TSecretStore;
using qp::KeyringStore;
using namespace qptools;

namespace {

// The server runs as a child process, stopped when the object goes.
// FTP over TLS with the test CA's certificate, or plain (a throttled server is plain).
class TFtpServer {
 public:
  enum TMode { Tls, Plain, TlsOfAnotherCA, Stalled };
  explicit TFtpServer(const std::string& Root, int Throttle = 0, TMode Mode = Tls)
      : FServer(Arguments(Root, Throttle, Mode)), Port(FServer.Port()) {}

  static std::vector<std::string> Arguments(const std::string& Root, int Throttle, TMode Mode) {
    std::vector<std::string> a = {"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/tools/ftp_server.py",
                                  "--root", Root, "--throttle", std::to_string(Throttle)};
    if (Mode == Plain) return a;
    if (Mode == Stalled) {
      a.push_back("--stall");
      return a;
    }
    const qp::test::TCertificates& c = qp::test::TestCertificates();
    if (Mode == Tls) a.insert(a.end(), {"--cert", c.Cert, "--key", c.Key});
    else a.insert(a.end(), {"--cert", OtherCertificate(), "--key", c.Key});
    return a;
  }
  // A certificate for the same key signed by no CA the client trusts (made by itself).
  static std::string OtherCertificate() {
    static const std::string path = [] {
      const qp::test::TCertificates& c = qp::test::TestCertificates();
      const std::string out = c.Cert + ".self.pem";
      RunProgram({"/usr/bin/openssl", "req", "-x509", "-key", c.Key, "-out", out, "-days", "2", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1"});
      return out;
    }();
    return path;
  }

 private:
  qp::test::TServerChild FServer;

 public:
  const int Port;
};

bool HaveServer() {
  return RunProgram({"/usr/bin/python3", "-c", "import pyftpdlib"}) == 0;
}

#define REQUIRE_FTP_SERVER() \
  if (!HaveServer()) GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/setup.sh installs it)"

int ClosedPort() { return qp::test::ClosedLoopbackPort(); }

TFtpSettings Login(int Port, bool Passive) {
  return {"127.0.0.1", Port, "tester", "s3cret-pw", Passive, false, qp::test::TestCertificates().CA};
}

// A profile of the window for the test server's login.
TFtpProfile LocalProfile(const char* Name, int Port) {
  TFtpProfile p;
  p.Name = Name;
  p.Host = "127.0.0.1";
  p.Port = QString::number(Port);
  p.User = "tester";
  p.Password = "s3cret-pw";
  return p;
}

// A keyring in memory, standing in for the Secret Service.
struct TMemoryStore : TSecretStore {
  std::map<std::string, std::string> Secrets;
  bool Available() override { return true; }
  bool Write(const std::string& K, const std::string& S) override {
    Secrets[K] = S;
    return true;
  }
  std::optional<std::string> Read(const std::string& K) override {
    auto it = Secrets.find(K);
    return it == Secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void Remove(const std::string& K) override { Secrets.erase(K); }
};

// No keyring: the enciphered setting is used.
struct TNoStore : TSecretStore {
  bool Available() override { return false; }
  bool Write(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
  void Remove(const std::string&) override {}
};

struct TStoreScope {
  explicit TStoreScope(TSecretStore* S) { SetSecretStore(S); }
  ~TStoreScope() { SetSecretStore(nullptr); }
};

// A plain FTP test server in a scratch folder whose host the settings allow plain FTP for,
// with no keyring (profiles keep their enciphered passwords).
struct TPlainSetup {
  explicit TPlainSetup(int Throttle) : server(Root(s), Throttle, TFtpServer::Plain) {
    qp::SettingsIni->WriteString("FtpSecurity", "PlainHosts", "127.0.0.1");
  }
  static std::string Root(const TScratch& S) {
    fs::create_directories(S / "srv");
    return S / "srv";
  }
  TScratch s;
  TNoStore none;
  TStoreScope scope{&none};
  TFtpServer server;
};

}  // namespace

TEST(FtpClient, UploadsArriveByteIdenticalInPassiveAndActiveMode) {
  REQUIRE_FTP_SERVER();
  TScratch s;
  fs::create_directories(s / "srv/sub");
  TFtpServer server(s / "srv");
  // Active mode against a plain server: the test server cannot take curl's TLS handshake on a
  // data connection the server opened.
  TFtpServer plain(s / "srv", 0, TFtpServer::Plain);
  ASSERT_GT(server.Port, 0);
  WriteFile(s / "big file.bin", qp::test::RandomBytes(300000));
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    TFtpClient c;
    c.Settings = Login(passive ? server.Port : plain.Port, passive);
    c.Settings.AllowPlain = !passive;
    int64_t announced = -1, last = 0;
    bool monotonic = true;
    c.OnWorkBegin = [&](int64_t m) { announced = m; };
    c.OnWork = [&](int64_t n) {
      monotonic = monotonic && n >= last;
      last = n;
    };
    ASSERT_TRUE(c.Connect()) << c.LastError().Text;
    const std::string dest = passive ? "/sub/up load.bin" : "";
    ASSERT_TRUE(c.Put(s / "big file.bin", dest)) << c.LastError().Text;
    c.Disconnect();
    EXPECT_EQ(announced, 300000);
    EXPECT_EQ(last, 300000);
    EXPECT_TRUE(monotonic);
    const std::string arrived = passive ? s / "srv/sub/up load.bin" : s / "srv/big file.bin";
    EXPECT_EQ(ReadFile(arrived), ReadFile(s / "big file.bin"));
  }
  // curl as the reference client agrees about what is on the server.
  std::string listing;
  EXPECT_EQ(RunProgram({"/usr/bin/curl", "-s", "--netrc-optional", "--ssl-reqd", "--cacert",
                        qp::test::TestCertificates().CA, "-u", "tester:s3cret-pw",
                        "ftp://127.0.0.1:" + std::to_string(server.Port) + "/sub/"},
                       &listing),
            0);
  EXPECT_NE(listing.find("up load.bin"), std::string::npos) << listing;
}

TEST(FtpClient, CancelStopsAThrottledTransfer) {
  REQUIRE_FTP_SERVER();
  TScratch s;
  fs::create_directories(s / "srv");
  TFtpServer server(s / "srv", 65536, TFtpServer::Plain);
  WriteFile(s / "slow.bin", qp::test::RandomBytes(2 << 20));
  TFtpClient c;
  c.Settings = Login(server.Port, true);
  c.Settings.AllowPlain = true;
  c.OnWork = [&](int64_t n) {
    if (n > 0) c.Abort();
  };
  ASSERT_TRUE(c.Connect());
  EXPECT_FALSE(c.Put(s / "slow.bin", "slow.bin"));
  EXPECT_EQ(c.LastError().Kind, TFtpErrorKind::Aborted);
  EXPECT_LT(fs::exists(s / "srv/slow.bin") ? fs::file_size(s / "srv/slow.bin") : 0u, uintmax_t(2 << 20));
}

// A server that takes the upload and then stops reading it: the transfer fails as timed out
// once nothing has moved for the stall time, instead of waiting for ever.
TEST(FtpClient, AServerThatStopsReadingEndsInATimeOut) {
  REQUIRE_FTP_SERVER();
  TScratch s;
  fs::create_directories(s / "srv");
  TFtpServer server(s / "srv", 0, TFtpServer::Stalled);
  // More than the connection's buffers hold.
  WriteFile(s / "big.bin", std::string(16 << 20, 'z'));
  TFtpClient c;
  c.Settings = Login(server.Port, true);
  c.Settings.AllowPlain = true;
  c.Settings.StallTimeout = 1;
  ASSERT_TRUE(c.Connect()) << c.LastError().Text;
  EXPECT_FALSE(c.Put(s / "big.bin", "big.bin"));
  EXPECT_EQ(c.LastError().Kind, TFtpErrorKind::TimedOut) << c.LastError().Text;
}

TEST(FtpClient, FailuresAreClassifiedAndNeverShowThePassword) {
  REQUIRE_FTP_SERVER();
  TScratch s;
  fs::create_directories(s / "srv");
  TFtpServer server(s / "srv");
  TFtpClient c;
  c.Settings = Login(server.Port, true);
  c.Settings.Password = "Wr0ng-Pa55word";
  std::vector<TFtpError> heard;
  c.ErrorHook = [&](const TFtpError& e) { heard.push_back(e); };
  EXPECT_FALSE(c.Connect());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TFtpErrorKind::PermissionDenied);
  EXPECT_EQ(heard[0].Text.find("Wr0ng-Pa55word"), std::string::npos);

  TFtpClient r;
  r.Settings = Login(ClosedPort(), true);
  EXPECT_FALSE(r.Connect());
  EXPECT_EQ(r.LastError().Kind, TFtpErrorKind::ConnectionRefused);
}

// A pipe or a device chosen to upload is refused before any transfer: a pipe would block the
// open until a writer comes (here one writes a block, so reading it as a file ends), a
// device may never end.
TEST(FtpClient, PipesAndDevicesAreNotUploaded) {
  TScratch s;
  TFifoWriter pipe(s / "pipe", std::string(4096, 'p'));
  for (const std::string& source : {s / "pipe", std::string("/dev/zero")}) {
    TFtpClient c;
    c.Settings = Login(ClosedPort(), true);
    EXPECT_FALSE(c.Put(source, "up.bin"));
    EXPECT_EQ(c.LastError().Kind, TFtpErrorKind::Other) << source;
    EXPECT_EQ(c.LastError().Text, "Cannot open " + source);
  }
}

// The password never crosses the network in the clear: a server without TLS is refused unless
// plain FTP was allowed for it, and a server whose certificate no trusted CA signed is refused.
TEST(FtpClient, TlsIsRequiredAndTheServerChecked) {
  REQUIRE_FTP_SERVER();
  TScratch s;
  fs::create_directories(s / "srv");
  WriteFile(s / "a.bin", "payload");
  TFtpServer plain(s / "srv", 0, TFtpServer::Plain);
  TFtpServer stranger(s / "srv", 0, TFtpServer::TlsOfAnotherCA);
  const struct {
    const char* name;
    int port;
    bool allowPlain;
    bool ok;
    const char* text;  // of the failure
  } cases[] = {
      {"plain server", plain.Port, false, false, kFtpNoTls},
      {"plain server, plain allowed", plain.Port, true, true, ""},
      {"untrusted certificate", stranger.Port, false, false, nullptr},
      {"untrusted certificate, plain allowed", stranger.Port, true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(s / "srv/a.bin");
    TFtpClient client;
    client.Settings = Login(c.port, true);
    client.Settings.AllowPlain = c.allowPlain;
    std::vector<TFtpError> heard;
    client.ErrorHook = [&](const TFtpError& e) { heard.push_back(e); };
    const bool ok = client.Connect() && client.Put(s / "a.bin", "a.bin");
    EXPECT_EQ(ok, c.ok) << client.LastError().Text;
    EXPECT_EQ(fs::exists(s / "srv/a.bin"), c.ok);
    if (c.ok) continue;
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Kind, TFtpErrorKind::Other);
    if (c.text) {
      EXPECT_EQ(heard[0].Text, c.text);
    }
    EXPECT_EQ(heard[0].Text.find("s3cret-pw"), std::string::npos);
  }
}

TEST(FtpClient, ErrorClassificationTable) {
  const struct {
    int Curl, Errno;
    long Response;
    TFtpErrorKind Kind;
  } cases[] = {
      {6, 0, 0, TFtpErrorKind::HostNotFound},        {7, ECONNREFUSED, 0, TFtpErrorKind::ConnectionRefused},
      {67, 0, 530, TFtpErrorKind::PermissionDenied}, {9, 0, 550, TFtpErrorKind::PermissionDenied},
      {56, ECONNRESET, 0, TFtpErrorKind::ConnectionReset}, {55, ECONNABORTED, 0, TFtpErrorKind::ConnectionAborted},
      {28, 0, 0, TFtpErrorKind::TimedOut},            {42, 0, 0, TFtpErrorKind::Aborted},
      {25, 0, 553, TFtpErrorKind::PermissionDenied}, {25, 0, 451, TFtpErrorKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyFtpError(c.Curl, c.Errno, c.Response), c.Kind) << c.Curl;
}

// ---- profile lines ----------------------------------------------------------------------------

TEST(FtpProfiles, LinesWithTheEncipheredSettingOrTheKeyring) {
  TScratch s;
  TNoStore none;
  {
    TStoreScope scope(&none);
    TFtpProfile p;
    p.Name = "A", p.Host = "h", p.Password = "pw", p.User = "u";
    const QString line = MakeProfileLine(p);
    EXPECT_EQ(line, "A*|*h*|*" + QString::fromStdString(EncryptSettingString("wrpd1087", "pw")) + "*|*u*|*21*|*/*|*0*|*-1");
    TFtpProfile back;
    ASSERT_TRUE(ParseProfileLine(line, back));
    EXPECT_EQ(back.Password, "pw");
    EXPECT_FALSE(back.Anonymous);
    EXPECT_TRUE(back.Passive);
    // The passphrase is a setting whose default is the old built-in one.
    qp::SettingsIni->WriteString("Passphrases", "Settings", "mine");
    EXPECT_EQ(SplitProfileLine(MakeProfileLine(p))[2].toStdString(), EncryptSettingString("mine", "pw"));
  }
  TMemoryStore keyring;
  {
    TStoreScope scope(&keyring);
    TFtpProfile p;
    p.Name = "K", p.Host = "host", p.Password = "kept in the keyring", p.User = "me";
    const QString line = MakeProfileLine(p);
    EXPECT_EQ(SplitProfileLine(line)[2], "") << "nothing of the password in the settings file";
    TFtpProfile back;
    ASSERT_TRUE(ParseProfileLine(line, back));
    EXPECT_EQ(back.Password, "kept in the keyring");
    ForgetProfileSecret(line);
    EXPECT_TRUE(keyring.Secrets.empty());
  }
  // Seven fields, or a name holding the separator: listed by name, never used.
  TFtpProfile unchanged;
  unchanged.Name = "before";
  EXPECT_FALSE(ParseProfileLine("B*|*h*|*x*|*u*|*21*|*/*|*0", unchanged));
  EXPECT_FALSE(ParseProfileLine("C*|*D*|*h*|*x*|*u*|*21*|*/*|*0*|*-1", unchanged));
  EXPECT_EQ(unchanged.Name, "before");
  EXPECT_EQ(ProfileName("C*|*D*|*h"), "C");
  EXPECT_TRUE(StrToBool("-1"));
  EXPECT_TRUE(StrToBool("True"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_FALSE(StrToBool("False"));
}

TEST(FtpProfiles, SettingsSectionRoundTripAndFirstOfEqualNames) {
  TScratch s;
  FtpHolder() = {"X*|*h1*|**|*u*|*21*|*/*|*0*|*-1", "X*|*h2*|**|*u*|*21*|*/*|*0*|*-1", "odd line"};
  SaveFtpProfiles();
  EXPECT_EQ(qp::SettingsIni->ReadSection("Ftp"), (std::vector<std::string>{"0", "1", "2"}));
  FtpHolder().clear();
  LoadFtpProfiles();
  EXPECT_EQ(FtpHolder().size(), 3);
  EXPECT_EQ(FindProfileLine("X"), 0);
  EXPECT_EQ(ProfileNames(), (QStringList{"X", "X", "odd line"}));
  FtpHolder() = {"only"};
  SaveFtpProfiles();
  EXPECT_EQ(qp::SettingsIni->ReadSection("Ftp"), (std::vector<std::string>{"0"}));
  FtpHolder().clear();
}

// ---- the upload window --------------------------------------------------------------------------

TEST(FtpWindow, UploadCancelAndRefusedConnection) {
  REQUIRE_FTP_SERVER();
  TScratch s;
  TNoStore none;
  TStoreScope scope(&none);
  fs::create_directories(s / "srv");
  TFtpServer server(s / "srv");
  TFtpServer slow(s / "srv", 65536, TFtpServer::Plain);
  qp::SettingsIni->WriteString("FtpSecurity", "CAFile", qp::test::TestCertificates().CA);
  WriteFile(s / "archive.zip", qp::test::RandomBytes(1 << 20));
  qp::tools::ToolHost().OpenArchivePath = [&] { return QString::fromStdString(s / "archive.zip"); };
  FtpHolder().clear();
  TfrmFtp ftp;
  // A new profile through the editor, answered through the dialog seam.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* e = static_cast<TfrmFtpConfig*>(w);
      EXPECT_EQ(e->edtName->text(), "New Profile");
      e->edtName->setText("local");
      e->edtHost->setText("127.0.0.1");
      e->edtPort->setText(QString::number(server.Port));
      e->edtUser->setText("tester");
      e->edtPwd->setText("s3cret-pw");
      Screenshot(e, "ftp_profile_editor");
      e->btnSave->click();
    });
    ftp.show();
    ftp.btnNew->click();
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  EXPECT_EQ(ftp.cboName->currentText(), "local");
  EXPECT_EQ(ftp.edtSource->text().toStdString(), s / "archive.zip");
  Screenshot(&ftp, "ftp_upload_window");
  ftp.edtDest->setText("/copy.zip");
  QObject::connect(ftp.UploadWindow->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
    if (v > 0) Screenshot(ftp.UploadWindow, "ftp_progress_window");
  });
  {
    qp::TScriptedReplies replies;
    ftp.btnUpload->click();
    EXPECT_TRUE(replies.Requests().empty());
  }
  EXPECT_TRUE(ftp.LastUploadOk);
  EXPECT_EQ(ReadFile(s / "srv/copy.zip"), ReadFile(s / "archive.zip"));

  // Cancel from the progress window while a throttled server reads.
  TFtpProfile p;
  ASSERT_TRUE(ParseProfileLine(FtpHolder()[0], p));
  p.Name = "slow";
  p.Port = QString::number(slow.Port);
  FtpHolder() << MakeProfileLine(p);
  SaveFtpProfiles();
  // The throttled server speaks plain FTP only: refused with its box until the settings
  // allow plain FTP for its host.
  ftp.show();
  ftp.cboName->setCurrentText("slow");
  ftp.edtDest->setText("cancelled.zip");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    ftp.btnUpload->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, QString::fromLatin1(kFtpNoTls));
    EXPECT_FALSE(ftp.LastUploadOk);
    EXPECT_FALSE(fs::exists(s / "srv/cancelled.zip"));
  }
  qp::SettingsIni->WriteString("FtpSecurity", "PlainHosts", "example.org, 127.0.0.1");
  ftp.show();
  ftp.cboName->setCurrentText("slow");
  ftp.edtDest->setText("cancelled.zip");
  auto cancel = QObject::connect(ftp.UploadWindow->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
    if (v > 0) ftp.UploadWindow->btnCancel->click();
  });
  {
    qp::TScriptedReplies replies;
    ftp.btnUpload->click();
    EXPECT_TRUE(replies.Requests().empty()) << "a cancel the user asked for shows nothing";
  }
  QObject::disconnect(cancel);
  EXPECT_FALSE(ftp.LastUploadOk);
  EXPECT_LT(fs::exists(s / "srv/cancelled.zip") ? fs::file_size(s / "srv/cancelled.zip") : 0u, uintmax_t(1 << 20));

  // A refused port: one box with the mapped message, on the upload window; it stays open
  // for another try.
  p.Name = "refused";
  p.Port = QString::number(ClosedPort());
  FtpHolder() << MakeProfileLine(p);
  SaveFtpProfiles();
  ftp.show();
  ftp.cboName->setCurrentText("refused");
  {
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "ftp_refused_box"); });
    ftp.btnUpload->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0251);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(replies.Requests()[0].title, "Quillpack");
    EXPECT_TRUE(ftp.isVisible());
    EXPECT_FALSE(ftp.LastUploadOk);
  }
  // 2 GiB is refused before anything is sent; one byte less goes on to connect.
  for (const int64_t size : {int64_t(1) << 31, (int64_t(1) << 31) - 1}) {
    fs::resize_file(s / "archive.zip", uintmax_t(size));
    ftp.show();
    ftp.cboName->setCurrentText("refused");
    qp::TScriptedReplies replies;
    ftp.btnUpload->click();
    ASSERT_FALSE(replies.Requests().empty());
    EXPECT_EQ(replies.Requests()[0].text, size == (int64_t(1) << 31) ? qp::ui::St0253 : qp::ui::St0251);
  }
  // Edit moves the profile to the end; delete removes the first of its name.
  ftp.show();
  ftp.cboName->setCurrentText("local");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [](QWidget* w) {
      auto* e = static_cast<TfrmFtpConfig*>(w);
      EXPECT_EQ(e->edtPwd->text(), "s3cret-pw");
      e->btnSave->click();
    });
    ftp.btnEdit->click();
  }
  EXPECT_EQ(ProfileNames(), (QStringList{"slow", "refused", "local"}));
  ftp.cboName->setCurrentText("slow");
  ftp.btnDelete->click();
  EXPECT_EQ(ProfileNames(), (QStringList{"refused", "local"}));
  qp::tools::ToolHost().OpenArchivePath = nullptr;
  FtpHolder().clear();
}

TEST(FtpWindow, RemainingTimeAndSpeedTexts) {
  qptools::EnsureApp();
  qp::TextTableInitialization();
  EXPECT_EQ(SpeedText(12.345), "12.35 KB/s");
  EXPECT_EQ(RemainingText(1024 * 3661, 0, 1.0), "Time remaining: 01:01:01");
  EXPECT_EQ(RemainingText(1024 * 65537LL, 0, 1.0), "Time remaining: 00:00:01") << "16-bit seconds wrap";
  EXPECT_EQ(RemainingText(100, 0, 0), "");
}

TEST(FtpProfiles, WithoutASecretServiceTheKeyringStoreStandsAside) {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus is there; its keyring is left alone";
  TScratch s;
  EXPECT_FALSE(KeyringStore().Available());
  TFtpProfile p;
  p.Name = "n", p.Host = "h", p.Password = "pw";
  EXPECT_EQ(SplitProfileLine(MakeProfileLine(p))[2].toStdString(), EncryptSettingString("wrpd1087", "pw"));
}

// A backup script uploads to the profile it names and to no other: a name this user has no
// profile of sends nothing (the first listed profile's server gets nothing), says so and
// fails the run. "Backup finished." follows only an upload that happened: after one that
// failed (its box said why) the run is a failure and says nothing more.
TEST(FtpWindow, BackupUploadsOnlyToTheProfileItsScriptNames) {
  REQUIRE_FTP_SERVER();
  const struct {
    const char* Profile;
    bool Uploaded;
    QString Box;  // the one box of the upload; empty: "Backup finished."
  } cases[] = {{"home", true, QString()},
               {"gone", false, QStringLiteral("The FTP profile \"gone\" does not exist. The backup archive was not uploaded.")},
               {"down", false, qp::ui::St0251}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Profile);
    TPlainSetup setup(0);
    const TScratch& s = setup.s;
    TFtpProfile p = LocalProfile("", setup.server.Port);
    FtpHolder().clear();
    p.Name = "another";  // listed first: the server a wrong lookup would reach
    FtpHolder() << MakeProfileLine(p);
    p.Name = "home";
    FtpHolder() << MakeProfileLine(p);
    p.Name = "down";  // a server that refuses the connection
    p.Port = QString::number(ClosedPort());
    FtpHolder() << MakeProfileLine(p);
    SaveFtpProfiles();
    qp::test::WriteFileMakingFolders(s / "src/a.txt", "to back up");
    TBackupScript b;
    b.Archive = s / "out/b.zip";
    b.Files = {s / "src/"};
    b.Ftp = c.Profile;
    b.Message = true;
    WriteBackupScript(s / "b.qpb", b, true);
    TfrmBackup w;
    qp::BackupScriptPath = QString::fromStdString(s / "b.qpb");
    qp::TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    w.show();
    for (int i = 0; i < 3; ++i) w.btnNext->click();
    Screenshot(&w, std::string("backup_upload_to_") + c.Profile);
    EXPECT_EQ(w.RunSucceeded, c.Uploaded);
    EXPECT_EQ(fs::exists(s / "srv/b.zip"), c.Uploaded);
    if (c.Uploaded) {
      EXPECT_EQ(ReadFile(s / "srv/b.zip"), ReadFile(s / "out/b.zip"));
    }
    QStringList boxes;
    for (const auto& q : replies.Requests()) boxes << q.text;
    EXPECT_EQ(boxes, QStringList{c.Uploaded ? qp::ui::St0223 : c.Box});
    if (!c.Uploaded) {
      ASSERT_FALSE(replies.Requests().empty());
      EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    }
    FtpHolder().clear();
  }
}

// New in the upload window starts from the default port, not from the port of the profile
// the editor showed last.
TEST(FtpWindow, NewProfileStartsAtTheDefaultPort) {
  TScratch s;
  TNoStore none;
  TStoreScope scope(&none);
  FtpHolder().clear();
  TFtpProfile p;
  p.Name = "odd";
  p.Host = "example.org";
  p.Port = "2121";
  FtpHolder() << MakeProfileLine(p);
  SaveFtpProfiles();
  TfrmFtp ftp;
  ftp.show();
  ftp.cboName->setCurrentText("odd");
  QString port;
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Rejected, [&](QWidget* e) { port = static_cast<TfrmFtpConfig*>(e)->edtPort->text(); });
  replies.Answer(QDialog::Rejected, [&](QWidget* e) {
    port += "," + static_cast<TfrmFtpConfig*>(e)->edtPort->text();
    Screenshot(e, "ftp_new_profile_default_port");
  });
  ftp.btnEdit->click();
  ftp.btnNew->click();
  EXPECT_EQ(port, "2121,21");
  EXPECT_EQ(ProfileNames(), QStringList{"odd"});
  FtpHolder().clear();
}

// Cancel during a connection or a transfer stops the upload, whichever way the user asks:
// the upload window's Cancel or Escape, the progress window's Cancel, Escape or close. Nothing
// more goes to the server, no box follows, and the client the transfer runs on stays whole (it
// was once dropped inside its own transfer; Escape and close once only hid the window).
TEST(FtpWindow, CancelOfTheWindowStopsTheUpload) {
  REQUIRE_FTP_SERVER();
  TPlainSetup setup(65536);
  const TScratch& s = setup.s;
  WriteFile(s / "archive.zip", qp::test::RandomBytes(1 << 20));
  qp::tools::ToolHost().OpenArchivePath = [&] { return QString::fromStdString(s / "archive.zip"); };
  FtpHolder().clear();
  FtpHolder() << MakeProfileLine(LocalProfile("slow", setup.server.Port));
  SaveFtpProfiles();
  const struct {
    const char* Name;
    bool Connecting;
    std::function<void(TfrmFtp&)> Stop;
  } cases[] = {
      {"cancel while connecting", true, [](TfrmFtp& f) { f.btnCancel->click(); }},
      {"cancel while sending", false, [](TfrmFtp& f) { f.btnCancel->click(); }},
      {"escape while sending", false, [](TfrmFtp& f) { qp::test::PressEscape(&f); }},
      {"progress cancel", false, [](TfrmFtp& f) { f.UploadWindow->btnCancel->click(); }},
      {"progress escape", false, [](TfrmFtp& f) { qp::test::PressEscape(f.UploadWindow); }},
      {"progress close", false, [](TfrmFtp& f) { f.UploadWindow->close(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dest = "up" + std::to_string(n++) + ".zip";
    const fs::path arrived = fs::path(s / "srv") / dest;
    TfrmFtp ftp;
    ftp.show();
    ftp.cboName->setCurrentText("slow");
    ftp.edtDest->setText(QString::fromStdString(dest));
    // The first events the upload serves are those of its connection.
    if (c.Connecting) QTimer::singleShot(0, &ftp, [&] { c.Stop(ftp); });
    bool stopped = false;
    auto cancel = QObject::connect(ftp.UploadWindow->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
      if (v > 0 && !c.Connecting && !stopped) {
        stopped = true;
        c.Stop(ftp);
      }
    });
    {
      qp::TScriptedReplies replies;
      ftp.btnUpload->click();
      EXPECT_TRUE(replies.Requests().empty()) << "a cancel the user asked for shows nothing";
    }
    QObject::disconnect(cancel);
    EXPECT_FALSE(ftp.LastUploadOk);
    EXPECT_FALSE(ftp.isVisible());
    EXPECT_FALSE(ftp.UploadWindow->isVisible());
    EXPECT_LT(fs::exists(arrived) ? fs::file_size(arrived) : 0u, uintmax_t(1 << 20));
    if (c.Connecting) {
      EXPECT_FALSE(fs::exists(arrived));
    }
  }
  qp::tools::ToolHost().OpenArchivePath = nullptr;
  FtpHolder().clear();
}
