#pragma once

#include <QApplication>

// One application object for the whole test program (fonts and widgets need it).
inline void ensureQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "QuillmoorDesign_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// A member to declare before any widget member of a fixture.
struct QtAppFirst {
  QtAppFirst() { ensureQtApp(); }
};
