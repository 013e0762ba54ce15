#include "Quillmoor/Arming/Shared/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {
namespace {

bool headless() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// `frame` is the window's own rectangle, as its geometry reads and its
// frame is saved, not the decorations around it. A move places their
// corner, so it is offset by them: else a window put back where it was would
// creep by its title bar at every open. A window of the same size only moves:
// a resize would lay its content out again.
void apply(QWidget* window, const QRect& frame) {
    if (frame.size() != window->size()) window->setGeometry(frame);
    else window->move(frame.topLeft() - (window->geometry().topLeft() - window->pos()));
}

}  // namespace

QRect visibleFrame(const QScreen* screen) {
    if (!screen) return {};
    QRect area = screen->availableGeometry();
    if (screen == QGuiApplication::primaryScreen()) {
        const int belowStrip = screen->geometry().top() + menuBarHeight;
        if (area.top() < belowStrip) area.setTop(belowStrip);
    }
    return area;
}

QRect fitted(const QRect& frame, const QRect& area, const QSize& minimum) {
    const int width = std::max(std::min(frame.width(), area.width()), minimum.width());
    const int height = std::max(std::min(frame.height(), area.height()), minimum.height());
    const int x = std::max(area.left(), std::min(frame.x(), area.left() + area.width() - width));
    const int y = std::max(area.top(), std::min(frame.y(), area.top() + area.height() - height));
    return QRect(x, y, width, height);
}

QRect centred(const QSize& size, const QRect& area, const QSize& minimum) {
    const QRect frame(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
    return fitted(frame, area, minimum);
}

const QScreen* screenFor(const QWidget* window) {
    if (window && window->screen()) return window->screen();
    return QGuiApplication::primaryScreen();
}

void centre(QWidget* window) {
    if (!window) return;
    const QRect area = visibleFrame(screenFor(window));
    if (area.isEmpty()) return;
    QRect frame(area.center() - QPoint(window->width() / 2, window->height() / 2), window->size());
    if (!headless()) frame = fitted(frame, area, window->minimumSize());
    apply(window, frame);
}

void moveWithin(QWidget* window, const QRect& frame) {
    if (!window) return;
    const QScreen* best = nullptr;
    int bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = screen->geometry().intersected(frame);
        const int area = shared.isEmpty() ? 0 : shared.width() * shared.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    const QRect area = visibleFrame(best ? best : screenFor(window));
    apply(window, area.isEmpty() || headless() ? frame : fitted(frame, area, window->minimumSize()));
}

}  // namespace WindowPlacement
