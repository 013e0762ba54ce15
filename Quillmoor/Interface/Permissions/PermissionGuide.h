#pragma once

// The one entry through which a feature asks for a macOS permission:
// `PermissionGuide::shared()->open(pane, reason)`. A permission whose system
// prompt was never answered (Location Services, Bluetooth) is asked for
// first, through an ask panel over the user's window; every other one is
// guided through System Settings: the settings open at the right pane and
// a guide panel stays glued to the System Settings window, shown while
// System Settings is in front, until the permission is granted ("All set"),
// System Settings goes away, ten minutes pass or the user closes it. While
// a panel is up, the guide ticks sixty times a second.
//
// Screen geometry here has its origin at the bottom left of the primary
// screen and y growing upwards.

#include "Quillmoor/Interface/Permissions/PermissionGuidePanel.h"
#include "Quillmoor/Interface/Permissions/PermissionGuidePane.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/Json.h"
#include "Platform/SystemSettings/SystemSettings.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct GuideScreen {
    QRectF frame;
    QRectF visibleFrame;
};

namespace SystemSettingsWindow {

inline constexpr const char* bundleIdentifier = "com.apple.systempreferences";

// Finds the System Settings window through the window server: one window's
// description in 59 of 60 lookups, the whole on-screen list once in 60 and
// whenever nothing is cached or the cached window is gone.
class Tracker {
public:
    struct Environment {
        // The window list's descriptions for an option and window; none when it cannot be read.
        std::function<std::optional<Foundation::Json>(uint32_t option, uint32_t window)> windowList;
        // The pids of the running applications with System Settings' bundle identifier.
        std::function<std::vector<int32_t>()> settingsPids;
        // The first screen's height (none without screens).
        std::function<std::optional<double>()> firstScreenHeight;
    };
    explicit Tracker(Environment env) : env_(std::move(env)) {}

    // The window's frame in screen coordinates, or none.
    std::optional<QRectF> lookup();
    void reset();

    std::optional<uint32_t> windowID() const { return windowID_; }
    int lookups() const { return lookups_; }
    int fullScans() const { return fullScans_; }

private:
    QRectF toScreen(double x, double y, double width, double height) const;
    Environment env_;
    std::optional<uint32_t> windowID_;
    int lookups_ = 0;
    int fullScans_ = 0;
};

// The frontmost application has System Settings' bundle identifier.
bool isFrontmost();

}  // namespace SystemSettingsWindow

// The three placements of a panel (132 points high, 400 to 620 wide), kept
// 8 points inside the visible frame of the screen they fall on.
QRectF placementAgainst(const QRectF& settings, const std::vector<GuideScreen>& screens);
QRectF placementNear(const QRectF& anchor, const std::vector<GuideScreen>& screens);
std::optional<QRectF> placementOnScreen(const std::optional<GuideScreen>& mainScreen);

class PermissionGuide : public std::enable_shared_from_this<PermissionGuide> {
public:
    struct Environment {
        std::function<double()> now;  // seconds on the awake clock
        std::function<std::vector<GuideScreen>()> screens;
        std::function<std::optional<GuideScreen>()> mainScreen;
        std::function<bool(PermissionGuidePane)> isGranted;
        std::function<SystemPromptState(PermissionGuidePane)> promptState;
        std::function<void(PermissionGuidePane)> openSettings;
        std::function<void(PermissionGuidePane, std::function<void(bool)>)> request;
        // The application's key window, else its main window.
        std::function<QWidget*()> anchorWindow;
        std::function<bool()> applicationIsActive;
        std::function<void()> activateApplication;
        std::function<bool()> settingsFrontmost;
        // The last drop System Settings' Accessibility list saw, or none.
        std::function<std::optional<SystemSettings::DropRecord>()> lastDrop;
        SystemSettingsWindow::Tracker::Environment tracker;
        std::function<void(const std::string&)> log;
        std::function<void()> postAvailability;
    };
    static Environment liveEnvironment();

    static std::shared_ptr<PermissionGuide> shared();
    static std::shared_ptr<PermissionGuide> make(Environment env);

    void open(PermissionGuidePane pane, const std::string& reason);
    void close(bool animated);
    void startTicking();
    void tick();

    // The flows `open` picks between.
    void showGuide(PermissionGuidePane pane, const std::string& reason);
    void firstAsk(PermissionGuidePane pane, const std::string& reason, QWidget* anchor);
    void allow(PermissionGuidePane pane, const std::string& reason);

    std::optional<PermissionGuidePane> pane() const { return pane_; }
    PermissionGuidePanel* panel() const { return panel_.data(); }
    bool isTicking() const { return timer_.isValid(); }
    int frames() const { return frames_; }
    const SystemSettingsWindow::Tracker& tracker() const { return tracker_; }

    ~PermissionGuide();

private:
    explicit PermissionGuide(Environment env);
    void dropPanel(bool animated);
    // After the tile's drag ended with an operation: whether System Settings
    // took the application, which alone ticks the first step.
    void followDrop(PermissionGuidePanel& panel, double now);

    Environment env_;
    std::optional<PermissionGuidePane> pane_;
    QPointer<PermissionGuidePanel> panel_;
    Dispatch::Timer timer_;
    SystemSettingsWindow::Tracker tracker_;
    double opened_ = 0;
    std::optional<double> settingsMissingSince_;
    int frames_ = 0;
    uint64_t dropsSeen_ = 0;
    std::optional<double> dropAwaitedSince_;
    QPointer<QWidget> askAnchor_;
    bool asksOnScreen_ = false;
};
