// Small builders for the tools' forms: controls get the names the language files use.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace qp::tools {

template <class T, class... Args>
T* Named(QWidget* Parent, const char* Name, Args&&... args) {
  T* w = new T(std::forward<Args>(args)..., Parent);
  w->setObjectName(QString::fromLatin1(Name));
  return w;
}

// A label whose name is of no interest to translators (its text still is, by its owner).
inline QLabel* Caption(QWidget* Parent, const QString& Text) { return new QLabel(Text, Parent); }

// Converts "&" style accelerators and the filter strings of the original dialogs ("A|*.a|B|*.b")
// into Qt's filter list ("A (*.a);;B (*.b)").
QString QtFilter(const QString& Filter);

}  // namespace qp::tools

namespace qp::tools {
// An open-file dialog through the dialog seam (tests answer it by selecting files in it).
// Returns the chosen files; empty when cancelled.
QStringList AskOpenFiles(const QString& Title, const QString& Filter, bool Multi, const QString& Folder = {});
}  // namespace qp::tools
