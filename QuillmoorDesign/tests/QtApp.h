#pragma once

#include <QApplication>

#include "QuillmoorDesign/tests/BundleFonts.h"

// One application object for the whole test program (fonts and widgets
// need it), without registering any font.
inline void ensureBareQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "QuillmoorDesign_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// The application object with the bundle's fonts registered, as the
// application starts.
inline void ensureQtApp() {
  ensureBareQtApp();
  BundleFonts::use();
}

// A member to declare before any widget member of a fixture.
struct QtAppFirst {
  QtAppFirst() { ensureQtApp(); }
};
