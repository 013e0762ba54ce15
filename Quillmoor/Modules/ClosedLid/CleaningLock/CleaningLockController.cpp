#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockController.h"

#include <cmath>

const char* toString(CleaningLockEndReason reason) {
    switch (reason) {
    case CleaningLockEndReason::timeUp: return "timeUp";
    case CleaningLockEndReason::escHeld: return "escHeld";
    case CleaningLockEndReason::lidClosed: return "lidClosed";
    case CleaningLockEndReason::sleep: return "sleep";
    case CleaningLockEndReason::screenLocked: return "screenLocked";
    case CleaningLockEndReason::turnedOff: return "turnedOff";
    case CleaningLockEndReason::quit: return "quit";
    case CleaningLockEndReason::notActive: return "notActive";
    case CleaningLockEndReason::sessionStarted: return "sessionStarted";
    }
    return "timeUp";
}

int CleaningLockSession::remaining(double now) const {
    const double elapsed = now - startedAt;
    double left = 0;
    if (elapsed >= 0) {
        left = duration - elapsed;
        if (left <= 0) return 0;
    } else {
        left = duration;
        if (duration <= 0) return 0;
    }
    return static_cast<int>(std::min(std::ceil(left), std::trunc(duration)));
}

double CleaningLockSession::escProgress(double now) const {
    if (!escDownAt) return 0;
    const double q = (now - *escDownAt) / escHold;
    if (std::isnan(q) || q < 0) return 0;
    return std::min(q, 1.0);
}

std::shared_ptr<CleaningLockController> CleaningLockController::make(Environment env) {
    return std::shared_ptr<CleaningLockController>(new CleaningLockController(std::move(env)));
}

CleaningLockDisplay CleaningLockController::display() const {
    const double now = env.now();
    return {session->remaining(now), session->escProgress(now), static_cast<int>(std::lround(session->escHold))};
}

void CleaningLockController::updateCover() {
    if (cover && session) cover->update(display());
}

bool CleaningLockController::start(double duration, double escHold) {
    if (session) return false;
    inactiveSince.reset();
    savedPresentation = env.presentation();
    handBackFocus = env.rememberFrontmost();
    savedCapsLock = env.capsLock();
    env.pauseCapsLockArming(true);
    env.activate();
    env.setPresentation(coverPresentation);
    const double startedAt = env.now();
    std::weak_ptr<CleaningLockInput> input = std::static_pointer_cast<CleaningLockInput>(shared_from_this());
    auto made = env.makeCover(input);
    const CleaningLockSession fresh{startedAt, duration, escHold, std::nullopt};
    const double now = env.now();
    const CleaningLockDisplay first{fresh.remaining(now), 0, static_cast<int>(std::lround(escHold))};
    const auto failure = made ? made->present(first) : std::optional<std::string>("noCover");
    if (failure) {
        env.log("cleaning lock: the cover could not go up (" + *failure + "); handed everything back");
        if (made) made->dismiss();
        handBack(true);
        return false;
    }
    cover = made;
    session = fresh;
    stopKeyTap = env.startKeyTap(input);
    std::weak_ptr<CleaningLockController> weak = shared_from_this();
    stopTicker = env.startTicker([weak] {
        if (auto self = weak.lock()) self->tick();
    });
    env.log("cleaning lock: cover up for " + std::to_string(static_cast<long long>(duration)) + " s, Esc hold " +
            std::to_string(static_cast<long long>(escHold)) + " s");
    if (onCoveringChanged) onCoveringChanged();
    return true;
}

void CleaningLockController::tick() {
    if (!session) return;
    const double now = env.now();
    if (session->duration <= now - session->startedAt) {
        end(CleaningLockEndReason::timeUp);
        return;
    }
    if (session->escDownAt && session->escHold <= now - *session->escDownAt) {
        end(CleaningLockEndReason::escHeld);
        return;
    }
    if (env.isActive()) {
        inactiveSince.reset();
    } else {
        if (!inactiveSince) {
            inactiveSince = now;
        } else if (now - *inactiveSince >= 2.0) {
            env.log("cleaning lock: Quillmoor did not come forward; the keys would reach another app");
            end(CleaningLockEndReason::notActive);
            return;
        }
        env.activate();
    }
    updateCover();
}

void CleaningLockController::end(CleaningLockEndReason reason) {
    if (!session) return;
    session.reset();
    if (stopTicker) stopTicker();
    stopTicker = nullptr;
    if (cover) cover->dismiss();
    cover.reset();
    handBack(reason != CleaningLockEndReason::notActive);
    env.log(std::string("cleaning lock: cover down (") + toString(reason) + ")");
    if (onCoveringChanged) onCoveringChanged();
}

void CleaningLockController::handBack(bool restoreFocus) {
    inactiveSince.reset();
    if (stopKeyTap) stopKeyTap();
    stopKeyTap = nullptr;
    if (savedPresentation) {
        env.setPresentation(*savedPresentation);
        savedPresentation.reset();
    }
    if (savedCapsLock) {
        const auto current = env.capsLock();
        if (current && *current != *savedCapsLock) {
            env.setCapsLock(*savedCapsLock);
            env.log(std::string("cleaning lock: Caps Lock put back ") + (*savedCapsLock ? "on" : "off"));
        }
    }
    savedCapsLock.reset();
    env.pauseCapsLockArming(false);
    auto focus = std::move(handBackFocus);
    handBackFocus = nullptr;
    if (restoreFocus && focus) focus();
}

void CleaningLockController::escDown() {
    if (!session) return;
    if (!session->escDownAt) session->escDownAt = env.now();
    updateCover();
}

void CleaningLockController::otherKeyDown() {
    if (!session) return;
    if (session->escDownAt) session->escDownAt = env.now();
    updateCover();
}

void CleaningLockController::escUp() {
    if (!session) return;
    session->escDownAt.reset();
    updateCover();
}

void CleaningLockController::anotherAppCameForward() {
    if (!session) return;
    session->escDownAt.reset();
    updateCover();
    env.log("cleaning lock: another app came forward; taking the keyboard back");
    env.activate();
}

void CleaningLockController::anotherWindowBecameKey() {
    if (!session) return;
    session->escDownAt.reset();
    updateCover();
    env.log("cleaning lock: another window became key; the cover took the keyboard back");
}
