#include "common/SecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace qp {

namespace {

const QString kService = QStringLiteral("Quillpack");

// Runs a keychain job to its end; a keyring that does not answer in time counts as failed.
bool RunJob(QKeychain::Job& Job) {
  Job.setAutoDelete(false);
  QEventLoop loop;
  QObject::connect(&Job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  Job.start();
  loop.exec();
  return Job.error() == QKeychain::NoError;
}

class TKeyringStore : public TSecretStore {
 public:
  bool Available() override {
    if (!FChecked) {
      FChecked = true;
      QDBusConnection bus = QDBusConnection::sessionBus();
      if (bus.isConnected() && bus.interface()) {
        const QString name = QStringLiteral("org.freedesktop.secrets");
        FAvailable = bus.interface()->isServiceRegistered(name).value() ||
                     bus.interface()->activatableServiceNames().value().contains(name);
      }
    }
    return FAvailable;
  }
  bool Write(const std::string& Key, const std::string& Secret) override {
    if (!Available()) return false;
    QKeychain::WritePasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(Key));
    job.setBinaryData(QByteArray(Secret.data(), static_cast<qsizetype>(Secret.size())));
    return RunJob(job);
  }
  std::optional<std::string> Read(const std::string& Key) override {
    if (!Available()) return std::nullopt;
    QKeychain::ReadPasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(Key));
    if (!RunJob(job)) return std::nullopt;
    const QByteArray b = job.binaryData();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
  }
  void Remove(const std::string& Key) override {
    if (!Available()) return;
    QKeychain::DeletePasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(Key));
    RunJob(job);
  }

 private:
  bool FChecked = false;
  bool FAvailable = false;
};

TSecretStore* current = nullptr;

}  // namespace

TSecretStore& KeyringStore() {
  static TKeyringStore store;
  return store;
}

TSecretStore& SecretStore() { return current ? *current : KeyringStore(); }
void SetSecretStore(TSecretStore* Store) { current = Store; }

}  // namespace qp
