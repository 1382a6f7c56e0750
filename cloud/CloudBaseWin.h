// The storage class with the login: the service's authorization page opens in the system
// browser, and a small window waits (and can be cancelled) until the browser's redirect
// reaches a one-shot listener on 127.0.0.1. Also fills a tree view from Drive.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cloud/CloudStorage.h"

class QDialog;
class QTcpServer;
class QTreeWidget;

namespace qp::cloud {

class TAuthFormSettings {
 public:
  std::string Caption = "Authorize";
  int Width = 900;
  int Height = 600;
  void Assign(const TAuthFormSettings& Source) { *this = Source; }
};

using TQueryFields = std::map<std::string, std::string>;

// A listener on 127.0.0.1 for one login callback. Requests are served by the event loop of
// the thread that made it (the login window's modal loop). A request the handler accepts
// ends the listening; one it refuses gets "400 Bad Request" and the listener waits on.
class TLoopbackListener {
 public:
  // Returns true when the request was the callback; Body is the page shown in the browser.
  using THandler = std::function<bool(const std::string& Path, const TQueryFields& Query, std::string& Body)>;
  TLoopbackListener();
  ~TLoopbackListener();
  bool Listen(int Port);  // 0: a free port
  int Port() const;
  bool Listening() const;
  void Close();
  THandler OnRequest;

 private:
  std::unique_ptr<QTcpServer> FServer;
};

// How the authorization address reaches a browser: /usr/bin/xdg-open with the address as its
// one argument, unless a test plays the browser.
using TBrowserOpener = std::function<bool(const std::string& Url)>;
void SetBrowserOpener(TBrowserOpener Opener);  // empty: the system browser
bool OpenBrowser(const std::string& Url);

class TCloudStorageWin : public TCloudStorage {
 public:
  TCloudStorageWin();
  ~TCloudStorageWin() override;

  TAuthFormSettings& AuthFormSettings() { return FAuthFormSettings; }
  void SetAuthFormSettings(const TAuthFormSettings& v) { FAuthFormSettings.Assign(v); }
  TNotifyEvent OnAuthFormClose;
  // Seconds the login waits for the browser before it gives up (a setting).
  int LoginTimeout() const { return FLoginTimeout; }
  void SetLoginTimeout(int v) { FLoginTimeout = v; }

  // Opens url in the browser and shows the waiting window modally until CloseAuthForm, the
  // user's Cancel or the time-out; returns the window while it is open (never, once closed).
  QDialog* ShowAuthForm(const std::string& url);
  void CloseAuthForm();
  QDialog* AuthForm() const { return FOAuthForm; }
  virtual void FillTreeView(QTreeWidget* ATreeView);

 protected:
  // Starts the one-shot listener for a login: on App.CallBackPort when it is 1024 or above,
  // else on a free port. The handler gets each request; false when no port could be had.
  bool StartListener(const TLoopbackListener::THandler& Handler);
  // The loopback address of the running listener ("http://127.0.0.1:PORT" + path).
  std::string ListenerURL(const std::string& Path) const;
  void StopListener();
  // A fresh random value for the "state" of one login.
  static std::string NewState();
  // The authorization-code login of the OAuth 2.0 services: starts the listener, opens
  // AuthAddress(callback, state) and waits. A callback must carry the login's "state" (else it
  // is refused and the wait goes on); with "error" the login is denied, with "code" Exchange
  // runs (on the waiting window's thread). What Exchange throws is thrown here afterwards.
  void RunCodeLogin(const std::string& CallbackPath,
                    const std::function<std::string(const std::string& Callback, const std::string& State)>& AuthAddress,
                    const std::function<void(const std::string& Code, const std::string& Callback)>& Exchange);
  // POSTs a form body to an https address and reads the reply (cut to its object) as JSON.
  std::unique_ptr<nlohmann::json> PostFormJSON(const std::string& Url, const std::string& Body);
  // Takes the tokens of a code-exchange reply and reports them (with NeedToken only when
  // the reply holds an access token; otherwise whenever it parsed).
  void TakeTokenReply(const nlohmann::json* Reply, bool NeedToken);
  // Runs a listener callback's work so that nothing escapes into the event loop.
  void Guarded(const std::function<void()>& Work);
  // Throws the error a listener callback left behind.
  void RethrowLoginError();
  static const char* const kAuthorizedPage;

  std::unique_ptr<TLoopbackListener> FListener;
  std::string FState;
  std::string FLoginError;

 private:
  void AuthFormClose();
  TAuthFormSettings FAuthFormSettings;
  QDialog* FOAuthForm = nullptr;
  int FLoginTimeout = 300;
};

}  // namespace qp::cloud
