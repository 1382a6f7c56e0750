// One QApplication for the builder's test program (offscreen when the environment says so).
#pragma once

#include <QApplication>

inline void EnsureSfxApp() {
  static int argc = 1;
  static char name[] = "sfx_builder_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}
