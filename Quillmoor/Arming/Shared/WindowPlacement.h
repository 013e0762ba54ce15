#pragma once

// Where the application's windows go, as a Mac places them: within a
// screen's visible frame, below the menu bar the application draws along the
// top of the primary screen, moved in from the edges and shrunk to fit
// (never below the window's minimum). Every window the application opens on
// its own is placed through here; panels anchored to the status item or to
// another window place themselves against those.

#include <QRect>
#include <QSize>

#include "Platform/WindowServer/WindowOrder.h"

class QScreen;
class QWidget;

namespace WindowPlacement {

// The height of the menu-bar strip along the top of the primary screen.
inline constexpr int menuBarHeight = WindowServer::menuBarHeight;

// The screen's visible frame in Qt's screen coordinates: its available
// area, less the menu-bar strip on the primary screen.
QRect visibleFrame(const QScreen* screen);

// `frame` moved wholly into `area`, shrunk first where it is larger, but
// never below `minimum` (a window larger than the area then keeps its top
// left corner in the area).
QRect fitted(const QRect& frame, const QRect& area, const QSize& minimum);

// A frame of `size` centred in `area`, then fitted.
QRect centred(const QSize& size, const QRect& area, const QSize& minimum);

// The screen a window goes on: its own, else the primary one.
const QScreen* screenFor(const QWidget* window);

// Centres the top-level `window` on its screen's visible frame, fitted. The
// headless platform's screen is a fixed stand-in, not a display: there the
// window keeps its size.
void centre(QWidget* window);

// Moves the top-level `window` to `frame` (its geometry, the decorations
// left out), fitted into the visible frame of the screen that holds most of
// it (its own screen when none does).
void moveWithin(QWidget* window, const QRect& frame);

}  // namespace WindowPlacement
