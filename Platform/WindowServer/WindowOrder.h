#pragma once

// The window server's part in this process's own windows, as a Mac keeps it
// whatever the display server underneath does or lacks:
// - levels: a window stands above every window of a lower level (a floating
//   panel above normal windows, the menu bar above both), and ordering a
//   window front moves it to the front of its own level only;
// - the order, front first: a window ordered front (shown, raised, made key)
//   goes to the front of its level, a window ordered out leaves the order;
//   the key window follows it: the frontmost window that can be key;
// - sheets: a sheet belongs to one window, stands just above it and goes
//   when it goes;
// - title bars: a window below the menu bar's level keeps its top below the
//   menu bar.
//
// A window is named by an opaque reference its owner gives (the toolkit's
// window object); the model never reads through it. Main thread only.

#include <vector>

#include "Platform/WindowServer/WindowList.h"

namespace WindowServer {

using OwnWindow = const void*;

// CGWindowLevel values the application's windows use.
namespace Level {
inline constexpr int normal = 0;
inline constexpr int floating = 3;
inline constexpr int modalPanel = 8;
inline constexpr int mainMenu = 24;
inline constexpr int status = 25;
inline constexpr int popUpMenu = 101;
inline constexpr int screenSaver = 1000;
}  // namespace Level

// The menu bar's height along the top of the primary display.
inline constexpr int menuBarHeight = 24;

void orderOwnWindowFront(OwnWindow window);
void orderOwnWindowOut(OwnWindow window);
// A window that no longer exists: out of the order, its level and its
// sheets' attachment forgotten.
void forgetOwnWindow(OwnWindow window);
// Front to back: higher levels first, then most recently ordered front.
const std::vector<OwnWindow>& ownWindowOrder();

// Normal until set; kept while the window is ordered out.
void setOwnWindowLevel(OwnWindow window, int level);
int ownWindowLevel(OwnWindow window);

// `sheet` belongs to `window` until detached or either is forgotten; a
// sheet takes its window's level and stands just above it.
void attachSheet(OwnWindow sheet, OwnWindow window);
void detachSheet(OwnWindow sheet);
OwnWindow sheetParent(OwnWindow sheet);
std::vector<OwnWindow> sheetsOf(OwnWindow window);

// `frame` (top-left origin, y down) moved down so that its top is not above
// the menu bar at the top of `screen` (the primary display's frame); a
// window at or above the menu bar's level goes anywhere.
Bounds constrainFrame(Bounds frame, Bounds screen, int level);

}  // namespace WindowServer
