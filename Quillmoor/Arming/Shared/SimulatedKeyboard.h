#pragma once

// Hands the simulated keyboard's key presses to the application's key
// window as Qt key events, so that a key typed on the simulated Mac reaches
// the window a person would be typing into.

#include <QWidget>

#include "Platform/Events/KeyPress.h"

namespace SimulatedKeyboard {

// Once per process, after the main queue is bound.
void install();
// Whether a window may become the key window: shown, not minimised, and
// not a panel that takes no focus (popups, tool tips and the like).
bool canBecomeKey(const QWidget* window);
// The window a key press goes to: the active window when it can become key,
// else the one that can and was most recently ordered front (shown or
// activated); none without one.
QWidget* keyWindow();
// Whether the window of `widget` is the key window. Where the platform makes
// a panel that never becomes key the active window (offscreen Qt activates
// every window it shows), the window beneath it stays key.
bool isKey(const QWidget* widget);
// Delivers one press and release of the key to `window`.
void deliver(const Events::Key& key, QWidget* window);

}  // namespace SimulatedKeyboard
