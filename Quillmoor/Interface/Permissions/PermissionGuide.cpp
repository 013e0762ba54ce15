#include "Quillmoor/Interface/Permissions/PermissionGuide.h"

#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "Quillmoor/Interface/Permissions/SystemPermissionPrompt.h"

#include "Platform/Time/Clock.h"
#include "Platform/Workspace/AppActivation.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/WindowServer/WindowList.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

constexpr double tickInterval = 1.0 / 60;
constexpr int grantedEvery = 30;
constexpr int fullScanEvery = 60;
constexpr double missingGrace = 3;
constexpr double missingCloses = 1.5;
constexpr double giveUpAfter = 600;
constexpr double doneStays = 1.4;
constexpr double panelHeight = 132;
constexpr double minWidth = 400;
constexpr double maxWidth = 620;
constexpr double margin = 8;
constexpr double roomBelow = 142;
constexpr double gapBelow = 10;
constexpr double insetInside = 14;
constexpr double sidebarShare = 0.35;
constexpr double sidebarMax = 180;
// How long a drop's landing is waited for: the target asks the source for
// the data after the drag has ended, and gives up after 5 s.
constexpr double dropWait = 6;

double clampWidth(double w) { return std::min(std::max(w, minWidth), maxWidth); }

QRectF boundsFor(const QRectF& window, const std::vector<GuideScreen>& screens) {
    for (const auto& s : screens)
        if (s.frame.intersects(window)) return s.visibleFrame;
    return window;
}

QRectF keepInsideHorizontally(QRectF r, const QRectF& b) {
    r.translate(std::max(0.0, b.left() + margin - r.x()), 0);
    r.translate(-std::max(0.0, r.x() + r.width() - (b.right() - margin)), 0);
    return r;
}

// Qt's screen rectangles (top-left origin) in the guide's coordinates.
QRectF flipped(const QRect& r, double primaryHeight) {
    return QRectF(r.x(), primaryHeight - r.y() - r.height(), r.width(), r.height());
}

std::string withoutTrailingSlash(const std::string& path) {
    std::string clean = std::filesystem::path(path).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
}

double primaryHeight() {
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? 0.0 : double(screens.first()->geometry().height());
}

}  // namespace

QRectF placementAgainst(const QRectF& s, const std::vector<GuideScreen>& screens) {
    const QRectF b = boundsFor(s, screens);
    const double sidebar = std::min(s.width() * sidebarShare, sidebarMax);
    const QRectF content(s.x() + sidebar, s.y(), s.width() - sidebar, s.height());
    QRectF r;
    if (s.y() - b.y() >= roomBelow) {
        const double w = clampWidth(content.width());
        r = QRectF(content.center().x() - w / 2, s.y() - gapBelow - panelHeight, w, panelHeight);
    } else {
        const double w = clampWidth(content.width() - 28);
        r = QRectF(content.center().x() - w / 2, s.y() + insetInside, w, panelHeight);
    }
    return keepInsideHorizontally(r, b);
}

QRectF placementNear(const QRectF& a, const std::vector<GuideScreen>& screens) {
    const QRectF b = boundsFor(a, screens);
    const double w = clampWidth(a.width() - 28);
    QRectF r(a.center().x() - w / 2, a.center().y() - panelHeight / 2, w, panelHeight);
    r = keepInsideHorizontally(r, b);
    r.translate(0, std::max(0.0, b.y() + margin - r.y()));
    r.translate(0, -std::max(0.0, r.y() + panelHeight - (b.bottom() - margin)));
    return r;
}

std::optional<QRectF> placementOnScreen(const std::optional<GuideScreen>& main) {
    if (!main) return std::nullopt;
    const QRectF v = main->visibleFrame;
    const double w = clampWidth(v.width() / 3);
    return QRectF(v.center().x() - w / 2, v.center().y() - panelHeight / 2, w, panelHeight);
}

// --- SystemSettingsWindow ---

