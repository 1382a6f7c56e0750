/*
 * Lets a later start hand its parameters to an instance that is already running. The new start
 * calls Loaded, which takes a file lock, connects, says hello and acts on the reply; when nobody
 * answers, it goes on to Listen and becomes the answering side. There NewConnection admits peers
 * of the same uid and Answer takes each connection through its steps as bytes arrive. Both sides
 * must keep the same stream version and message layout. OnExists has to be set before Loaded runs,
 * OnSwitch and the flags before the event loop delivers a connection.
 */
#include "app/OneInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

namespace qp {

namespace {

constexpr quint32 kMagic = 0x51504831;  // "QPH1"
constexpr int kWaitMs = 3000;
constexpr qint64 kMaxMessage = 1 << 20;  // parameters of one start, at most 1 MiB

// Holds an exclusive lock on a side file while two starts decide who listens.
class TStartLock {
public:
  // With an empty path or a failed open, fd_ stays -1 and the start goes on without a lock.
  // Otherwise flock blocks until the other start lets go. O_CLOEXEC keeps a child process from
  // inheriting the descriptor and, with it, the lock.
  explicit TStartLock(const QString& path) {
    if (path.isEmpty()) return;
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~TStartLock() {
    if (fd_ >= 0) ::close(fd_);
  }

private:
  int fd_ = -1;
};

// The limit applies to each arrival, not to the whole: every new piece of data starts another wait
// of up to 3 seconds.
bool WaitFor(QLocalSocket& s, qint64 bytes) {
  while (s.bytesAvailable() < bytes)
    if (!s.waitForReadyRead(kWaitMs)) return false;
  return true;
}

}  // namespace

TOneInstanceEx::TOneInstanceEx(QWidget* owner, const QString& socketPath)
    : QObject(owner), owner_(owner), socketPath_(socketPath.isEmpty() ? DefaultSocketPath() : socketPath) {
  setObjectName(QStringLiteral("OneInst"));
}

TOneInstanceEx::~TOneInstanceEx() {
  if (server_) server_->close();
}

// An existing folder is accepted by mkdir's EEXIST and then judged by lstat, so a symbolic link
// does not pass as a folder. Mode 0700 passes; 0750 fails because 050 is left after the mask.
bool TOneInstanceEx::PrivateFolderReady(const QString& folder) {
  const QByteArray f = QFile::encodeName(folder);
  if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(f.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString TOneInstanceEx::DefaultSocketPath() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  QString folder;
  if (!runtime.isEmpty() && runtime.startsWith('/')) {
    struct stat st {};
    if (::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0)
      folder = QFile::decodeName(runtime) + QStringLiteral("/quillpack");
  }
  // The fallback is for an unusable runtime folder only. When the subfolder of a usable one fails
  // its check, the result is empty.
  if (folder.isEmpty()) folder = QStringLiteral("/tmp/quillpack-%1").arg(::getuid());
  if (!PrivateFolderReady(folder)) return {};
  return folder + QLatin1Char('/') +
         SocketNameFor(QString::fromLocal8Bit(qgetenv("DISPLAY")), QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")));
}

QString TOneInstanceEx::SocketNameFor(const QString& x11Display, const QString& waylandDisplay) {
  QString x = x11Display;
  const int colon = x.lastIndexOf(QLatin1Char(':'));
  // Searching after the colon spares dots in a host name. ":1.0" is cut to ":1", which with no
  // Wayland display gives the name "qparc-x_3a1-w".
  const int dot = x.indexOf(QLatin1Char('.'), colon + 1);
  if (colon >= 0 && dot > colon) x.truncate(dot);
  if (x.isEmpty() && waylandDisplay.isEmpty()) return QStringLiteral("qparc");
  const QByteArray raw = (QStringLiteral("x") + x + QStringLiteral("-w") + waylandDisplay).toUtf8();
  // Anything but plain characters is written as "_" and its hex code, so that no two
  // displays share a name and none can leave the folder.
  QString key;
  for (const char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.')
      key += QLatin1Char(c);
    else
      key += QStringLiteral("_%1").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0'));
  }
  // A socket's path is short; a long display name is represented by its digest.
  if (key.size() > 48)
    key = QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex().left(32));
  return QStringLiteral("qparc-") + key;
}

long TOneInstanceEx::PeerUid(qintptr descriptor) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return static_cast<long>(cred.uid);
}

// "a|b|" gives a and b, "a|b" gives only a, and an empty text gives an empty list.
QStringList TOneInstanceEx::SplitParameters(const QString& text) {
  QStringList list = text.split(QLatin1Char('|'));
  list.removeLast();  // text after the last "|" is not a parameter
  return list;
}

bool TOneInstanceEx::SocketFileOurs() const {
  struct stat st {};
  if (::lstat(QFile::encodeName(socketPath_).constData(), &st) != 0) return false;
  return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

bool TOneInstanceEx::Loaded(const QStringList& parameters) {
  if (socketPath_.isEmpty()) return false;  // no private folder: every start stands alone
  const QString folder = QFileInfo(socketPath_).absolutePath();
  if (!PrivateFolderReady(folder)) return false;
  // Held until Loaded returns, so the lock spans the connection attempt, the removal of a stale
  // socket and Listen. Two starts at once therefore cannot both find no listener.
  TStartLock lock(socketPath_ + QStringLiteral(".lock"));
  if (SocketFileOurs()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(kWaitMs)) {
      // Hello: the running instance says whether it reuses its window.
      QDataStream out(&socket);
      out.setVersion(QDataStream::Qt_6_0);
      out << kMagic << InstanceHello;
      socket.waitForBytesWritten(kWaitMs);
      if (!WaitFor(socket, 8)) return false;
      QDataStream in(&socket);
      in.setVersion(QDataStream::Qt_6_0);
      quint32 magic = 0, code = 0;
      in >> magic >> code;
      // All bits of InstanceReply must be present: 0xFAF1, 0xFAF3, 0xFAF5 and 0xFAF7 pass, while
      // the 0 sent by a disabled instance does not.
      if (magic != kMagic || (code & InstanceReply) != InstanceReply) return false;  // not reusing
      bool doSwitch = true;
      if (OnExists) OnExists(doSwitch);
      if (!doSwitch) return false;
      if (code & ReplyParameters) {
        QByteArray payload;
        QDataStream p(&payload, QIODevice::WriteOnly);
        p.setVersion(QDataStream::Qt_6_0);
        p << parameters;
        // The list is serialized into a buffer first because its byte count has to precede it.
        out << static_cast<quint32>(payload.size());
        socket.write(payload);
        socket.waitForBytesWritten(kWaitMs);
        if (WaitFor(socket, 4)) {
          quint32 ack = 0;
          in >> ack;
        }
      }
      socket.disconnectFromServer();
      return true;
    }
    // Nobody answers: the socket is left over from an instance that ended.
    if (socket.error() == QLocalSocket::ConnectionRefusedError || socket.error() == QLocalSocket::ServerNotFoundError)
      QLocalServer::removeServer(socketPath_);
    else
      return false;
  } else if (QFileInfo::exists(socketPath_) || QFileInfo(socketPath_).isSymLink()) {
    return false;  // something else lies at the socket's name: never used, never removed
  }
  Listen();
  return false;
}

void TOneInstanceEx::Listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(8);
  // On failure server_ goes back to null and the program runs on without answering later starts.
  if (!server_->listen(socketPath_)) {
    delete server_;
    server_ = nullptr;
    return;
  }
  listening_ = true;
  connect(server_, &QLocalServer::newConnection, this, &TOneInstanceEx::NewConnection);
}

void TOneInstanceEx::NewConnection() {
  // One signal can stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (PeerUid(socket->socketDescriptor()) != static_cast<long>(::getuid())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // 0 waits for the hello, 1 for the parameters, 2 is finished. The state lives on the socket
    // because Answer runs anew for each arrival.
    socket->setProperty("qpState", 0);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Answer(socket); });
    // Ends a conversation that is still open after 6 seconds. The socket is the timer's context,
    // so deleting it cancels the call.
    QTimer::singleShot(kWaitMs * 2, socket, [socket] { socket->abort(); });
    // Bytes that came before readyRead was connected raise no signal of their own.
    if (socket->bytesAvailable() > 0) Answer(socket);
  }
}

