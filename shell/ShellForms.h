// What the shell helper's windows share: controls made with their names, and the Help
// buttons' rule.
#pragma once

#include <QString>
#include <QWidget>
#include <utility>

namespace qp::shell {

// A control of `parent` with its object name (language files apply texts by name).
template <class T, class... A>
T* Named(QWidget* parent, const char* name, A&&... args) {
  T* w = new T(std::forward<A>(args)..., parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A Help button: the topic of the help file when the language has one, else the St0107 box.
void ShowShellHelp(const QString& topic);

}  // namespace qp::shell
