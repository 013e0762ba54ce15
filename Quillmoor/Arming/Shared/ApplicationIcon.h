#pragma once

// The application's icon: the pixel mark on the night plate, as the Dock,
// the About pane and the windows show it. Set once at start-up.

#include <QIcon>
#include <QImage>
#include <QPixmap>

// The icon at `side` pixels square.
QImage applicationIconImage(int side = 512);

// The sizes a window carries (its frame, a task bar, a window switcher):
// every new window sends them all to the display server, so none larger
// than those places show.
QIcon applicationIcon();

// The icon shown `side` points square at `devicePixelRatio`, as an icon of
// every drawn size gives it: the next drawn size up, scaled down smoothly.
QPixmap applicationIconPixmap(int side, qreal devicePixelRatio = 1);
