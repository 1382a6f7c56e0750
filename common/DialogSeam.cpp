#include "common/DialogSeam.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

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
// Moves a message box over the main window when it appears.
class CenterOnShow : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      auto* box = qobject_cast<QWidget*>(o);
      QWidget* main = MainForm();
      if (box && main) {
        QSize screen(INT_MAX / 2, INT_MAX / 2);
        if (QScreen* s = main->screen()) screen = s->geometry().size();
        box->move(CenterOverMainPos(main->frameGeometry(), box->frameGeometry().size(), screen, false));
      }
    }
    return false;
  }
};
}  // namespace

int ShowMessageBox(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton) {
  QWidget* parent = MainForm();
  QMessageBox box(icon, ProgramTitle(), text, buttons, parent);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  box.installEventFilter(new CenterOnShow(&box));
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
    const int answer = ResponderRef()(r);
    box.hide();
    return answer;
  }
  return box.exec();
}

int ExecModal(QDialog* dialog) {
  if (!dialog) return QDialog::Rejected;
  if (ResponderRef()) {
    // Shown for real (so it centres and translates itself), answered by the script.
    QPointer<QDialog> guard(dialog);
    dialog->show();
    TDialogRequest r;
    r.kind = TDialogRequest::Modal;
    r.dialog = dialog;
    r.parent = dialog->parentWidget();
    r.title = dialog->windowTitle();
    r.name = dialog->objectName();
    const int result = ResponderRef()(r);
    if (guard) guard->done(result);
    return result;
  }
  return dialog->exec();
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
