#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "Quillmoor/App/Application.h"
#include "Quillmoor/App/MainMenu.h"
#include "Quillmoor/StatusMenu/tests/StatusMenuTestSupport.h"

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

    QKeyEvent close(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(&window, &close);
    EXPECT_FALSE(window.isVisible());
    QKeyEvent quit(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(&window, &quit);
    EXPECT_EQ(exits, 1);
    Application::setExitHandler(nullptr);
    Application::setDelegate(nullptr);
}

}  // namespace
