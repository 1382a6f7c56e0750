#pragma once
// Keys as the keyboard delivers them to a window, without a window system in between.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qp::test {

inline void PressEscape(QWidget* W) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(W, &press);
}

}  // namespace qp::test
