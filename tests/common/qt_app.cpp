/*
 * Makes the one QApplication; its argc and argv must outlive it, hence static.
 */
#include "tests/common/qt_app.h"

#include <QApplication>

namespace qptest {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "common_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

}  // namespace qptest
