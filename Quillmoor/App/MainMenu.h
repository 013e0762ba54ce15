#pragma once

// The application shows no menu bar of its own, but its windows keep the
// standard key equivalents: Ctrl+W closes the active window and Ctrl+Q quits
// through the normal termination (text fields handle the editing keys
// themselves).

#include <QObject>

class QKeyEvent;

class MainMenu : public QObject {
public:
    // Installs the key equivalents on the running QApplication; once.
    static void install();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What a key press does: 'q' quit, 'w' close, 0 nothing.
    static char commandFor(const QKeyEvent& event);
};
