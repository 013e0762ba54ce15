/*
 * Keeps the simulated screen's lock state in one JSON section of the machine's state and touches
 * it only inside transactions. The lock event, the direct setter and the Touch ID path write the
 * same `screenLocked` flag, which the session dictionary and the status line read back. Each
 * transaction gets the section through a helper that registers it first, so callers need no set-up
 * call beforehand.
 */
#include "Platform/Session/LoginWindow.h"

#include "Platform/Sim/Machine.h"

namespace Session {
namespace {

constexpr const char* sectionName = "session";

// The function-local static makes registration happen once, however often this is called. The
// second callback empties the section, which then reads as unlocked with no last unlock.
void ensureRegistered() {
    static const Sim::SectionRegistration registration(sectionName, {
        nullptr,
        [](Sim::Json& section, Sim::Transaction&) { section = Sim::Json::object(); },
        [](const Sim::Json& section) {
            const bool locked = section.is_object() && section.value("screenLocked", false);
            std::string line = std::string("screen: ") + (locked ? "locked" : "unlocked");
            // With `lastUnlock` set to "Touch ID" the line reads "screen: unlocked (last unlock:
            // Touch ID)"; while locked, the old value is left out.
            if (!locked && section.is_object() && section.contains("lastUnlock"))
                line += " (last unlock: " + section["lastUnlock"].get<std::string>() + ")";
            return std::vector<std::string>{line};
        },
    });
}

Sim::Json& sessionSection(Sim::Transaction& tx) {
    ensureRegistered();
    return tx.state.objectSection(sectionName);
}

}  // namespace

void registerWithSimulatedMac() { ensureRegistered(); }

std::optional<std::string> sendLockScreenEvent(double timeoutSeconds) {
    std::optional<std::string> error;
    // A screen already locked stays so: the event changes nothing there and
    // is answered without the machine's lock, as a read is (readTransact).
    // Any other answer is traced, and so runs again under the lock.
    const bool ran = Sim::readTransact([&](Sim::Transaction& tx) {
        // The body can run twice, so an error from the first pass must not survive into the
        // second.
        error.reset();
        Sim::Json& section = sessionSection(tx);
        // The shortcut needs an empty failure list; otherwise an injected failure would go untaken
        // on a locked screen.
        if (tx.state.failures.empty() && section.value("screenLocked", false)) return;
        // Taken before "loginwindow.ignore": if both are set, this one returns first and the other
        // stays pending.
        if (auto code = tx.takeFailure("loginwindow.send")) {
            error = "The operation couldn't be completed. (OSStatus error " + std::to_string(*code) + ".)";
            tx.traceCall("AESendMessage", "loginwindow aevt/sclk", *error);
            return;
        }
        const bool ignored = tx.takeFailure("loginwindow.ignore").has_value();
        if (!ignored) section["screenLocked"] = true;
        tx.traceCall("AESendMessage", "loginwindow aevt/sclk, timeout " + std::to_string(timeoutSeconds) + " s",
                     ignored ? "sent; screen not locked" : "screen locked");
    });
    if (!ran) return std::string("The login window could not be reached.");
    return error;
}

std::optional<nlohmann::json> currentSessionDictionary() {
    std::optional<nlohmann::json> dict;
    Sim::readTransact([&](Sim::Transaction& tx) {
        const Sim::Json& section = sessionSection(tx);
        nlohmann::json d = {{"kCGSSessionUserNameKey", "user"}, {"kCGSSessionOnConsoleKey", true}};
        // The key is absent, not false, while the screen is unlocked.
        if (section.value("screenLocked", false)) d["CGSSessionScreenIsLocked"] = true;
        dict = d;
    });
    return dict;
}

void setScreenLocked(bool locked) {
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = sessionSection(tx);
        // Must read the old flag before the next line overwrites it. Unlocking an already unlocked
        // screen keeps the earlier `lastUnlock`.
        if (!locked && section.value("screenLocked", false)) section["lastUnlock"] = "password";
        section["screenLocked"] = locked;
        tx.traceSim(locked ? "lock-screen" : "unlock-screen");
    });
}

TouchIDUnlock unlockWithTouchID() {
    TouchIDUnlock result = TouchIDUnlock::notLocked;
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = sessionSection(tx);
        // Leaves `result` at notLocked and records no trace.
        if (!section.value("screenLocked", false)) return;
        // The tools' section keeps the bioutil settings; a fresh Mac has Touch ID unlock on.
        const Sim::Json* tools = tx.state.findSection("tools");
        const bool allowed = !tools || !tools->is_object() || tools->value("touchIDUnlock", true);
        if (allowed) {
            section["screenLocked"] = false;
            section["lastUnlock"] = "Touch ID";
            result = TouchIDUnlock::unlocked;
        } else {
            result = TouchIDUnlock::needsPassword;
        }
        tx.traceSim("unlock-screen --touch-id", allowed ? "unlocked" : "Touch ID unlock is off; the password is needed");
    });
    return result;
}

}  // namespace Session