namespace SystemSettingsWindow {

void Tracker::reset() {
    windowID_.reset();
    lookups_ = 0;
}

QRectF Tracker::toScreen(double x, double y, double width, double height) const {
    const double maxY = y + height;
    const double h = env_.firstScreenHeight ? env_.firstScreenHeight().value_or(maxY) : maxY;
    return QRectF(x, h - maxY, width, height);
}

std::optional<QRectF> Tracker::lookup() {
    ++lookups_;
    if (windowID_ && lookups_ % fullScanEvery != 0) {
        const auto one = env_.windowList(WindowServer::kCGWindowListOptionIncludingWindow, *windowID_);
        if (one && one->is_array() && !one->empty())
            if (const auto b = WindowServer::boundsOf(one->front())) return toScreen(b->x, b->y, b->width, b->height);
    }
    ++fullScans_;
    const auto pids = env_.settingsPids ? env_.settingsPids() : std::vector<int32_t>{};
    if (pids.empty()) {
        windowID_.reset();
        return std::nullopt;
    }
    const int32_t pid = pids.front();
    const auto all =
        env_.windowList(WindowServer::kCGWindowListOptionOnScreenOnly | WindowServer::kCGWindowListExcludeDesktopElements, 0);
    std::optional<uint32_t> best;
    std::optional<WindowServer::Bounds> bestBounds;
    double bestArea = -1;
    if (all && all->is_array()) {
        for (const auto& d : *all) {
            if (!d.is_object()) continue;
            const auto owner = d.find(WindowServer::kCGWindowOwnerPID);
            if (owner == d.end() || !owner->is_number_integer() || owner->get<int64_t>() != pid) continue;
            const auto layer = d.find(WindowServer::kCGWindowLayer);
            if (layer != d.end() && layer->is_number_integer() && layer->get<int64_t>() != 0) continue;
            const auto alpha = d.find(WindowServer::kCGWindowAlpha);
            if (alpha != d.end() && alpha->is_number() && !(alpha->get<double>() > 0)) continue;
            const auto number = d.find(WindowServer::kCGWindowNumber);
            if (number == d.end() || !number->is_number_integer()) continue;
            const int64_t n = number->get<int64_t>();
            if (n < 0 || n > int64_t(std::numeric_limits<uint32_t>::max())) continue;
            const auto b = WindowServer::boundsOf(d);
            if (!b) continue;
            const double area = b->width * b->height;
            if (area > bestArea) {
                bestArea = area;
                best = uint32_t(n);
                bestBounds = b;
            }
        }
    }
    if (!best) {
        windowID_.reset();
        return std::nullopt;
    }
    windowID_ = best;
    return toScreen(bestBounds->x, bestBounds->y, bestBounds->width, bestBounds->height);
}

bool isFrontmost() {
    const auto front = Workspace::frontmostApplication();
    return front && front->bundleIdentifier && *front->bundleIdentifier == bundleIdentifier;
}

}  // namespace SystemSettingsWindow

// --- PermissionGuide ---

PermissionGuide::Environment PermissionGuide::liveEnvironment() {
    Environment env;
    env.now = [] { return double(Time::awakeNanos()) / 1e9; };
    env.screens = [] {
        std::vector<GuideScreen> out;
        const double h = primaryHeight();
        for (QScreen* s : QGuiApplication::screens()) out.push_back({flipped(s->geometry(), h), flipped(WindowPlacement::visibleFrame(s), h)});
        return out;
    };
    env.mainScreen = []() -> std::optional<GuideScreen> {
        QScreen* s = QGuiApplication::primaryScreen();
        if (!s) return std::nullopt;
        const double h = primaryHeight();
        return GuideScreen{flipped(s->geometry(), h), flipped(WindowPlacement::visibleFrame(s), h)};
    };
    env.isGranted = [](PermissionGuidePane pane) { return PermissionPane::isGranted(pane); };
    env.promptState = [](PermissionGuidePane pane) { return PermissionPane::promptState(pane); };
    env.openSettings = [](PermissionGuidePane pane) { PermissionPane::openSettings(pane); };
    env.request = [](PermissionGuidePane pane, std::function<void(bool)> completion) {
        SystemPermissionPrompt::shared().request(pane, std::move(completion));
    };
    env.anchorWindow = []() -> QWidget* {
        QWidget* key = QApplication::activeWindow();
        if (key && !qobject_cast<PermissionGuidePanel*>(key)) return key;
        return nullptr;
    };
    env.applicationIsActive = [] { return AppKit::isActive(); };
    env.activateApplication = [] { AppKit::activateIgnoringOtherApps(); };
    env.settingsFrontmost = [] { return SystemSettingsWindow::isFrontmost(); };
    env.lastDrop = [] { return SystemSettings::lastDrop(); };
    env.tracker.windowList = [](uint32_t option, uint32_t window) { return WindowServer::CGWindowListCopyWindowInfo(option, window); };
    env.tracker.settingsPids = [] {
        std::vector<int32_t> pids;
        for (const auto& app : Workspace::runningApplications(SystemSettingsWindow::bundleIdentifier)) pids.push_back(app.processIdentifier);
        return pids;
    };
    env.tracker.firstScreenHeight = []() -> std::optional<double> {
        const auto screens = QGuiApplication::screens();
        if (screens.isEmpty()) return std::nullopt;
        return double(screens.first()->geometry().height());
    };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    env.postAvailability = [] { postModuleAvailabilityDidChange(); };
    return env;
}

