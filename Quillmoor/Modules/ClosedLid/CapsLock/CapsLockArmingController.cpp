/*
 * Polls the Caps Lock state, turns the user's toggles into arm and disarm requests, and writes the
 * state back to match the session. Each poll first deals with a pause by another module, then with
 * password fields, and only then reads the key. CapsLockArmingSync is the shared memory between
 * reading and writing: writeLight records what it wrote there, so that observe can tell a user's
 * toggle from the controller's own write.
 */
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "QuillmoorCore/DiagnosticLog.h"


std::optional<bool> CapsLockArmingSync::observe(bool reading, Time::Date at) {
    if (!lastKnown) {
        lastKnown = reading;
        return std::nullopt;
    }
    if (reading == *lastKnown) return std::nullopt;
    if (at < settlesAt) return std::nullopt;  // our own write still settling
    lastKnown = reading;
    return reading;
}

bool capsLockPasswordFieldFocused() {
    using namespace AX;
    if (!IsSecureEventInputEnabled()) return false;
    // From here on, whatever can't be determined counts as a password field, so Caps Lock is held
    // off in doubt.
    if (!AXIsProcessTrusted()) return true;
    AXValue focused;
    if (AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute, focused) != AXError::success ||
        !std::holds_alternative<AXUIElement>(focused))
        return true;
    AXValue subrole;
    if (AXUIElementCopyAttributeValue(std::get<AXUIElement>(focused), kAXSubroleAttribute, subrole) != AXError::success) return true;
    if (auto text = std::get_if<std::string>(&subrole)) return *text == kAXSecureTextFieldSubrole;
    return false;
}

CapsLockArmingController::Environment CapsLockArmingController::Environment::live() {
    Environment env;
    env.isTrusted = [] { return AX::AXIsProcessTrusted(); };
    env.isPasswordFieldFocused = capsLockPasswordFieldFocused;
    env.openAccessibilityGuide = [](const std::string& reason) {
        // The guide does nothing once access is granted.
        if (AX::AXIsProcessTrusted()) return;
        builtInModuleEnvironment().openPermissionGuide(PermissionGuidePane::accessibility, reason);
    };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    return env;
}

CapsLockArmingController::CapsLockArmingController(std::function<bool()> quillmoorOn, std::function<bool()> paused,
                                                   std::function<void(bool)> request, Environment environment)
    : typingFilter(environment.log),
      isPaused(std::move(paused)),
      isQuillmoorOn(std::move(quillmoorOn)),
      onRequest(std::move(request)),
      env(std::move(environment)) {
    // The flag is read at each call, so a later change by the other module is seen.
    if (!isPaused) isPaused = [] { return CapsLockArmingController::pausedByOtherModule; };
}

void CapsLockArmingController::setEnabled(bool enabled, bool askForAccess) {
    if (enabled == isEnabled) return;
    isEnabled = enabled;
    sync.reset();
    heldOffForPasswordField = false;
    pausedForOtherModule = false;
    if (enabled) {
        if (askForAccess) env.openAccessibilityGuide("So Caps Lock arms Quillmoor without typing capital letters.");
        typingFilter.start();
        // Sets the baseline, so a Caps Lock that is already on is not taken for a request; the
        // write that follows brings it into line with the session. A failed read counts as off.
        sync.observe(lockState.read().value_or(false), Time::now());
        writeLight();
        timer = Dispatch::Timer::repeating(Dispatch::Queue::main(), pollInterval, [this] { poll(); }, 0.05);
        env.log("caps lock arming on");
    } else {
        timer.cancel();
        typingFilter.stop();
        // write() skips by itself when no connection can be opened.
        lockState.write(false);
        env.log("caps lock arming off");
    }
}

void CapsLockArmingController::writeLight() {
    if (!isEnabled || heldOffForPasswordField) return;
    const bool target = isQuillmoorOn();
    // Skipping a write that changes nothing also avoids restarting the settle window, which would
    // hide a real toggle.
    if (sync.lastKnown && *sync.lastKnown == target) return;
    if (lockState.write(target)) {
        // Recorded only on success, so after a failure the next call tries again.
        sync.lastKnown = target;
        sync.settlesAt = Time::now() + settleSeconds;
    } else {
        env.log(std::string("caps lock light write FAILED (target ") + (target ? "on" : "off") + ")");
    }
}

void CapsLockArmingController::forceNextWrite() {
    // Records the opposite of the target, so that writeLight can't skip the write as already done.
    sync.lastKnown = !isQuillmoorOn();
    sync.settlesAt = Time::now() + settleSeconds;
}

void CapsLockArmingController::poll() {
    if (!isEnabled) return;
    // Tries again at each poll, so the filter starts once access is granted, without a relaunch.
    if (!typingFilter.isOn() && env.isTrusted()) typingFilter.start();
    if (isPaused()) {
        pausedForOtherModule = true;
        return;
    }
    // The first poll after a pause only restores the state. Reading it first could take what the
    // other module left behind for a user's toggle.
    if (pausedForOtherModule) {
        pausedForOtherModule = false;
        forceNextWrite();
        writeLight();
        return;
    }
    if (holdOffForPasswordField()) return;
    const auto reading = lockState.read();
    if (!reading) return;
    const auto requested = sync.observe(*reading, Time::now());
    if (!requested) return;
    env.log(*requested ? "caps lock on: arm requested" : "caps lock off: disarm requested");
    if (onRequest) onRequest(*requested);
    // Puts the key back if the request had no effect: when arming fails, lastKnown is on but the
    // session is off, so off is written.
    writeLight();
}

// Returns true when this poll must not read the key, which includes the poll that finds the field
// has been left.
bool CapsLockArmingController::holdOffForPasswordField() {
    const bool focused = env.isPasswordFieldFocused();
    if (!focused && !heldOffForPasswordField) return false;
    if (!focused) {
        // Must be cleared before writeLight, which does nothing while it is set.
        heldOffForPasswordField = false;
        sync.reset();
        forceNextWrite();
        writeLight();
        return true;
    }
    if (heldOffForPasswordField) return true;
    heldOffForPasswordField = true;
    lockState.write(false);
    env.log("caps lock held off for a password field");
    return true;
}
