/*
 * Signs the user in through the system's web browser and takes the answer on a small HTTP server
 * on the loopback address. RunCodeLogin starts the listener, builds the callback address from its
 * port, opens the browser and blocks in a modal waiting window. The callback arrives through that
 * window's event loop, is checked against FState, exchanged for tokens, and closes the window.
 * Errors raised in the exchange are parked in FLoginError and thrown once the window is gone. The
 * listener must be started before ListenerURL is asked, since only then is the port known.
 */
#include "cloud/CloudBaseWin.h"

#include <QDialog>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"

namespace qp::cloud {

namespace {

// One opener for the whole process, built on first use, so it can be set from another file's
// static initialisation.
TBrowserOpener& Opener() {
  static TBrowserOpener opener;
  return opener;
}

// Decodes one query name or value: "a%20b+c" gives "a b c". A "%" without two hexadecimal digits
// after it is kept as it stands, so stoi never sees text it would throw on.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

constexpr qsizetype kMaxRequest = 16384;

}  // namespace

void SetBrowserOpener(TBrowserOpener Opener_) { Opener() = std::move(Opener_); }

// An opener that was set decides alone; its false does not fall back to xdg-open. The address is
// passed as an argument without a shell, so "&" and "?" in it need no quoting. True means only
// that the process started.
bool OpenBrowser(const std::string& Url) {
  if (Opener()) return Opener()(Url);
  return QProcess::startDetached(QStringLiteral("/usr/bin/xdg-open"), {QString::fromStdString(Url)});
}

// ---------------------------------------------------------------------------------------------

TLoopbackListener::TLoopbackListener() : FServer(std::make_unique<QTcpServer>()) {
  QObject::connect(FServer.get(), &QTcpServer::newConnection, [this] {
    while (QTcpSocket* s = FServer->nextPendingConnection()) {
      // Shared by the copies of the slot below, so a request that arrives in several pieces is
      // gathered per connection.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
        buffer->append(s->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        // Waits for the blank line that ends the headers, but no longer than kMaxRequest bytes;
        // then whatever came is judged.
        if (end < 0 && buffer->size() < kMaxRequest) return;
        const std::string head = buffer->left(std::min(end < 0 ? kMaxRequest : end, kMaxRequest)).toStdString();
        std::string line = head.substr(0, head.find("\r\n"));
        std::string path, query;
        bool isGet = line.compare(0, 4, "GET ") == 0;
        if (isGet) {
          // In "GET /cb?code=a HTTP/1.1" the last blank is at 14, so 10 characters from 4 on are
          // the target. With no second blank the rest of the line is taken.
          const std::string target = line.substr(4, line.rfind(' ') > 4 ? line.rfind(' ') - 4 : std::string::npos);
          const size_t q = target.find('?');
          path = target.substr(0, q);
          if (q != std::string::npos) query = target.substr(q + 1);
        }
        TQueryFields fields;
        // Splits before decoding, so an encoded "&" or "=" stays inside its value. Empty pairs are
        // skipped, and of a repeated name the last one wins.
        for (size_t p = 0; !query.empty() && p <= query.size();) {
          size_t amp = query.find('&', p);
          if (amp == std::string::npos) amp = query.size();
          const std::string pair = query.substr(p, amp - p);
          const size_t eq = pair.find('=');
          if (!pair.empty()) fields[PercentDecode(pair.substr(0, eq))] = eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1));
          p = amp + 1;
        }
        std::string body;
        bool accepted = false;
        try {
          accepted = isGet && OnRequest && OnRequest(path, fields, body);
        } catch (...) {
          // nothing may leave a Qt event handler; the login simply goes on waiting
        }
        const std::string status = accepted ? "200 OK" : "400 Bad Request";
        if (!accepted && body.empty()) body = "<BODY><HTML>Request refused</HTML></BODY>";
        const std::string reply = "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        s->write(reply.data(), static_cast<qint64>(reply.size()));
        s->flush();  // the page goes out now, even when the waiting window's loop ends next
        // Closes only after the pending bytes are written. A refused request leaves the server
        // listening, so a stray one, such as for an icon, does not end the login.
        s->disconnectFromHost();
        // One callback per login: nobody else gets a second try.
        if (accepted) Close();
      });
    }
  });
}

TLoopbackListener::~TLoopbackListener() = default;