std::shared_ptr<PermissionGuide> PermissionGuide::shared() {
    // Lives for the whole process, past the end of the event loop.
    static const auto* guide = new std::shared_ptr<PermissionGuide>(make(liveEnvironment()));
    return *guide;
}

std::shared_ptr<PermissionGuide> PermissionGuide::make(Environment env) {
    return std::shared_ptr<PermissionGuide>(new PermissionGuide(std::move(env)));
}

PermissionGuide::PermissionGuide(Environment env) : env_(std::move(env)), tracker_(env_.tracker), opened_(env_.now ? env_.now() : 0) {}

PermissionGuide::~PermissionGuide() {
    timer_.cancel();
    if (panel_) panel_->deleteLater();
}

void PermissionGuide::open(PermissionGuidePane pane, const std::string& reason) {
    const bool asks = (pane == PermissionGuidePane::locationServices || pane == PermissionGuidePane::bluetooth) &&
                      env_.promptState(pane) == SystemPromptState::notDetermined;
    // Asked again while the same ask is up (the module's sentence pressed
    // once more): the panel stays, brought forward, not shown anew.
    if (asks && panel_ && panel_->isAskPanel() && pane_ == pane && !env_.isGranted(pane)) {
        panel_->raise();
        return;
    }
    close(false);
    QWidget* anchor = env_.anchorWindow ? env_.anchorWindow() : nullptr;
    if (env_.isGranted(pane)) return;
    if (asks) firstAsk(pane, reason, anchor);
    else showGuide(pane, reason);
}

void PermissionGuide::showGuide(PermissionGuidePane pane, const std::string& reason) {
    close(false);
    env_.openSettings(pane);
    pane_ = pane;
    std::weak_ptr<PermissionGuide> weak = weak_from_this();
    panel_ = new PermissionGuidePanel(pane, reason, [weak] {
        if (auto self = weak.lock()) self->close(true);
    });
    startTicking();
    env_.log("permission guide opened");
}

void PermissionGuide::firstAsk(PermissionGuidePane pane, const std::string& reason, QWidget* anchor) {
    pane_ = pane;
    askAnchor_ = anchor;
    asksOnScreen_ = anchor == nullptr;
    if (!anchor && env_.activateApplication) env_.activateApplication();
    std::weak_ptr<PermissionGuide> weak = weak_from_this();
    panel_ = new PermissionGuidePanel(
        pane, reason,
        [weak] {
            if (auto self = weak.lock()) self->close(true);
        },
        [weak, pane, reason] {
            if (auto self = weak.lock()) self->allow(pane, reason);
        });
    startTicking();
    env_.log("permission guide: first ask");
}

void PermissionGuide::allow(PermissionGuidePane pane, const std::string& reason) {
    close(true);
    if (env_.activateApplication) env_.activateApplication();
    std::weak_ptr<PermissionGuide> weak = weak_from_this();
    env_.request(pane, [weak, pane, reason](bool granted) {
        if (granted) return;
        if (auto self = weak.lock()) self->showGuide(pane, reason);
    });
}

