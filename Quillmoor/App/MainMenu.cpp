#include "Quillmoor/App/MainMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "Quillmoor/App/Application.h"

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
    switch (commandFor(*key)) {
        case 'q':
            Application::terminate();
            return true;
        case 'w':
            if (QWidget* window = QApplication::activeWindow()) window->close();
            return true;
        default: return false;
    }
}
