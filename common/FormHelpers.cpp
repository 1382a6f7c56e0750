#include "common/FormHelpers.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qp {

static QPointer<QWidget>& MainFormRef() {
  static QPointer<QWidget> form;
  return form;
}

QWidget* MainForm() { return MainFormRef().data(); }
void SetMainForm(QWidget* mainForm) { MainFormRef() = mainForm; }

bool IsVistaOrLater() { return false; }
void SetVistaFont(QWidget*) {}
void SetVistaFontCalibri(QFont&) {}
bool SameTextA(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

TFormCenter::TFormCenter(QWidget* owner) : QObject(owner), owner_(owner) {}

QPoint CenterFormPos(QPoint refTopLeft, QSize refClient, QSize ownerClient) {
  return {refTopLeft.x() + refClient.width() / 2 - ownerClient.width() / 2,
          refTopLeft.y() + refClient.height() / 2 - ownerClient.height() / 2};
}

void TFormCenter::CenterForm() {
  if (!center_ || !owner_ || reference_ == owner_) return;
  if (reference_ && reference_->isVisible()) {
    owner_->move(CenterFormPos(reference_->pos(), reference_->size(), owner_->size()));
    return;
  }
  // No window to stand on (a dialog started from the command line before the main window
  // shows, or a helper without one): the middle of the screen, not where a hidden window is.
  QScreen* s = owner_->screen() ? owner_->screen() : QGuiApplication::primaryScreen();
  if (s)
    owner_->move(s->availableGeometry().center() -
                 QPoint(owner_->frameGeometry().width() / 2, owner_->frameGeometry().height() / 2));
}

namespace {

class TFramePlacer : public QObject {
 public:
  TFramePlacer(QWidget* window, QPoint frameAt) : QObject(window), window_(window), frameAt_(frameAt) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Expose) return false;
    // The frame's size is asked of the window itself: the widget learns it only when it is
    // next moved or resized, which may be never. Without a window manager there is no frame,
    // and nothing to mend.
    QWindow* handle = window_->windowHandle();
    const QMargins m = handle ? handle->frameMargins() : QMargins();
    if (m.isNull()) return false;
    // The inside is placed, not the frame, for the same reason.
    const QPoint inside = frameAt_ + QPoint(m.left(), m.top());
    if (handle->position() != inside) window_->setGeometry(QRect(inside, window_->size()));
    handle->removeEventFilter(this);
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
  QPoint frameAt_;
};

}  // namespace

void MoveFrameTo(QWidget* window, QPoint frameAt) {
  window->move(frameAt);
  if (window->isVisible() && window->frameGeometry().topLeft() != window->geometry().topLeft()) return;
  window->winId();
  if (QWindow* handle = window->windowHandle()) handle->installEventFilter(new TFramePlacer(window, frameAt));
}

QPoint CenterOverMainPos(QRect mainFrame, QSize box, QSize screen, bool clampNegative) {
  int x = mainFrame.x() + (mainFrame.width() - box.width()) / 2;
  int y = mainFrame.y() + (mainFrame.height() - box.height()) / 2;
  if (x >= 0 && x + box.width() > screen.width()) x = screen.width() - box.width();
  if (y >= 0 && y + box.height() > screen.height()) y = screen.height() - box.height();
  if (clampNegative) {
    if (x < 0) x = 0;
    if (y < 0) y = 0;
  }
  return {x, y};
}

QString ShortenPath(const QString& v, int width, const std::function<int(const QString&)>& textWidth) {
  if (textWidth(v) <= width) return v;
  static const QString kDots = QStringLiteral("/...");
  // What stands before the first separator ("" for an absolute path) is kept in front.
  const int keep = v.indexOf(QLatin1Char('/'));
  if (keep < 0) return v;
  QString t = v + kDots;
  for (;;) {
    if (textWidth(t) <= width) {
      t.chop(4);
      t.insert(keep, kDots);
      return t;
    }
    const int sep = t.indexOf(QLatin1Char('/'));
    if (sep < 0) return v;
    t.remove(sep, 1);
    const int next = t.indexOf(QLatin1Char('/'), sep);
    if (next < 0) return v;
    if (next == t.size() - 4) {
      // Only the name is left: show it between the dots.
      t.insert(keep, QLatin1Char('/'));
      t.insert(keep, kDots);
      return t;
    }
    t.remove(sep, next - sep);
  }
}

TPathLabel::TPathLabel(QWidget* parent) : QLabel(parent) {
  // A path is shown as it is: a name like "<b>x.txt" is no markup.
  setTextFormat(Qt::PlainText);
  setMinimumHeight(fontMetrics().height());
  setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
  setWordWrap(false);
}

void TPathLabel::SetCaption(const QString& path) {
  caption_ = path;
  Redisplay();
}

void TPathLabel::Redisplay() {
  const QFontMetrics fm = fontMetrics();
  setText(ShortenPath(caption_, width(), [&fm](const QString& s) { return fm.horizontalAdvance(s); }));
}

void TPathLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  Redisplay();
}

QString AddBackslashW(const QString& path) {
  if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
  return path + QLatin1Char('/');
}

static QString RemoveTrailing(const QString& path, QChar c) {
  return path.endsWith(c) ? path.left(path.size() - 1) : path;
}

QString RemoveBackslashW(const QString& path) { return RemoveTrailing(path, QLatin1Char('/')); }
QString RemoveTrailingAsteriskW(const QString& path) { return RemoveTrailing(path, QLatin1Char('*')); }
QString RemoveTrailingPercentW(const QString& path) { return RemoveTrailing(path, QLatin1Char('%')); }

}  // namespace qp
