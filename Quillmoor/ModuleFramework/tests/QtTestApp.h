#pragma once
// One QApplication for the whole test program, made on first need, with the
// bundle's fonts registered as the application registers them.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "QuillmoorDesign/tests/BundleFonts.h"

// Fails the test that leaves a window of its own showing (a later test in
// the same program would find it: the status menu reads whether a window is
// open), and closes it. Panels, menus and pop-ups are not such windows.
class NoWindowLeftBehind : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowType() == Qt::Desktop) continue;
            const auto type = w->windowType();
            if (type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
            ADD_FAILURE() << "the test left a window showing: " << w->metaObject()->className() << " \""
                          << w->objectName().toStdString() << "\" titled \"" << w->windowTitle().toStdString() << "\"";
            w->hide();
        }
    }
};

inline void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "QuillmoorTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    BundleFonts::use();
    // End events reach the last listener first: the failure is reported with the test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoWindowLeftBehind);
}
