#pragma once

// Keeps the application's Qt windows where the window server's model
// (Platform/WindowServer/WindowOrder.h) says they stand, on every Qt
// platform, with or without a window manager:
// - a window shown or activated is ordered front; every window of a higher
//   level, and every sheet, is raised back over it;
// - when the key window is hidden or closes, the application's next window
//   that can be key is raised and activated;
// - a window with a sheet passes its activation to the sheet, and hiding it
//   closes the sheet through the sheet's own close path;
// - a window below the menu bar's level never has its top above the menu
//   bar of the primary screen (not on the headless platform, whose screen is
//   a stand-in, not a display);
// - another process's window ordered front on the simulated Mac (System
//   Settings) raises the application's floating windows back over it.
//
// Without a level of its own a window takes one from its flags: popups and
// tool tips the pop-up menu's, a window that bypasses the window manager the
// screen saver's, one kept on top the floating level, any other normal.

class QWidget;

namespace WindowServerBridge {

// Once per process, after the main queue is bound.
void install();
void setLevel(QWidget* window, int level);
int level(const QWidget* window);
// `sheet` (a top-level window) belongs to `window` from now on.
void attachSheet(QWidget* sheet, QWidget* window);
void detachSheet(QWidget* sheet);

}  // namespace WindowServerBridge