void PermissionGuide::dropPanel(bool animated) {
    if (!panel_) return;
    PermissionGuidePanel* panel = panel_.data();
    panel_.clear();
    panel->dismiss(animated);
    // The panel goes once it is out of sight (after its fade).
    QPointer<PermissionGuidePanel> doomed(panel);
    Dispatch::Queue::main().after(animated ? 0.3 : 0, [doomed] {
        if (doomed) doomed->deleteLater();
    });
}

void PermissionGuide::close(bool animated) {
    timer_.cancel();
    timer_ = Dispatch::Timer();
    pane_.reset();
    askAnchor_.clear();
    asksOnScreen_ = false;
    dropPanel(animated);
}

void PermissionGuide::startTicking() {
    opened_ = env_.now();
    settingsMissingSince_.reset();
    frames_ = 0;
    tracker_.reset();
    const auto drop = env_.lastDrop ? env_.lastDrop() : std::nullopt;
    dropsSeen_ = drop ? drop->serial : 0;
    dropAwaitedSince_.reset();
    std::weak_ptr<PermissionGuide> weak = weak_from_this();
    timer_ = Dispatch::Timer::repeating(Dispatch::Queue::main(), tickInterval, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void PermissionGuide::followDrop(PermissionGuidePanel& panel, double now) {
    if (!dropAwaitedSince_) dropAwaitedSince_ = now;
    const auto drop = env_.lastDrop ? env_.lastDrop() : std::nullopt;
    if (drop && drop->serial > dropsSeen_) {
        dropsSeen_ = drop->serial;
        panel.dropSettled(drop->taken && panel.tile() && withoutTrailingSlash(drop->path) == withoutTrailingSlash(panel.tile()->url()));
        dropAwaitedSince_.reset();
    } else if (now - *dropAwaitedSince_ > dropWait) {
        panel.dropSettled(false);
        dropAwaitedSince_.reset();
    }
}

void PermissionGuide::tick() {
    if (!pane_ || !panel_) return;
    ++frames_;
    const double now = env_.now();
    const PermissionGuidePane pane = *pane_;
    PermissionGuidePanel* panel = panel_.data();
    if (!panel->hasAllowAction()) {
        if (frames_ % grantedEvery == 0 && env_.isGranted(pane)) {
            timer_.cancel();
            timer_ = Dispatch::Timer();
            panel->showGranted();
            env_.log("permission guide: granted");
            if (env_.postAvailability) env_.postAvailability();
            std::weak_ptr<PermissionGuide> weak = weak_from_this();
            QPointer<PermissionGuidePanel> shownPanel(panel);
            Dispatch::Queue::main().after(doneStays, [weak, shownPanel] {
                auto self = weak.lock();
                if (!self || !shownPanel || self->panel_.data() != shownPanel.data()) return;
                self->close(true);
            });
            return;
        }
        if (panel->awaitsDrop()) followDrop(*panel, now);
        else dropAwaitedSince_.reset();
        if (const auto frame = tracker_.lookup()) {
            settingsMissingSince_.reset();
            panel->setFrame(placementAgainst(*frame, env_.screens()));
            panel->setShown(env_.settingsFrontmost() || panel->isDragging());
        } else if (now - opened_ > missingGrace) {
            if (!settingsMissingSince_) {
                settingsMissingSince_ = now;
            } else if (now - *settingsMissingSince_ > missingCloses) {
                close(true);
                return;
            }
        }
        if (now - opened_ > giveUpAfter) close(true);
        return;
    }
    if (!asksOnScreen_ && (!askAnchor_ || !askAnchor_->isVisible())) {
        close(true);
        return;
    }
    if (now - opened_ > giveUpAfter || (frames_ % grantedEvery == 0 && env_.isGranted(pane))) {
        close(true);
        return;
    }
    if (askAnchor_) {
        const QRect g = askAnchor_->frameGeometry();
        const double h = env_.tracker.firstScreenHeight ? env_.tracker.firstScreenHeight().value_or(0) : 0;
        panel->setFrame(placementNear(flipped(g, h), env_.screens()));
    } else if (const auto r = placementOnScreen(env_.mainScreen())) {
        panel->setFrame(*r);
    }
    panel->setShown(env_.applicationIsActive());
}
