/*
 * Takes the daemon's registration from an outdated property list revision to the current one
 * through a small state machine. ensureRegistered either registers directly, starts at once, or
 * enters a wait in which checkWait polls until the helper is quiet. A run then alternates
 * unregisterStep and continueStep, each step deciding from a fresh status instead of from returned
 * errors, until the service is registered again, is left without users, or refuses to go. The
 * stored revision is written only once a registration is in place, so an incomplete run is taken
 * up again later.
 */
#include "Quillmoor/ModuleFramework/Helper/HelperReregistration.h"
#include <algorithm>

namespace {
const std::string revisionText = std::to_string(HelperReregistration::currentRevision);
}  // namespace

// The step is clamped to the table: step 0 waits 2 seconds, step 3 waits 30, and step 6 or later
// stays at 300.
double HelperReregistration::delay(int step) {
    static constexpr double delays[] = {2, 5, 15, 30, 60, 120, 300};
    return delays[std::min(std::max(step, 0), 6)];
}

// Without defaults this reads 0, which differs from currentRevision, so the registration counts as
// outdated.
std::int64_t HelperReregistration::storedRevision() const { return env_.defaults ? env_.defaults->integerForKey(revisionKey) : 0; }

void HelperReregistration::storeRevision() {
    if (env_.defaults) env_.defaults->set(revisionKey, currentRevision);
}

void HelperReregistration::ensureRegistered(const std::string& user) {
    if (phase_ == Phase::running) return;
    const auto s = env_.status();
    if (s == HelperRegistrationStatus::notRegistered) {
        auto error = env_.registerService();
        env_.log(error ? "privileged helper: register said " + *error : "privileged helper: registered for " + user);
        // A registration made now uses the current property list, so its revision is stored at
        // once. The status decides, not the error: registering can report an error and still leave
        // an entry awaiting approval.
        if (env_.status() != HelperRegistrationStatus::notRegistered) storeRevision();
        return;
    }
    if (storedRevision() == currentRevision) return;
    // A daemon awaiting approval is not in use, so there is no quiet moment to wait for. In
    // keptOld nothing starts, which limits the attempt to one per object.
    if (s == HelperRegistrationStatus::requiresApproval && (phase_ == Phase::idle || phase_ == Phase::waiting)) {
        start();
        return;
    }
    if (s == HelperRegistrationStatus::enabled && phase_ == Phase::idle) {
        phase_ = Phase::waiting;
        // Each wait gets its own number, and a timer acts only while its number is still current.
        const auto g = ++waitGeneration_;
        std::weak_ptr<HelperReregistration> weak = weak_from_this();
        env_.after(firstWaitCheck, [weak, g] {
            if (auto self = weak.lock()) self->checkWait(g);
        });
    }
}

void HelperReregistration::checkWait(std::uint64_t g) {
    if (phase_ != Phase::waiting || waitGeneration_ != g) return;
    const auto s = env_.status();
    // The reason to wait can vanish meanwhile: the last user left, the service was removed, or the
    // revision was stored. Going back to idle lets a later ensureRegistered start over.
    if (!env_.hasUsers() || s == HelperRegistrationStatus::notRegistered || storedRevision() == currentRevision) {
        phase_ = Phase::idle;
        return;
    }
    if (s == HelperRegistrationStatus::requiresApproval || env_.isQuiet()) {
        start();
        return;
    }
    if (!loggedWaitingForQuiet_) {
        loggedWaitingForQuiet_ = true;
        env_.log("privileged helper: plist revision " + revisionText + " waits for the lid open, disarmed and no module using the helper");
    }
    std::weak_ptr<HelperReregistration> weak = weak_from_this();
    env_.after(waitCheckInterval, [weak, g] {
        if (auto self = weak.lock()) self->checkWait(g);
    });
}

void HelperReregistration::start() {
    if (phase_ != Phase::idle && phase_ != Phase::waiting) return;
    startedAwaitingApproval_ = env_.status() == HelperRegistrationStatus::requiresApproval;
    phase_ = Phase::running;
    // Makes a pending wait timer stale: one scheduled with 1 finds 2 and returns.
    ++waitGeneration_;
    sawUnregistered_ = false;
    failedUnregisters_ = 0;
    env_.log("privileged helper: registering again to apply plist revision " + revisionText);
    if (env_.started) env_.started();
    unregisterStep(0);
}

void HelperReregistration::unregisterStep(int step) {
    std::weak_ptr<HelperReregistration> weak = weak_from_this();
    env_.unregister([weak, step](std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) self->env_.log("privileged helper: unregister for plist revision " + revisionText + " said " + *error);
        self->continueStep(step);
    });
}

void HelperReregistration::continueStep(int step) {
    if (phase_ != Phase::running) return;
    const auto s = env_.status();
    std::weak_ptr<HelperReregistration> weak = weak_from_this();
    // Users are checked first at every step, because release leaves the unregistering to this run
    // while it is in progress.
    if (!env_.hasUsers()) {
        phase_ = Phase::idle;
        if (s != HelperRegistrationStatus::notRegistered) {
            auto error = env_.unregisterNow();
            env_.log(error ? "privileged helper: unregister FAILED: " + *error
                           : "privileged helper: no module needs it any more; left unregistered");
        } else {
            env_.log("privileged helper: no module needs it any more; left unregistered");
        }
        if (env_.finished) env_.finished(Outcome::leftUnregistered);
        return;
    }
    if (s == HelperRegistrationStatus::notRegistered) {
        sawUnregistered_ = true;
        if (auto error = env_.registerService())
            env_.log("privileged helper: register again (step " + std::to_string(step + 1) + ") said " + *error);
        // Success is read from the status again, whatever registerService returned. Otherwise it
        // retries for as long as there are users, after 2, 5, 15 seconds and so on.
        if (env_.status() != HelperRegistrationStatus::notRegistered) {
            finishReregistered();
            return;
        }
        env_.after(delay(step), [weak, step] {
            if (auto self = weak.lock()) self->continueStep(step + 1);
        });
        return;
    }
    // The service was seen gone earlier in this run, so a registration present now is a new one
    // and needs no further unregistering.
    if (sawUnregistered_) {
        finishReregistered();
        return;
    }
    failedUnregisters_ += 1;
    // The first two failures retry after 2 and 5 seconds; the third gives up. The revision is not
    // stored, so the registration still counts as outdated at the next launch.
    if (failedUnregisters_ > 2) {
        phase_ = Phase::keptOld;
        env_.log("privileged helper: the old registration would not unregister; keeping it this run, trying again next launch");
        if (env_.finished) env_.finished(Outcome::keptOldRegistration);
        return;
    }
    env_.log("privileged helper: still registered from the old plist (step " + std::to_string(step + 1) + "); unregistering again");
    env_.after(delay(step), [weak, step] {
        auto self = weak.lock();
        if (self && self->phase_ == Phase::running) self->unregisterStep(step + 1);
    });
}

// The phase leaves running and the revision is stored before finished is called, because that
// callback reads the real status again and may open connections.
void HelperReregistration::finishReregistered() {
    phase_ = Phase::idle;
    storeRevision();
    env_.log("privileged helper: registered again with plist revision " + revisionText);
    if (env_.finished) env_.finished(Outcome::reregistered);
}
