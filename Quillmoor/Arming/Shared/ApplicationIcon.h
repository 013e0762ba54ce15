#pragma once

// The application's icon: the pixel mark on the night plate, as the Dock,
// the About pane and the windows show it. Set once at start-up.

#include <QIcon>
#include <QImage>

// The icon at `side` pixels square.
QImage applicationIconImage(int side = 512);
QIcon applicationIcon();
