#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "Quillmoor/App/Application.h"
#include "Quillmoor/App/MainMenu.h"
#include "Quillmoor/Arming/Shared/KeyboardOwner.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

TEST(MainMenu, ControlQQuitsThroughTerminationAndControlWClosesTheWindow) {
    StatusMenuTest::ensureQtApp();
    MainMenu::install();
    MainMenu::install();  // once only
    int exits = 0;
    Application::setDelegate(nullptr);
    Application::setExitHandler([&] { ++exits; });

    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        char command;
    };
    for (const Case c : {Case{Qt::Key_Q, Qt::ControlModifier, 'q'}, Case{Qt::Key_W, Qt::ControlModifier, 'w'},
                         Case{Qt::Key_Q, Qt::NoModifier, 0}, Case{Qt::Key_Z, Qt::ControlModifier, 0},
                         Case{Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, 0}}) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(MainMenu::commandFor(event), c.command) << c.key;
    }

    // Each acts once the key has been delivered, not under it: the key is
    // still on its way to the widgets a quit or a close would delete.
    QKeyEvent close(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(&window, &close);
    EXPECT_TRUE(window.isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    QKeyEvent quit(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(&window, &quit);
    EXPECT_EQ(exits, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 1);
    Application::setExitHandler(nullptr);
    Application::setDelegate(nullptr);
}

// While a window that owns the keyboard is up (the cleaning cover), neither
// shortcut acts, wherever the key lands.
TEST(MainMenu, NoShortcutActsWhileAWindowOwnsTheKeyboard) {
    StatusMenuTest::ensureQtApp();
    MainMenu::install();
    int exits = 0;
    Application::setDelegate(nullptr);
    Application::setExitHandler([&] { ++exits; });
    QWidget window, cover;
    KeyboardOwner::mark(cover);
    window.show();
    cover.show();
    for (QWidget* target : {&window, &cover}) {
        QApplication::setActiveWindow(target);
        for (int key : {Qt::Key_Q, Qt::Key_W}) {
            QKeyEvent event(QEvent::ShortcutOverride, key, Qt::ControlModifier);
            QApplication::sendEvent(target, &event);
            QCoreApplication::processEvents();
        }
    }
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(cover.isVisible());
    // A quit asked for just before the cover went up does not act under it either.
    cover.hide();
    QKeyEvent quit(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(&window, &quit);
    cover.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 0);
    Application::setExitHandler(nullptr);
    Application::setDelegate(nullptr);
}

}  // namespace
