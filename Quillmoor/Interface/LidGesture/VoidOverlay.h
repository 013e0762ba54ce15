#pragma once

// Puts the closing void on the built-in display: a borderless, translucent,
// click-through window above everything, never key, whose only content is
// the sheet view. The application owns one for its whole life; activation
// shows it, every progress sample sets the sheet's target, and it hides
// itself once the sheet has retracted. A liveness watchdog notices a
// progress stream that stops coming, or stops changing, fades the sheet and
// tells the application.

#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorTokens/Color.h"
#include "RavoRez/Void/VoidSheetView.h"
#include "Platform/Time/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The five colours of the sheet and its mark.
struct VoidAccent {
    QuillColor light, body, deep, dusk, night;
    bool operator==(const VoidAccent&) const = default;
    static const VoidAccent& standard();
    static const VoidAccent& green();
};

struct VoidProgressLiveness {
    Time::Date lastSampleAt;
    Time::Date lastMotionAt;
    double lastMeaningfulProgress = 0;
    double minimumMotion = 0.002;
};

class VoidOverlay : public std::enable_shared_from_this<VoidOverlay> {
public:
    // The built-in screen's frame in Qt's global coordinates, or none.
    using ScreenLookup = std::function<std::optional<QRect>()>;

    static std::shared_ptr<VoidOverlay> make(ScreenLookup builtInScreen = nullptr);
    ~VoidOverlay();

    VoidSheetView& view;
    Dispatch::Timer staleWatchdog;  // while the watchdog runs
    VoidProgressLiveness progressLiveness;
    double staleInterval = 1.5;
    std::function<void()> onStalled;
    std::function<void(const std::string&)> diag;
    std::function<VoidAccent()> accent;
    std::optional<VoidAccent> appliedAccent;  // the palette the sheet wears

    void activate();
    void update(double progress);
    void startLivenessWatchdog();
    void stopLivenessWatchdog();
    // The lid closed: nothing to draw until it opens.
    void pauseRendering();
    void hideForOtherDisplay();
    bool isVisible() const;
    // The display arrangement changed.
    void screenParametersChanged();

    QWidget* window() const { return window_; }

private:
    VoidOverlay(QWidget* window, VoidSheetView* view, ScreenLookup lookup);
    void apply(const VoidAccent& accent);
    std::optional<QRect> ensureWindow();
    void watchdogTick();
    void hideWindow();
    void send(const std::string& line) const {
        if (diag) diag(line);
    }

    QPointer<QWidget> window_;
    ScreenLookup builtInScreen;
    bool didLogMotion = false;
};
