// quillmoor-system-settings: shows the simulated Mac's System Settings
// window for as long as System Settings runs there, where the simulated
// window server says it stands.

#include "Platform/Sim/Events.h"
#include "Platform/SystemSettings/SystemSettings.h"
#include "Platform/SystemSettings/Viewer/SystemSettingsView.h"

#include <QApplication>
#include <QMoveEvent>
#include <QTimer>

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SystemSettings::viewerStarted(::getpid());
    ViewerWindow window;
    auto follow = [&] {
        const auto now = SystemSettings::shown();
        if (!now) {
            app.quit();
            return;
        }
        window.following = true;
        const QRect wanted = systemSettingsGeometry(*now);
        if (window.geometry() != wanted) window.setGeometry(wanted);
        if (!window.isVisible()) window.show();
        if (now->frontmost) window.raise();
        window.refresh();
        window.following = false;
    };
    follow();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, follow);
    timer.start(100);
    return app.exec();
}
