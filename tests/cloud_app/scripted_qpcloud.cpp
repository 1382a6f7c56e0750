// qpcloud as the user starts it, with differences for the tests that end a whole process: the
// Box client talks to the stand-in (QP_CLOUD_HOST, its trust anchor in QP_CLOUD_CA), tokens are
// read from the settings file, and once the window shows, the profile QP_CLOUD_PROFILE opens and
// the file QP_CLOUD_FILE of the folder QP_CLOUD_FOLDER is downloaded into QP_CLOUD_TARGET. The
// second progress report is announced ("progress", one line) on the descriptor QP_ANNOUNCE_FD
// names, and the transfer goes on once a termination request has come (at most a minute
// later); questions are announced ("box <first line>") before they wait as usual.
#include <time.h>
#include <unistd.h>

#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <string>

#include "cloud/BoxNet.h"
#include "cloud/app/CloudCompanion.h"
#include "cloud/app/CloudMain.h"
#include "common/DialogSeam.h"
#include "common/SecretStore.h"
#include "common/TerminationSignals.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Announce(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
}

// Tokens go to the settings file, as in a session without a keyring.
struct TNoKeyring : qp::TSecretStore {
  bool Available() override { return false; }
  bool Write(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
  void Remove(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const int fd = Env("QP_ANNOUNCE_FD").empty() ? -1 : std::atoi(Env("QP_ANNOUNCE_FD").c_str());
  static TNoKeyring noKeyring;
  qp::SetSecretStore(&noKeyring);
  const std::string host = Env("QP_CLOUD_HOST"), ca = Env("QP_CLOUD_CA"), target = Env("QP_CLOUD_TARGET");
  qp::cloud::TfrmCloudMain::ClientSetup = [host, ca](qp::cloud::TCloudStorageWin& c, int service) {
    c.SetCAFile(ca);
    if (service != 3) return;
    auto& box = static_cast<qp::cloud::TCldBoxNetDrive&>(c);
    box.SetApiHost(host);
    box.WebHost = host;
  };
  qp::SetDialogResponder([fd, target](const qp::TDialogRequest& r) {
    if (r.kind == qp::TDialogRequest::Modal && r.name == QLatin1String("dlgDownload")) {
      auto* f = static_cast<QFileDialog*>(r.dialog);
      f->setDirectory(QString::fromStdString(target));
      f->selectFile(QString::fromStdString(target));
      return int(QDialog::Accepted);
    }
    Announce(fd, (QStringLiteral("box ") + r.text.section(QLatin1Char('\n'), 0, 0)).toStdString());
    auto* dialog = qobject_cast<QDialog*>(r.dialog);
    return dialog ? dialog->exec() : int(QDialog::Rejected);
  });
  return qp::cloud::CloudCompanionMain(argc, argv, [fd](qp::cloud::TfrmCloudMain& w) {
    w.OnTransferProgress = [fd, reports = 0]() mutable {
      if (++reports != 2) return;
      Announce(fd, "progress");
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!qp::TerminationRequested() && std::chrono::steady_clock::now() < until) {
        const timespec step{0, 1'000'000};
        ::nanosleep(&step, nullptr);
      }
    };
    QTimer::singleShot(0, &w, [&w] {
      w.ProfileItemClick(Env("QP_CLOUD_PROFILE"));
      if (!w.Connected()) return;
      w.SelectFolder(Env("QP_CLOUD_FOLDER"));
      w.SelectRows({QString::fromStdString(Env("QP_CLOUD_FILE"))});
      w.actDownloadExecute();
    });
  });
}