bool TLoopbackListener::Listen(int Port) {
  // Bound to the loopback address only, so other machines cannot connect. Port 0 lets the system
  // pick a free one, which Port() then reports.
  return FServer->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(Port));
}
int TLoopbackListener::Port() const { return FServer->serverPort(); }
bool TLoopbackListener::Listening() const { return FServer->isListening(); }
void TLoopbackListener::Close() { FServer->close(); }

// ---------------------------------------------------------------------------------------------

TCloudStorageWin::TCloudStorageWin() = default;

TCloudStorageWin::~TCloudStorageWin() {
  if (FOAuthForm) FOAuthForm->reject();
}

// Blocks until the callback, Cancel or the timeout ends the window. The form is deleted here and
// AuthFormClose has cleared FOAuthForm by then, so the caller gets null rather than a dangling
// pointer.
QDialog* TCloudStorageWin::ShowAuthForm(const std::string& url) {
  // On the companion's window: a loose modal window can fall behind it and look like a hang.
  auto* form = new QDialog(qp::MainForm());
  form->setObjectName(QStringLiteral("frmAuth"));
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  form->setWindowTitle(QString::fromStdString(FAuthFormSettings.Caption));
  auto* layout = new QVBoxLayout(form);
  auto* info = new QLabel(form);
  info->setObjectName(QStringLiteral("lblWaiting"));
  info->setWordWrap(true);
  info->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(info);
  // The address in a box of its own, wrapped anywhere: an address has no blanks to wrap at,
  // and a label cut it off at the window's edge. It can be read and copied whole.
  auto* address = new QPlainTextEdit(form);
  address->setObjectName(QStringLiteral("edtAddress"));
  address->setReadOnly(true);
  address->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  address->setWordWrapMode(QTextOption::WrapAnywhere);
  address->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  address->setPlainText(QString::fromStdString(url));
  layout->addWidget(address, 1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), form);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(cancel, 0, Qt::AlignRight);
  QObject::connect(cancel, &QPushButton::clicked, form, &QDialog::reject);
  form->resize(std::min(FAuthFormSettings.Width, 520), std::min(FAuthFormSettings.Height, 240));
  // Seconds to milliseconds: 120 gives 120000. Running out counts as Cancel.
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, form, &QDialog::reject);
  timeout.start(FLoginTimeout * 1000);
  FOAuthForm = form;
  if (OpenBrowser(url)) {
    // The opener may start and still find no browser: the address stays at hand.
    info->setText(QStringLiteral("Waiting for the authorization in your web browser…\n\n"
                                 "If no browser window opened, open this address in a browser:"));
  } else {
    info->setText(QStringLiteral("The web browser could not be started. Open this address in a browser:"));
  }
  qp::ExecModal(form);
  timeout.stop();
  AuthFormClose();
  delete form;
  return FOAuthForm;
}

void TCloudStorageWin::CloseAuthForm() {
  if (FOAuthForm) FOAuthForm->accept();
}

// The pointer is cleared first, so a CloseAuthForm called from the event handler does nothing.
void TCloudStorageWin::AuthFormClose() {
  FOAuthForm = nullptr;
  StopListener();
  if (OnAuthFormClose) OnAuthFormClose(this);
}

static void AddTreeViewNodes(QTreeWidget* tree, QTreeWidgetItem* parent, TCloudItems* items) {
  for (const auto& ci : *items) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, QString::fromStdString(ci->FileName()));
    // A plain pointer into the item list, which keeps ownership: the tree must be refilled or
    // cleared before those items go.
    node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(ci.get())));
    if (ci->IsFolder() && ci->Folder()) AddTreeViewNodes(tree, node, ci->Folder());
  }
}

void TCloudStorageWin::FillTreeView(QTreeWidget* ATreeView) {
  if (!ATreeView) return;
  ATreeView->clear();
  AddTreeViewNodes(ATreeView, nullptr, Drive());
  if (ATreeView->topLevelItemCount() > 0) ATreeView->setCurrentItem(ATreeView->topLevelItem(0));
}

