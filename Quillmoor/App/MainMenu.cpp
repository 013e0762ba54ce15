#include "Quillmoor/App/MainMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Quillmoor/App/Application.h"
#include "Quillmoor/Arming/Shared/KeyboardOwner.h"
#include "Quillmoor/Arming/Shared/SimulatedKeyboard.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"

void MainMenu::install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->property("quillmoorMainMenu").toBool()) return;
    app->setProperty("quillmoorMainMenu", true);
    auto* filter = new MainMenu();
    filter->setParent(app);  // ends with the application, not leaked at exit
    app->installEventFilter(filter);
}

char MainMenu::commandFor(const QKeyEvent& event) {
    if (event.modifiers() != Qt::ControlModifier) return 0;
    if (event.key() == Qt::Key_Q) return 'q';
    if (event.key() == Qt::Key_W) return 'w';
    return 0;
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat()) return false;
    const char command = commandFor(*key);
    if (!command) return false;
    // A window that owns the keyboard gets the key itself; no shortcut acts.
    // Nor does Control-W while a menu is open: the menu has the keys until
    // it closes, and the window under it stays.
    if (KeyboardOwner::shown() || (command == 'w' && QApplication::activePopupWidget())) return false;
    // Acted on a later turn: quitting or closing now would delete windows
    // and widgets while Qt is still delivering this key to them. The key
    // climbs the focus widget's parents, so it is seen more than once.
    if (pending_) return true;
    pending_ = true;
    QTimer::singleShot(0, this, [this, command, window = QPointer<QWidget>(SimulatedKeyboard::keyWindow())] {
        pending_ = false;
        if (KeyboardOwner::shown()) return;
        if (command == 'q') Application::terminate();
        else if (window) QuillWindowChrome::closeAsUser(window);
    });
    return true;
}
