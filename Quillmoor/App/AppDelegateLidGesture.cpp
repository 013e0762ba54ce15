// Arming by the lid gesture: starting to close the lid with Option held arms
// for one close, and the closing overlay follows the lid. A session the
// gesture created is taken back when the gesture is cancelled or its close
// never completes, so a half-closed lid never leaves the Mac armed by accident.

#include <cmath>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Workspace/Accessibility.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServer.h"

namespace {

// Connects the hinge driver to the closing overlay and keeps track of who armed the session. The
// driver sends three signals: progress samples that move the overlay, activation changes that arm
// or disarm, and engagement changes for closes of an already armed Mac. gestureCreatedArm marks a
// session that may be taken back, didFullyClose a close that lidStateChanged confirmed, and
// armedClosePlaying an overlay following an armed close. A stalled close gets five seconds before
// its session ends, and syncLidGesture drops the gesture's claim once the Mac is disarmed.
constexpr double fadeSeconds = 0.22;
constexpr double stallGraceSeconds = 5.0;

const VoidAccent& defaultPalette() {
    static const VoidAccent palette{Quill::Color::light, Quill::Color::blue, Quill::Color::deep, Quill::Color::dusk,
                                    Quill::Color::night};
    return palette;
}

const VoidAccent& capsLockPalette() {
    static const VoidAccent palette{Quill::Color::hex(0xB8FF1F), Quill::Color::hex(0x77A610), Quill::Color::hex(0x456306),
                                    Quill::Color::hex(0x2C4102), Quill::Color::hex(0x1D2C01)};
    return palette;
}

// Home Server keeps the Mac armed on its own terms; the overlay stays out of it.
bool homeServerModuleOn() {
    // Needs both the stored switch and the module in the catalog, so a switch left on without its
    // module doesn't hold the overlay back.
    return Preferences::Defaults::standard()->value(HomeServerRuntime::enabledKey) && ModuleCatalog::module("homeServer");
}

void logLine(const std::string& line) { DiagnosticLog::log(line); }

}  // namespace

bool AppDelegate::reduceMotion() { return Workspace::accessibilityDisplayShouldReduceMotion(); }

// When no driver comes back, lidDriver and voidOverlay stay as they were, so the other methods
// test both before use. The callbacks capture a weak pointer because the delegate holds the driver
// and overlay; a strong one would keep all three alive.
void AppDelegate::startLidGesture(const LidDriverFactory& makeDriver) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto driver = makeDriver ? makeDriver([weak](double progress, double) {
        if (auto s = weak.lock()) s->overlayProgressSample(progress);
    })
                             : nullptr;
    // Without the hinge sensor there is nothing for an overlay to follow.
    if (!driver) return;

    auto overlay = VoidOverlay::make();
    overlay->diag = logLine;
    overlay->accent = [weak] {
        auto s = weak.lock();
        return s ? s->voidOverlayPalette() : defaultPalette();
    };
    overlay->onStalled = [weak] {
        if (auto s = weak.lock()) s->gestureStalledMidClose();
    };
    voidOverlay = overlay;

    driver->onDemandSampling = true;
    driver->diag = logLine;
    driver->setEnabled(true);
    driver->setRequireOptionActivation(true);
    driver->setActivationDegrees(3.0);
    driver->onActivation = [weak](bool activated) {
        if (auto s = weak.lock()) s->lidGestureActivated(activated);
    };
    driver->onArmedClose = [weak](bool engaged) {
        if (auto s = weak.lock()) s->armedCloseChanged(engaged);
    };
    lidDriver = driver;
    // lidDriver must be set first, as syncLidGesture acts through it. The follow flag and the
    // paused state are in place before start, so a launch with the lid shut begins with sampling
    // paused.
    syncLidGesture();
    lidDriver->setSamplingPaused(readLidClosed().value_or(false));
    driver->start();
}

void AppDelegate::overlayProgressSample(double progress) {
    if (voidOverlay) voidOverlay->update(progress);
}

VoidAccent AppDelegate::voidOverlayPalette() const {
    return armedSessionOwnedByModule() && isEnabled ? capsLockPalette() : defaultPalette();
}

