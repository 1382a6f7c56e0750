#include "common/DialogSeam.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>

#include "common/FormHelpers.h"

namespace qp {

static QString& TitleRef() {
  static QString title = QStringLiteral("Quillpack");
  return title;
}
QString ProgramTitle() { return TitleRef(); }
void SetProgramTitle(const QString& title) { TitleRef() = title; }

static TDialogResponder& ResponderRef() {
  static TDialogResponder responder;
  return responder;
}
void SetDialogResponder(TDialogResponder responder) { ResponderRef() = std::move(responder); }
bool HasDialogResponder() { return static_cast<bool>(ResponderRef()); }

namespace {
// What a window frame takes beside the title: its icon, three buttons and the margins.
constexpr int kTitleFrameRoom = 140;

// Moves a message box over the main window when it appears; with the main window hidden
// (a helper whose window has gone) or absent, to the middle of the screen.
class CenterOnShow : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      auto* box = qobject_cast<QWidget*>(o);
      QWidget* main = MainForm();
      if (box && main && main->isVisible()) {
        QSize screen(INT_MAX / 2, INT_MAX / 2);
        if (QScreen* s = main->screen()) screen = s->geometry().size();
        box->move(CenterOverMainPos(main->frameGeometry(), box->frameGeometry().size(), screen, false));
      } else if (box) {
        QScreen* s = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
        if (s) box->move(s->availableGeometry().center() - QPoint(box->frameGeometry().width() / 2,
                                                                   box->frameGeometry().height() / 2));
      }
    }
    return false;
  }
};
// A question belongs on top of the window that waits for it: an open modal dialog, else a
// window kept above the others (the progress window of a running operation), else the main
// window. Under a window manager a box parented to the main window would open behind a
// progress window that stays on top, and the run would look hung.
QWidget* WaitingWindow(const QWidget* except) {
  if (QWidget* m = QApplication::activeModalWidget(); m && m != except && m->isVisible()) return m;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == except || !w->isVisible() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    return w;
  }
  return MainForm();
}

// Whether a window kept above the others is up (the progress window of a running operation).
bool OnTopWindowShown(const QWidget* except) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == except || !w->isVisible() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    return true;
  }
  return false;
}

// Keeps a question above a window that stays on top for as long as it is asked; true when
// the question got the hint here (and loses it again afterwards). Any such window counts,
// not only the owner: a modal window (the wizard) that runs an operation owns the question
// while the progress window stays on top of both.
bool KeepAbove(QWidget* question, const QWidget* owner) {
  const bool onTop = owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if ((!onTop && !OnTopWindowShown(question)) || question->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    return false;
  const bool shown = question->isVisible();
  question->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (shown) question->show();
  return true;
}

// The question takes the keyboard; the window system answers with the activation.
void Activate(QWidget* question) { question->activateWindow(); }

// A box sizes itself to its text alone: a short message ("No files found") made it so
// narrow that the window frame cut its title down to a few letters. Room for the title and
// the frame's own buttons is kept as the least width.
void KeepTitleRoom(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  QFont bold = box.font();
  bold.setBold(true);
  const int least = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleFrameRoom;
  grid->addItem(new QSpacerItem(least, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

int ShowMessageBox(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton) {
  QWidget* parent = WaitingWindow(nullptr);
  QMessageBox box(icon, ProgramTitle(), text, buttons, parent);
  // Texts name files and entries as they are: a name like "<b>x.zip" is no markup.
  box.setTextFormat(Qt::PlainText);
  KeepTitleRoom(box);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  box.installEventFilter(new CenterOnShow(&box));
  KeepAbove(&box, parent);
  if (ResponderRef()) {
    TDialogRequest r;
    r.kind = TDialogRequest::MessageBox;
    r.dialog = &box;
    r.parent = box.parentWidget();
    r.title = box.windowTitle();
    r.text = box.text();
    r.icon = box.icon();
    r.buttons = box.standardButtons();
    box.show();  // shown (and so centred) while the script answers
    Activate(&box);
    const int answer = ResponderRef()(r);
    box.hide();
    return answer;
  }
  QTimer::singleShot(0, &box, [&box] { Activate(&box); });
  return box.exec();
}

int ExecModal(QDialog* dialog) {
  if (!dialog) return QDialog::Rejected;
  QPointer<QDialog> guard(dialog);
  const bool raised = KeepAbove(dialog, WaitingWindow(dialog));
  // Dialogs made once and shown again keep no hint they got for one showing.
  const auto settle = [guard, raised] {
    if (guard && raised) guard->setWindowFlag(Qt::WindowStaysOnTopHint, false);
  };
  if (ResponderRef()) {
    // Shown for real (so it centres and translates itself), answered by the script.
    dialog->show();
    Activate(dialog);
    TDialogRequest r;
    r.kind = TDialogRequest::Modal;
    r.dialog = dialog;
    r.parent = dialog->parentWidget();
    r.title = dialog->windowTitle();
    r.name = dialog->objectName();
    const int result = ResponderRef()(r);
    if (guard) guard->done(result);
    settle();
    return result;
  }
  QTimer::singleShot(0, dialog, [guard] {
    if (guard) Activate(guard);
  });
  const int result = dialog->exec();
  settle();
  return result;
}

TScriptedReplies::TScriptedReplies() {
  SetDialogResponder([this](const TDialogRequest& r) {
    requests_.push_back(r);
    if (replies_.empty()) {
      ++unexpected_;
      return fallback;
    }
    Reply reply = std::move(replies_.front());
    replies_.pop_front();
    if (reply.before) reply.before(r.dialog);
    return reply.result;
  });
}

TScriptedReplies::~TScriptedReplies() { SetDialogResponder({}); }

TScriptedReplies& TScriptedReplies::Answer(int result, std::function<void(QWidget*)> before) {
  replies_.push_back({result, std::move(before)});
  return *this;
}

}  // namespace qp
