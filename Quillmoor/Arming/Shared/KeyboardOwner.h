#pragma once

// A window that owns the keyboard while it is shown (the cleaning cover):
// the application's own key equivalents (quit, close window, …) do nothing
// while one is up, so every key reaches that window and nothing it stands
// on is closed or deleted under it.

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace KeyboardOwner {

inline constexpr const char* property = "quillmoorOwnsKeyboard";

inline void mark(QWidget& window) { window.setProperty(property, true); }

// Whether a window that owns the keyboard is on screen now.
inline bool shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property(property).toBool()) return true;
    return false;
}

}  // namespace KeyboardOwner
