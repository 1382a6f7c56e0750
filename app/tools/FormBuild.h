// Small builders for the tools' forms: controls get the names the language files use.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <utility>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace qp {
class TFormCenter;
}

namespace qp::tools {

template <class T, class... Args>
T* Named(QWidget* Parent, const char* Name, Args&&... args) {
  T* w = new T(std::forward<Args>(args)..., Parent);
  w->setObjectName(QString::fromLatin1(Name));
  return w;
}

// Names a form, sets its caption and gives it its centring helper "FormCenter1".
TFormCenter* StartForm(QWidget* Form, const char* Name, const QString& Caption);
// An edit with a "..." browse button beside it, as a row to put into a layout.
QHBoxLayout* BrowseRow(QWidget* Parent, const char* EditName, const char* ButtonName, QLineEdit*& Edit,
                       QToolButton*& Button);

// The filter strings of the original dialogs ("A|*.a|B|*.b") as Qt's filter list
// ("A (*.a);;B (*.b)").
QString QtFilter(const QString& Filter);

// An open-file dialog through the dialog seam (tests answer it by selecting files in it).
// Returns the chosen files; empty when cancelled.
QStringList AskOpenFiles(const QString& Title, const QString& Filter, bool Multi, const QString& Folder = {});

// The open-file dialog for one file; the chosen path goes into Edit.
void BrowseInto(QLineEdit* Edit, const QString& Title, const QString& Filter);

}  // namespace qp::tools
