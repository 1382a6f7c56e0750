// Single instance: a second start hands its command line to the running main window and
// ends. The running instance listens on a local socket that only its own user can reach
// (a private folder of the user, peer checked by uid); a new instance asks it whether it
// reuses its window, and when it does, sends its parameters as a length-prefixed list, so
// any character (blanks, "|") survives.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace qp {

class TOneInstanceEx : public QObject {
  Q_OBJECT
public:
  // Message codes: the hello of a new instance and the running one's reply bits.
  static constexpr quint32 InstanceHello = 0xFAF0;
  static constexpr quint32 InstanceReply = 0xFAF1;
  static constexpr quint32 ReplyParameters = 0x0002;
  static constexpr quint32 ReplyFront = 0x0004;

  // socketPath empty: the per-user default (DefaultSocketPath).
  explicit TOneInstanceEx(QWidget* owner, const QString& socketPath = {});
  ~TOneInstanceEx() override;

  bool Enabled = true;           // answer other instances
  bool AutoBringToFront = true;  // ask the new instance to bring this window to the front
  std::function<void(bool& Switch)> OnExists;
  std::function<void(const QStringList& Parameters)> OnSwitch;

  // The hello step of a new instance: when another instance runs and reuses its window, the
  // parameters go to it and the result is true (this instance then ends without showing
  // its window). Otherwise this instance becomes the one that answers later starts, when
  // it can.
  bool Loaded(const QStringList& parameters);
  bool IsFirstInstance() const { return listening_; }
  QString SocketPath() const { return socketPath_; }

  // $XDG_RUNTIME_DIR/quillpack/<SocketNameFor the display> (the runtime folder belongs to
  // the user, mode 0700); without one, /tmp/quillpack-<uid>/<name>. Empty when no folder of
  // this user can be had.
  static QString DefaultSocketPath();
  // The socket's name for the display a start shows its window on ($DISPLAY and
  // $WAYLAND_DISPLAY): "qparc" without a display, else "qparc-" and a file-name-safe key, so
  // that a start hands over only to a window on its own display. The screen number of an X
  // display does not count (":1" and ":1.0" are one display).
  static QString SocketNameFor(const QString& x11Display, const QString& waylandDisplay);
  // Makes the folder of a socket path when missing (mode 0700) and checks that it belongs
  // to this user and nobody else may enter it.
  static bool PrivateFolderReady(const QString& folder);
  // The uid of the process at the other end of a connected local socket; -1 when unknown.
  static long PeerUid(qintptr descriptor);
  // Splits the text of the old protocol: each piece ended by "|" is one parameter.
  static QStringList SplitParameters(const QString& text);

  static void ForceForegroundWindow(QWidget* window);

private:
  void Listen();
  void NewConnection();
  void Answer(QLocalSocket* socket);
  // Whether the socket file is a socket that belongs to this user.
  bool SocketFileOurs() const;

  QPointer<QWidget> owner_;
  QString socketPath_;
  QLocalServer* server_ = nullptr;
  bool listening_ = false;
};

}  // namespace qp
