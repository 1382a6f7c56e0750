// The one way every message box and every modal dialog is shown. Message boxes are titled
// with the program's name, parented to the main window and centred over it. Tests install
// a responder that answers instead of a person.
#pragma once

#include <QMessageBox>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

class QDialog;

namespace qp {

QString ProgramTitle();  // "Quillpack" unless a program sets its own
void SetProgramTitle(const QString& title);

struct TDialogRequest {
  enum Kind { MessageBox, Modal } kind = MessageBox;
  QWidget* dialog = nullptr;  // the message box or the dialog, fully set up and (for dialogs) shown
  QWidget* parent = nullptr;
  QString title;
  QString name;  // the dialog's objectName (modal dialogs), kept after the dialog is gone
  QString text;  // message boxes
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
};

// Answers a request with the button (message boxes) or the dialog result (modal dialogs).
using TDialogResponder = std::function<int(const TDialogRequest&)>;
void SetDialogResponder(TDialogResponder responder);  // empty: really show them
bool HasDialogResponder();

// A message box with the text, icon and buttons; returns the button pressed.
int ShowMessageBox(const QString& text, QMessageBox::Icon icon,
                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
inline int ShowError(const QString& text) { return ShowMessageBox(text, QMessageBox::Critical); }
inline int ShowInfo(const QString& text) { return ShowMessageBox(text, QMessageBox::Information); }
inline int ShowWarning(const QString& text) { return ShowMessageBox(text, QMessageBox::Warning); }
inline int AskYesNo(const QString& text) {
  return ShowMessageBox(text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
}

// Shows a dialog modally and returns its result (QDialog::Accepted, Rejected or a done() code).
int ExecModal(QDialog* dialog);

// Test helper: answers from a queue, in order, and records every request. Installs
// itself on construction and removes itself on destruction. An unexpected request
// (empty queue) is answered with `fallback` and counted.
class TScriptedReplies {
public:
  struct Reply {
    int result;
    std::function<void(QWidget*)> before;  // may fill the dialog's controls before the answer
  };
  TScriptedReplies();
  ~TScriptedReplies();
  TScriptedReplies& Answer(int result, std::function<void(QWidget*)> before = {});
  const std::vector<TDialogRequest>& Requests() const { return requests_; }
  int Unexpected() const { return unexpected_; }
  int fallback = QMessageBox::Cancel;

private:
  std::deque<Reply> replies_;
  std::vector<TDialogRequest> requests_;
  int unexpected_ = 0;
};

}  // namespace qp
