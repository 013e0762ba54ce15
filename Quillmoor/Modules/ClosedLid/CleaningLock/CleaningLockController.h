#pragma once

// The Cleaning Lock's one lock: a black cover on every screen for a set
// time while keys and clicks do nothing, ended early by holding Esc. The
// controller saves and later gives back the presentation options, the Caps
// Lock state and the focus, runs the countdown and the Esc hold on a
// ticker, decides every ending and logs each step. Everything it does to
// the system goes through its environment, so it runs without windows,
// taps or a clock. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct CleaningLockSession {
    double startedAt = 0;
    double duration = 0;
    double escHold = 0;
    std::optional<double> escDownAt;
    bool operator==(const CleaningLockSession&) const = default;

    int remaining(double now) const;
    double escProgress(double now) const;
};

struct CleaningLockDisplay {
    int remaining = 0;
    double escProgress = 0;
    // The Esc hold the cover names, in whole seconds.
    int escHold = 3;
    bool operator==(const CleaningLockDisplay&) const = default;
};

enum class CleaningLockEndReason { timeUp, escHeld, lidClosed, sleep, screenLocked, turnedOff, quit, notActive, sessionStarted };
const char* toString(CleaningLockEndReason reason);

// What the user presses, as the key tap and the cover windows report it.
class CleaningLockInput {
public:
    virtual ~CleaningLockInput() = default;
    virtual void escDown() = 0;
    virtual void escUp() = 0;
    virtual void otherKeyDown() = 0;
    virtual void anotherAppCameForward() = 0;
    virtual void anotherWindowBecameKey() = 0;
};

class CleaningLockCover {
public:
    virtual ~CleaningLockCover() = default;
    // The failure's name ("noDisplay") when the cover cannot go up.
    virtual std::optional<std::string> present(const CleaningLockDisplay& display) = 0;
    virtual void update(const CleaningLockDisplay& display) = 0;
    virtual void dismiss() = 0;
};

class CleaningLockController final : public CleaningLockInput, public std::enable_shared_from_this<CleaningLockController> {
public:
    // Options 442: hide the Dock and the menu bar, disable the Apple menu,
    // process switching, session termination and hiding. Force Quit stays.
    static constexpr uint64_t coverPresentation = 442;

    struct Environment {
        std::function<double()> now;
        std::function<uint64_t()> presentation;
        std::function<void(uint64_t)> setPresentation;
        std::function<std::function<void()>()> rememberFrontmost;
        std::function<void()> activate;
        std::function<bool()> isActive;
        std::function<std::shared_ptr<CleaningLockCover>(std::weak_ptr<CleaningLockInput>)> makeCover;
        std::function<std::function<void()>(std::function<void()>)> startTicker;
        std::function<std::function<void()>(std::weak_ptr<CleaningLockInput>)> startKeyTap;
        std::function<std::optional<bool>()> capsLock;
        std::function<void(bool)> setCapsLock;
        std::function<void(bool)> pauseCapsLockArming;
        std::function<void(const std::string&)> log;
    };

    static std::shared_ptr<CleaningLockController> make(Environment env);

    bool start(double duration, double escHold);
    void end(CleaningLockEndReason reason);
    bool isCovering() const { return session.has_value(); }
    void tick();

    void escDown() override;
    void escUp() override;
    void otherKeyDown() override;
    void anotherAppCameForward() override;
    void anotherWindowBecameKey() override;

    Environment env;
    std::optional<CleaningLockSession> session;
    std::shared_ptr<CleaningLockCover> cover;
    std::optional<uint64_t> savedPresentation;
    std::function<void()> handBackFocus;
    std::function<void()> stopTicker;
    std::function<void()> stopKeyTap;
    std::optional<bool> savedCapsLock;
    std::optional<double> inactiveSince;
    std::function<void()> onCoveringChanged;

private:
    explicit CleaningLockController(Environment environment) : env(std::move(environment)) {}
    CleaningLockDisplay display() const;
    void updateCover();
    void handBack(bool restoreFocus);
};