bool TCloudStorageWin::StartListener(const TLoopbackListener::THandler& Handler) {
  StopListener();
  FListener = std::make_unique<TLoopbackListener>();
  FListener->OnRequest = Handler;
  // Ports below 1024 usually need privileges, so they are replaced by a free one: the default 80
  // becomes 0, while 8080 is used as set.
  const int port = App().CallBackPort() >= 1024 ? App().CallBackPort() : 0;
  if (FListener->Listen(port)) return true;
  FListener.reset();
  return false;
}

std::string TCloudStorageWin::ListenerURL(const std::string& Path) const {
  return "http://127.0.0.1:" + std::to_string(FListener ? FListener->Port() : 0) + Path;
}

// Only stops listening. The object stays until the next StartListener or the destructor, because
// its sockets belong to the server and may still be sending the reply page.
void TCloudStorageWin::StopListener() {
  if (FListener) FListener->Close();
}

std::string TCloudStorageWin::NewState() { return RandomHex(); }

const char* const TCloudStorageWin::kAuthorizedPage =
    "<BODY><HTML>Application succesfully authorized. You can close this browser window</HTML></BODY>";

// Keeps the error text for RethrowLoginError; let through, it would end in the listener's catch
// and the user would never see it.
void TCloudStorageWin::Guarded(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const std::exception& e) {
    FLoginError = e.what();
  }
}

// Cleared before the throw, so an error is reported once. It leaves as a plain ECloudError,
// whatever type it had.
void TCloudStorageWin::RethrowLoginError() {
  if (FLoginError.empty()) return;
  const std::string e = std::move(FLoginError);
  FLoginError.clear();
  throw ECloudError(e);
}

// Cancel and timeout throw nothing: the call returns normally, so the caller has to look at the
// tokens to learn whether the login succeeded.
void TCloudStorageWin::RunCodeLogin(
    const std::string& CallbackPath,
    const std::function<std::string(const std::string& Callback, const std::string& State)>& AuthAddress,
    const std::function<void(const std::string& Code, const std::string& Callback)>& Exchange) {
  FState = NewState();
  FLoginError.clear();
  // Captured by reference while still empty; the handler runs only from the event loop, after the
  // address has been filled in below.
  std::string callback;
  const bool listening = StartListener([&](const std::string&, const TQueryFields& q, std::string& body) {
    const auto state = q.find("state");
    // A used state is empty, and without the first test a callback with "state=" would match it. A
    // refusal keeps the window waiting for the right callback.
    if (FState.empty() || state == q.end() || state->second != FState) return false;
    if (q.count("error")) {
      FState.clear();
      DoAccessDenied();
      CloseAuthForm();
      return true;
    }
    const auto code = q.find("code");
    if (code == q.end() || code->second.empty()) return false;
    // The exchange serves the event loop: a second callback with this state must not run it again.
    FState.clear();
    Guarded([&] { Exchange(code->second, callback); });
    body = FLoginError.empty() && !AccessToken().empty() ? kAuthorizedPage : "";
    // Closes on failure too, so that the stored error gets thrown after ShowAuthForm returns.
    CloseAuthForm();
    return true;
  });
  if (!listening) throw ECloudError("Cannot listen on 127.0.0.1 port " + std::to_string(App().CallBackPort()));
  callback = ListenerURL(CallbackPath);
  ShowAuthForm(AuthAddress(callback, FState));
  FState.clear();
  RethrowLoginError();
}

// With NeedToken, a reply without an access token leaves the present tokens alone. Otherwise both
// fields are overwritten together, and the received event follows.
void TCloudStorageWin::TakeTokenReply(const nlohmann::json* Reply, bool NeedToken) {
  if (!Reply || (NeedToken && GetJSONProp(Reply, "access_token").empty())) return;
  FToken_Access = GetJSONProp(Reply, "access_token");
  FToken_Refresh = GetJSONProp(Reply, "refresh_token");
  DoReceivedAccessToken();
}

// Body must already be form-encoded. The HTTP status is not looked at, so an error reply holding a
// JSON object is returned like any other; null means the reply held no object.
std::unique_ptr<nlohmann::json> TCloudStorageWin::PostFormJSON(const std::string& Url, const std::string& Body) {
  TCoreCloudHeaders h;
  AddCloudHeader(h, "Content-Type", "application/x-www-form-urlencoded");
  std::string reply;
  HttpsPost(ExtractServer(Url), RemoveServer(Url), h, Body, reply);
  return ParseJSONObject(TrimToJSONObject(reply));
}

}  // namespace qp::cloud
