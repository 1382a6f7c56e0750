// The pieces the cloud tests share: a test CA and the HTTPS stand-in services (started and
// stopped by the tests, on 127.0.0.1 only), the recorded requests, a browser played by the
// test, and the scripted answer for the login window.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

class QWidget;

#include "cloud/CloudBase.h"
#include "common/SecretStore.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

namespace qpcloudtest {

void EnsureApp();

using TCerts = qp::test::TCertificates;
inline const TCerts& Certs() { return qp::test::TestCertificates(); }

// One recorded request of the stand-in.
struct TRecorded {
  std::string RequestLine;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;  // when it was small
  int64_t Length = 0;
  std::string Sha256;
  std::string Header(const std::string& Name) const;  // "" when absent
  bool HasHeader(const std::string& Name) const;
};

// The stand-in process; stopped when the object goes.
class TStandIn {
 public:
  TStandIn();
  int Port() const { return FServer.Port(); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
  std::string Url(const std::string& Path) const { return "https://" + Host() + Path; }
  // Requests recorded since the last call.
  std::vector<TRecorded> Take();
  // A control request (/control/<what>?service=...&...), answered as JSON.
  nlohmann::json Control(const std::string& What, const std::string& Service, const std::string& Query = "");
  // The next request of Path gets Body (status 200), whatever the service would answer.
  void Canned(const std::string& Path, const std::string& Body);

 private:
  qp::test::TempDir FDir{"qp-cloud-standin"};
  qp::test::TServerChild FServer;
  size_t FRead = 0;
};

TStandIn& Server();  // one per test program
constexpr const char* kAppKey = "app-key";
constexpr const char* kAppSecret = "app-secret~!";

// Points a client at the stand-in's trust anchor.
void TrustTestCA(qp::cloud::TCloudBase& c);

// One GET without following redirects; returns the status (0 when nothing answered), the
// Location and the body.
long Fetch(const std::string& Url, std::string* Location, std::string* Body);
// The decoded value of Key in the query of Url (empty when missing).
std::string QueryValue(const std::string& Url, const std::string& Key);

// Plays the browser for an authorization address on its own thread: fetches the address
// from the stand-in and follows its redirect to our listener. With Forge set it first sends
// the listener a callback with a wrong state (or token). What came back is kept per step.
class TBrowser {
 public:
  explicit TBrowser(bool Forge = false, bool Deny = false) : FForge(Forge), FDeny(Deny) {}
  ~TBrowser();
  bool Open(const std::string& Url);  // the browser-opener seam
  void Wait();                        // until the thread is done (serving the event loop)
  std::string OpenedUrl;
  long AuthStatus = 0;                // the stand-in's answer to the address (302)
  long ForgedStatus = 0;              // our listener's answer to the forged callback
  long CallbackStatus = 0;            // our listener's answer to the real callback
  std::string CallbackBody;

 private:
  bool FForge;
  bool FDeny;  // the user refuses: the service sends "error=access_denied" with the state
  std::thread FThread;
  std::atomic<bool> FDone{false};
};

// Answers the login window: waits in its event loop until it closes (so the listener serves
// the browser), saving a picture of it; with Cancel set, presses Cancel first.
class TLoginAnswer {
 public:
  explicit TLoginAnswer(bool Cancel = false);
  ~TLoginAnswer();
  int Shown = 0;
  const QWidget* Parent = nullptr;  // the window the login stood on
};

// A session without a keyring: tokens go to the settings file.
struct TNoKeyring : qp::TSecretStore {
  bool Available() override { return false; }
  bool Write(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
  void Remove(const std::string&) override {}
};

// Whether the stand-in's store of the service holds the path ("/docs/" for a folder).
bool InTree(const std::string& Service, const std::string& Path);

std::string Sha256File(const std::string& Path);
std::string ScreenshotPath(const std::string& Name);

}  // namespace qpcloudtest
