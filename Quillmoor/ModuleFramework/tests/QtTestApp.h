#pragma once
// One QApplication for the whole test program, made on first need, with the
// bundle's fonts registered as the application registers them.
#include <QApplication>

#include "QuillmoorDesign/tests/BundleFonts.h"

inline void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "QuillmoorTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    BundleFonts::use();
}