void TOneInstanceEx::Answer(QLocalSocket* socket) {
  QDataStream in(socket);
  in.setVersion(QDataStream::Qt_6_0);
  const int state = socket->property("qpState").toInt();
  if (state == 0) {
    if (socket->bytesAvailable() < 8) return;
    quint32 magic = 0, code = 0;
    in >> magic >> code;
    if (magic != kMagic || code != InstanceHello) {
      socket->abort();
      return;
    }
    quint32 reply = 0;
    if (Enabled) {
      reply = InstanceReply;
      if (OnSwitch) reply |= ReplyParameters;
      if (AutoBringToFront) reply |= ReplyFront;
    }
    QDataStream out(socket);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << reply;
    socket->flush();
    // Without OnSwitch there is nobody to take parameters, so the conversation ends here and the
    // window is raised at once.
    if (!(reply & ReplyParameters)) {
      socket->disconnectFromServer();
      if (reply & ReplyFront) ForceForegroundWindow(owner_);
      return;
    }
    socket->setProperty("qpState", 1);
  }
  if (socket->property("qpState").toInt() == 1) {
    if (socket->bytesAvailable() < 4) return;
    quint32 size = 0;
    // The size is only peeked at, so an incomplete message stays whole for the next call. A
    // payload of 100 bytes is read once 104 are available.
    QDataStream peekIn(socket->peek(4));
    peekIn >> size;
    if (size > kMaxMessage) {
      socket->abort();
      return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
    in >> size;
    const QByteArray payload = socket->read(size);
    QDataStream p(payload);
    p.setVersion(QDataStream::Qt_6_0);
    QStringList parameters;
    p >> parameters;
    // Set before the reply, so that a further readyRead finds nothing left to do.
    socket->setProperty("qpState", 2);
    if (p.status() != QDataStream::Ok) {
      socket->abort();
      return;
    }
    QDataStream out(socket);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(1);
    socket->flush();
    socket->disconnectFromServer();
    if (AutoBringToFront) ForceForegroundWindow(owner_);
    // Handled after this conversation, so that dialogs the parameters open do not hold it.
    QTimer::singleShot(0, this, [this, parameters] {
      if (OnSwitch) OnSwitch(parameters);
    });
  }
}

void TOneInstanceEx::ForceForegroundWindow(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
}

}  // namespace qp
