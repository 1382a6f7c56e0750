#include "tests/cloud/cloud_test_util.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "common/DialogSeam.h"
#include "crypto/core/qpprim.h"

namespace qpcloudtest {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "cloud_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

std::string TRecorded::Header(const std::string& Name) const {
  for (const auto& [k, v] : Headers)
    if (strcasecmp(k.c_str(), Name.c_str()) == 0) return v;
  return std::string();
}

bool TRecorded::HasHeader(const std::string& Name) const {
  for (const auto& h : Headers)
    if (strcasecmp(h.first.c_str(), Name.c_str()) == 0) return true;
  return false;
}

namespace {

std::vector<std::string> StandInCommand(const qp::test::TempDir& Dir) {
  const TCerts& c = Certs();
  return {"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/cloud/standin.py", "--cert", c.Cert, "--key", c.Key,
          "--work", Dir.Path(), "--record", Dir.Sub("record.jsonl")};
}

}  // namespace

TStandIn::TStandIn() : FServer(StandInCommand(FDir)) {}

std::vector<TRecorded> TStandIn::Take() {
  std::vector<TRecorded> result;
  std::ifstream f(FDir.Sub("record.jsonl"));
  std::string line;
  size_t n = 0;
  while (std::getline(f, line)) {
    if (n++ < FRead) continue;
    const auto j = nlohmann::json::parse(line);
    TRecorded r;
    r.RequestLine = j["requestline"];
    for (const auto& h : j["headers"]) r.Headers.emplace_back(h[0], h[1]);
    r.Length = j["length"];
    r.Sha256 = j["sha256"];
    if (j.contains("body")) {
      const std::string b64 = j["body"];
      const auto& alpha = qp::prim::Radix64::Base64();
      std::string bytes;
      uint32_t acc = 0;
      int bits = 0;
      for (char ch : b64) {
        const int v = alpha.Value(ch);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          bytes += static_cast<char>((acc >> bits) & 255);
        }
      }
      r.Body = bytes;
    }
    result.push_back(std::move(r));
  }
  FRead = n;
  return result;
}

nlohmann::json TStandIn::Control(const std::string& What, const std::string& Service, const std::string& Query) {
  qp::cloud::TCloudBase c;
  TrustTestCA(c);
  const std::string reply =
      c.HttpsGet(Url("/control/" + What + "?service=" + Service + (Query.empty() ? "" : "&" + Query)));
  Take();  // control requests are no part of what the tests look at
  return nlohmann::json::parse(reply);
}

void TStandIn::Canned(const std::string& Path, const std::string& Body) {
  qp::cloud::TCloudBase c;
  TrustTestCA(c);
  std::string reply;
  c.HttpsPost(Host(), "/control/canned?path=" + qp::cloud::TCloudBase::URLEncode(Path), {}, Body, reply);
  Take();
}

TStandIn& Server() {
  static TStandIn server;
  return server;
}

void TrustTestCA(qp::cloud::TCloudBase& c) { c.SetCAFile(Certs().CA); }

// ---------------------------------------------------------------------------------------------

namespace {

size_t Collect(char* p, size_t sz, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, sz * n);
  return sz * n;
}

}  // namespace

long Fetch(const std::string& Url, std::string* Location, std::string* Body) {
  CURL* h = curl_easy_init();
  std::string body;
  curl_easy_setopt(h, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, Certs().CA.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  long status = 0;
  if (curl_easy_perform(h) == CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* loc = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &loc);
    if (Location && loc) *Location = loc;
  }
  curl_easy_cleanup(h);
  if (Body) *Body = body;
  return status;
}

std::string QueryValue(const std::string& Url, const std::string& Key) {
  const size_t q = Url.find('?');
  if (q == std::string::npos) return std::string();
  std::string query = Url.substr(q + 1);
  for (size_t p = 0; p <= query.size();) {
    size_t amp = query.find('&', p);
    if (amp == std::string::npos) amp = query.size();
    const std::string pair = query.substr(p, amp - p);
    if (pair.compare(0, Key.size() + 1, Key + "=") == 0) {
      int len = 0;
      char* d = curl_easy_unescape(nullptr, pair.c_str() + Key.size() + 1, 0, &len);
      std::string v(d, static_cast<size_t>(len));
      curl_free(d);
      return v;
    }
    p = amp + 1;
  }
  return std::string();
}

TBrowser::~TBrowser() {
  if (FThread.joinable()) FThread.join();
}

bool TBrowser::Open(const std::string& Url) {
  OpenedUrl = Url;
  FThread = std::thread([this, Url] {
    if (FForge) {
      // A page elsewhere tries the listener first, with a state (or token) of its own.
      std::string callback = QueryValue(Url, "redirect_uri");
      if (callback.empty()) callback = QueryValue(Url, "oauth_callback");
      const std::string sep = callback.find('?') == std::string::npos ? "?" : "&";
      ForgedStatus = QueryValue(Url, "state").empty()
                         ? Fetch(callback + sep + "oauth_token=FORGED&uid=1", nullptr, nullptr)
                         : Fetch(callback + sep + "state=FORGED&code=EVIL", nullptr, nullptr);
    }
    if (FDeny) {
      const std::string callback = QueryValue(Url, "redirect_uri");
      CallbackStatus = Fetch(callback + "?state=" + QueryValue(Url, "state") + "&error=access_denied", nullptr,
                             &CallbackBody);
      FDone = true;
      return;
    }
    std::string location;
    AuthStatus = Fetch(Url, &location, nullptr);
    if (!location.empty()) CallbackStatus = Fetch(location, nullptr, &CallbackBody);
    FDone = true;
  });
  return true;
}

void TBrowser::Wait() {
  while (!FDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (FThread.joinable()) FThread.join();
}

TLoginAnswer::TLoginAnswer(bool Cancel) {
  qp::SetDialogResponder([this, Cancel](const qp::TDialogRequest& r) {
    auto* d = qobject_cast<QDialog*>(r.dialog);
    if (r.name != "frmAuth" || !d) return 0;
    ++Shown;
    Parent = r.parent;
    d->grab().save(QString::fromStdString(ScreenshotPath(Cancel ? "cloud_login_cancel" : "cloud_login_wait")));
    QEventLoop loop;
    QObject::connect(d, &QDialog::finished, &loop, &QEventLoop::quit);
    if (Cancel) {
      QTimer::singleShot(0, d, [d] { d->findChild<QPushButton*>("btnCancel")->click(); });
    }
    loop.exec();
    return d->result();
  });
}

TLoginAnswer::~TLoginAnswer() { qp::SetDialogResponder({}); }

bool InTree(const std::string& Service, const std::string& Path) {
  for (const auto& p : Server().Control("tree", Service))
    if (p == Path) return true;
  return false;
}

std::string Sha256File(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  qp::prim::Sha256Ctx ctx;
  std::vector<char> buf(1 << 16);
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    ctx.Update(buf.data(), static_cast<size_t>(f.gcount()));
  }
  uint8_t d[32];
  ctx.Final(d);
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

std::string ScreenshotPath(const std::string& Name) {
  const std::string dir = std::string(QP_BIN_DIR) + "/../screenshots";
  QDir().mkpath(QString::fromStdString(dir));
  return dir + "/" + Name + ".png";
}

}  // namespace qpcloudtest
