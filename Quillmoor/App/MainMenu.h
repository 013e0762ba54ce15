#pragma once

// The application shows no menu bar of its own, but its windows keep the
// standard key equivalents: Ctrl+W closes the active window and Ctrl+Q quits
// through the normal termination (text fields handle the editing keys
// themselves). Both act on the next turn of the event loop, and neither
// while a window that owns the keyboard is up.

#include <QObject>

class QKeyEvent;

class MainMenu : public QObject {
public:
    // Installs the key equivalents on the running QApplication; once.
    static void install();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What a key press does: 'q' quit, 'w' close, 0 nothing.
    static char commandFor(const QKeyEvent& event);

private:
    bool pending_ = false;
};
