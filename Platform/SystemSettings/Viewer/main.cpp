// quillmoor-system-settings: shows the simulated Mac's System Settings
// window for as long as System Settings runs there, where the simulated
// window server says it stands.

#include "Platform/Sim/Events.h"
#include "Platform/SystemSettings/SystemSettings.h"
#include "Platform/SystemSettings/Viewer/SystemSettingsView.h"

#include "Platform/WindowServer/WindowOrder.h"

#include <QApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

namespace {

// Moving or resizing the window by hand tells the window server.
class ViewerWindow : public SystemSettingsView {
public:
    bool following = false;

protected:
    void moveEvent(QMoveEvent* event) override {
        SystemSettingsView::moveEvent(event);
        report();
    }
    void resizeEvent(QResizeEvent* event) override {
        SystemSettingsView::resizeEvent(event);
        report();
    }
    void closeEvent(QCloseEvent* event) override {
        SystemSettings::close();
        SystemSettingsView::closeEvent(event);
    }

private:
    void report() {
        if (following || !isVisible()) return;
        const QRect g = geometry();
        SystemSettings::move(g.x(), g.y(), g.width(), g.height());
    }
};

// The screen's visible frame: its available area less the menu bar on the
// primary screen.
QRect visibleFrame(const QScreen* screen) {
    if (!screen) return {};
    QRect area = screen->availableGeometry();
    if (screen == QGuiApplication::primaryScreen())
        area.setTop(std::max(area.top(), screen->geometry().top() + WindowServer::menuBarHeight));
    return area;
}

// As a Mac opens a window: wholly inside the visible frame, shrunk to fit
// where it is larger (never below `minimum`).
QRect openedWithin(const QRect& frame, const QRect& area, const QSize& minimum) {
    if (area.isEmpty()) return frame;
    const int width = std::max(std::min(frame.width(), area.width()), minimum.width());
    const int height = std::max(std::min(frame.height(), area.height()), minimum.height());
    const int x = std::max(area.left(), std::min(frame.x(), area.left() + area.width() - width));
    const int y = std::max(area.top(), std::min(frame.y(), area.top() + area.height() - height));
    return QRect(x, y, width, height);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SystemSettings::viewerStarted(::getpid());
    ViewerWindow window;
    bool wasFrontmost = false;
    auto follow = [&] {
        const auto now = SystemSettings::shown();
        if (!now) {
            app.quit();
            return;
        }
        window.following = true;
        const QRect asked = systemSettingsGeometry(*now);
        const QScreen* screen = QGuiApplication::screenAt(asked.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        // Opened inside the visible frame; afterwards its title bar is kept
        // below the menu bar wherever it is moved.
        QRect wanted = asked;
        if (!window.isVisible()) wanted = openedWithin(asked, visibleFrame(screen), window.minimumSize());
        else if (screen == QGuiApplication::primaryScreen())
            wanted.moveTop(std::max(wanted.top(), screen->geometry().top() + WindowServer::menuBarHeight));
        if (window.geometry() != wanted) window.setGeometry(wanted);
        const bool opening = !window.isVisible();
        if (opening) window.show();
        // Raised when it comes to the front, not on every look. Mapped or
        // raised, it tells the other processes, whose windows of a higher
        // level go back over it: once the requests have reached the X
        // server, which the event loop does when it next waits.
        const bool raising = now->frontmost && (opening || !wasFrontmost);
        if (raising) window.raise();
        if (opening || raising)
            QTimer::singleShot(50, &window, [number = now->window] { WindowServer::announceOrderedFront(number); });
        wasFrontmost = now->frontmost;
        window.refresh();
        window.following = false;
        if (wanted != asked) SystemSettings::move(wanted.x(), wanted.y(), wanted.width(), wanted.height());
    };
    follow();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, follow);
    timer.start(100);
    return app.exec();
}