void AppDelegate::lidGestureActivated(bool activated) {
    if (activated) {
        didFullyClose = false;
        const bool wasArmed = isEnabled;
        // Starts as a failure, so a transition that never reaches setArmed counts as refused.
        StateChangeOutcome outcome = StateChangeOutcome::kernelFailed;
        withCoreTransition([&] {
            outcome = setArmed(ArmRequest::arm(ArmSessionMode::oneClose, DisplayCheckPresentation::popupAndNotification,
                                               ArmEndReason::of(ArmEndReason::Case::stoppedEarly)));
        });
        // If the Mac was already armed, wasArmed is true and the mark stays false even when the
        // request is applied, so cancelling the gesture leaves the earlier session armed.
        gestureCreatedArm = outcome == StateChangeOutcome::applied && !wasArmed;
        // A refused arm has already told the user why.
        if (outcome != StateChangeOutcome::applied) return;
        if (armedClosePlaying) {
            // The overlay already follows this close.
            armedClosePlaying = false;
            return;
        }
        if (!voidOverlay) return;
        if (reduceMotion()) {
            voidOverlay->startLivenessWatchdog();
        } else {
            voidOverlay->activate();
        }
        return;
    }

    cancelStallGrace("driver cancelled gesture");
    const bool still = reduceMotion();
    if (still && voidOverlay) voidOverlay->staleWatchdog = Dispatch::Timer();
    // A close that completed keeps its session and only loses the mark. If the lid never shut, the
    // overlay fades, and the Mac is disarmed only when this gesture armed it.
    if (!didFullyClose) {
        if (!still && voidOverlay) voidOverlay->view.cancelSmoothly(fadeSeconds);
        if (gestureCreatedArm) {
            withCoreTransition([&] {
                setArmed(ArmRequest::disarm(ArmEndReason::of(ArmEndReason::Case::stoppedEarly)));
            });
        }
    }
    gestureCreatedArm = false;
}

void AppDelegate::armedCloseChanged(bool engaged) {
    if (!engaged) {
        if (!armedClosePlaying) return;
        armedClosePlaying = false;
        if (!didFullyClose && voidOverlay) voidOverlay->view.cancelSmoothly(fadeSeconds);
        return;
    }
    const bool follows = isEnabled && !reduceMotion() && !homeServerModuleOn();
    if (follows && !armedClosePlaying) {
        armedClosePlaying = true;
        didFullyClose = false;
        if (voidOverlay) voidOverlay->activate();
        return;
    }
    // Reached when following isn't allowed or the overlay is already playing. If it isn't playing,
    // the driver's armed close is cancelled as well.
    if (!lidDriver) return;
    lidDriver->setFollowsArmedClose(follows);
    if (!armedClosePlaying) lidDriver->cancelArmedClose();
}

void AppDelegate::gestureStalledMidClose() {
    if (lidDriver) lidDriver->cancelActivation();
    armedClosePlaying = false;
    // Only an arm made by this gesture and not yet fully closed gets the grace. A close within the
    // five seconds sets didFullyClose and stops the timer through cancelStallGrace.
    if (!(isEnabled && gestureCreatedArm && !didFullyClose)) return;
    DiagnosticLog::log("gesture: lid stream stalled mid-close; holding arm " +
                       std::to_string(static_cast<int>(stallGraceSeconds)) + "s for a confirmed close");
    stallGraceTimer.cancel();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    stallGraceTimer = Dispatch::Timer::once(Dispatch::Queue::main(), stallGraceSeconds, [weak] {
        if (auto s = weak.lock()) s->gestureStallGraceExpired();
    });
}

void AppDelegate::gestureStallGraceExpired() {
    stallGraceTimer = Dispatch::Timer();
    // Checked again because the session may have ended during the wait.
    if (!(isEnabled && gestureCreatedArm && !didFullyClose)) return;
    DiagnosticLog::log("gesture: stall grace expired with no full close; disarming");
    // The mark goes first, so cancelUnfinishedGestureArm does nothing if the disarm reaches it.
    gestureCreatedArm = false;
    withCoreTransition([&] {
        setArmed(ArmRequest::disarm(ArmEndReason::of(ArmEndReason::Case::stoppedEarly)));
    });
    if (lidDriver) lidDriver->cancelActivation();
}

void AppDelegate::cancelStallGrace(const std::string& reason) {
    if (!stallGraceTimer.isValid()) return;
    stallGraceTimer = Dispatch::Timer();
    DiagnosticLog::log("gesture: stall grace ended (" + reason + ")");
}

// Withdraws the gesture's mark, the driver's activation and the overlay or its watchdog, but
// doesn't disarm: isEnabled is left to whoever calls.
void AppDelegate::cancelUnfinishedGestureArm() {
    if (!gestureCreatedArm || didFullyClose) return;
    gestureCreatedArm = false;
    if (lidDriver) lidDriver->cancelActivation();
    if (!voidOverlay) return;
    if (reduceMotion()) {
        voidOverlay->staleWatchdog = Dispatch::Timer();
    } else {
        voidOverlay->view.cancelSmoothly(fadeSeconds);
    }
}

void AppDelegate::syncLidGesture() {
    if (lidDriver) lidDriver->setFollowsArmedClose(isEnabled && !reduceMotion() && !homeServerModuleOn());
    if (isEnabled) return;
    // A session that ended is no longer the gesture's: a later cancel or
    // stall must not end a session armed some other way.
    gestureCreatedArm = false;
    // A session that ends partway through an armed close stops the driver and fades the overlay;
    // after a full close the overlay is left alone here.
    if (armedClosePlaying && !didFullyClose) {
        armedClosePlaying = false;
        if (lidDriver) lidDriver->cancelArmedClose();
        if (voidOverlay) voidOverlay->view.cancelSmoothly(fadeSeconds);
    }
}
