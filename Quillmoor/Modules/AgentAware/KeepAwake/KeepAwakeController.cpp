/*
 * Runs a keep-awake session as three things that move together: the session record, one power
 * assertion and a claim on the open-lid holds. `start` checks the facts and sets all three up,
 * `setScreen` swaps only the assertion, and every ending, whether from the agents, the battery,
 * the owner or the claim, goes through `end`. Assertions that could not be released wait in a list
 * that the next `start` or `end` tries again. Changes are published last, so the callback sees the
 * finished state.
 */
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeController.h"

#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/Time/Clock.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// Four hours in seconds: the deadline given to a session that lasts while agents work, in case
// they never settle.
constexpr double agentsHardStop = 14400;
constexpr int lowBatteryPercent = 20;
constexpr const char* registryName = "keepAwake";

double continuousSeconds() { return double(Time::continuousNanos()) / 1e9; }

std::optional<std::uint32_t> createAssertion(const std::string& type, const std::string& name) {
    IOKit::IOPMAssertionID id = 0;
    if (IOKit::IOPMAssertionCreateWithName(type, IOKit::kIOPMAssertionLevelOn, name, &id) != IOKit::kIOReturnSuccess)
        return std::nullopt;
    return id;
}

bool releaseAssertion(std::uint32_t id) { return IOKit::IOPMAssertionRelease(id) == IOKit::kIOReturnSuccess; }

KeepAwakeEndReason endReason(OpenLidHoldEnding::Why why) {
    switch (why) {
    case OpenLidHoldEnding::Why::lidClosed: return KeepAwakeEndReason::lidClosed;
    case OpenLidHoldEnding::Why::armedClose: return KeepAwakeEndReason::handedToArmedClose;
    case OpenLidHoldEnding::Why::hot: return KeepAwakeEndReason::thermal;
    case OpenLidHoldEnding::Why::quit: return KeepAwakeEndReason::quit;
    case OpenLidHoldEnding::Why::endedByModule: break;
    }
    return KeepAwakeEndReason::turnedOff;  // whatever the module's reason
}

}  // namespace

const char* keepAwakeEndReasonName(KeepAwakeEndReason reason) {
    switch (reason) {
    case KeepAwakeEndReason::expired: return "expired";
    case KeepAwakeEndReason::turnedOff: return "turnedOff";
    case KeepAwakeEndReason::lidClosed: return "lidClosed";
    case KeepAwakeEndReason::handedToArmedClose: return "handedToArmedClose";
    case KeepAwakeEndReason::moduleOff: return "moduleOff";
    case KeepAwakeEndReason::quit: return "quit";
    case KeepAwakeEndReason::thermal: return "thermal";
    case KeepAwakeEndReason::lowBattery: return "lowBattery";
    case KeepAwakeEndReason::agentsSettled: return "agentsSettled";
    }
    return "?";
}

const char* keepAwakeStartBlockName(KeepAwakeStartBlock block) {
    switch (block) {
    case KeepAwakeStartBlock::moduleOff: return "moduleOff";
    case KeepAwakeStartBlock::lidClosed: return "lidClosed";
    case KeepAwakeStartBlock::thermal: return "thermal";
    case KeepAwakeStartBlock::noAgents: return "noAgents";
    case KeepAwakeStartBlock::quit: return "quit";
    }
    return "?";
}

const char* KeepAwakeController::assertionType(KeepAwakeScreen screen) {
    return screen == KeepAwakeScreen::canSleep ? IOKit::kIOPMAssertionTypePreventUserIdleSystemSleep
                                               : IOKit::kIOPMAssertionTypePreventUserIdleDisplaySleep;
}

// An empty function or null holds selects the system's own, so a test can replace just the parts
// it needs.
KeepAwakeController::KeepAwakeController(
    std::function<double()> now, std::function<std::optional<std::uint32_t>(const std::string&, const std::string&)> create,
    std::function<bool(std::uint32_t)> release, std::shared_ptr<OpenLidHolds> holds)
    : now_(now ? std::move(now) : continuousSeconds),
      create_(create ? std::move(create) : createAssertion),
      release_(release ? std::move(release) : releaseAssertion),
      holds_(holds ? std::move(holds) : OpenLidHolds::make()) {}

// Call after `session_` was set or cleared. A replaced session keeps the existing claim, so the
// holds see one unbroken claim.
void KeepAwakeController::followSessionWithClaim() {
    if (!session_) {
        claim_.reset();
        return;
    }
    if (claim_) return;
    // The claim dies with the controller, so its ending never outlives it.
    claim_ = holds_->claim(registryName, [this](const OpenLidHoldEnding& ending) { end(endReason(ending.why)); });
}

void KeepAwakeController::releaseOrKeep(std::uint32_t id) {
    if (release_(id)) return;
    DiagnosticLog::log("keep awake: assertion FAILED to release; will retry");
    // Without the id the assertion could not be released later, and it would go on keeping the Mac
    // awake with no session to show for it.
    unreleased_.push_back(id);
}

void KeepAwakeController::publish() {
    // The callback may change the session again; it gets its own copy.
    if (auto callback = onChange_) callback();
}

void KeepAwakeController::retryUnreleased() {
    if (unreleased_.empty()) return;
    std::vector<std::uint32_t> kept;
    for (auto id : unreleased_)
        if (!release_(id)) kept.push_back(id);
    unreleased_ = std::move(kept);
}

// A blocked or failed start returns before touching the session, so one already running goes on
// with its old duration and assertion. The blocks are tested in order and the first one found is
// logged.
void KeepAwakeController::start(const KeepAwakeDuration& duration, KeepAwakeScreen screen, const StartFacts& facts) {
    retryUnreleased();
    std::optional<KeepAwakeStartBlock> block;
    if (holds_->quitBegun()) {
        block = KeepAwakeStartBlock::quit;  // nothing holds the Mac awake once the quit began
    } else if (!facts.enabled) {
        block = KeepAwakeStartBlock::moduleOff;
    } else if (facts.lidClosed) {
        block = KeepAwakeStartBlock::lidClosed;
    } else if (facts.thermalState >= 2) {
        block = KeepAwakeStartBlock::thermal;
    }
    std::optional<double> deadline;
    std::optional<KeepAwakeAgentHold> agents;
    if (!block) {
        switch (duration.kind) {
        case KeepAwakeDuration::Case::indefinitely: break;
        // Runs on the controller's clock, not on `facts.now`: 90 minutes gives `now()` + 5400.
        case KeepAwakeDuration::Case::timed: deadline = now() + double(duration.minutes) * 60; break;
        case KeepAwakeDuration::Case::whileAgentsWork:
            // The cohort is judged at the wall-clock `facts.now`, while the deadline below uses
            // the controller's clock; the two must not be mixed. A missing cohort blocks the start
            // just like one that does not hold.
            if (facts.cohort &&
                HoldPolicyEvaluator::evaluate(*facts.cohort, KeepAwakeAgentHold::policy(), facts.now).holds) {
                agents = KeepAwakeAgentHold{*facts.cohort};
                deadline = now() + agentsHardStop;
            } else {
                block = KeepAwakeStartBlock::noAgents;
            }
            break;
        }
    }
    if (block) {
        DiagnosticLog::log(std::string("keep awake: start blocked (") + keepAwakeStartBlockName(*block) + ")");
        return;
    }

    if (!session_ || session_->screen != screen) {
        // The new assertion is taken before the old one is released, so there is no gap in which
        // the Mac could fall asleep, and a failure leaves the running session whole.
        const auto id = create_(assertionType(screen), assertionName);
        if (!id) {
            DiagnosticLog::log("keep awake: assertion FAILED to activate");
            return;
        }
        const std::optional<Session> previous = session_;
        session_ = Session{duration, deadline, screen, *id, agents};
        followSessionWithClaim();
        if (previous) releaseOrKeep(previous->assertionID);
    } else {
        // The same screen needs the same assertion type, so the id is kept and only the duration,
        // deadline and agents are replaced.
        session_ = Session{duration, deadline, screen, session_->assertionID, agents};
        followSessionWithClaim();
    }
    // Gives `powerChanged` its starting point. A session started on battery at 15 % does not end
    // at 14 %, since that is no crossing, but one started on mains power at 15 % ends when
    // unplugged.
    lastBatteryPercent_ = facts.batteryPercent;
    lastOnBattery_ = facts.onBattery;
    DiagnosticLog::log("keep awake: on (" + duration.token() + ", " + KeepAwakeScreens::rawValue(screen) + ")");
    publish();
}

// The duration, deadline and agents stay as they were; only the assertion and the screen change.
// As in `start`, the new assertion comes first, and a failure keeps the old one.
void KeepAwakeController::setScreen(KeepAwakeScreen screen) {
    if (!session_ || session_->screen == screen) return;
    const auto id = create_(assertionType(screen), assertionName);
    if (!id) {
        DiagnosticLog::log(std::string("keep awake: assertion swap FAILED; keeping ") +
                           KeepAwakeScreens::rawValue(session_->screen));
        return;
    }
    const std::uint32_t old = session_->assertionID;
    session_->screen = screen;
    session_->assertionID = *id;
    releaseOrKeep(old);
    DiagnosticLog::log(std::string("keep awake: screen ") + KeepAwakeScreens::rawValue(screen));
    publish();
}

std::optional<KeepAwakeEndReason> KeepAwakeController::agentsChanged(const std::vector<AgentThread>& threads, double at) {
    if (!session_ || !session_->agents) return std::nullopt;
    // The cohort takes in the new list before it is judged, so the verdict rests on the current
    // threads.
    session_->agents->cohort.observe(threads, at);
    const auto verdict = session_->agents->verdict(at);
    if (verdict.holds) return std::nullopt;
    DiagnosticLog::log("keep awake: agents " + verdict.reason);
    return end(KeepAwakeEndReason::agentsSettled);
}

std::optional<KeepAwakeEndReason> KeepAwakeController::powerChanged(bool onBattery, std::optional<int> percent,
                                                                    bool lowBatteryDisarm) {
    const auto previousPercent = lastBatteryPercent_;
    const auto previousOnBattery = lastOnBattery_;
    // Readings are recorded even with no session running or the option off, so the next comparison
    // starts from the latest ones. A missing percentage keeps the last known one.
    if (percent) lastBatteryPercent_ = percent;
    lastOnBattery_ = onBattery;
    if (!session_ || !percent || !lowBatteryDisarm || !onBattery) return std::nullopt;
    bool ends;
    if (previousOnBattery == std::optional<bool>(false)) {
        // Unplugging at or below the limit ends the session at once, without a crossing.
        ends = *percent <= lowBatteryPercent;  // just unplugged
    } else {
        // Only the step over the limit counts: 21 to 20 ends the session, 20 to 19 does not. With
        // no earlier percentage there is no crossing.
        ends = previousPercent && *previousPercent > lowBatteryPercent && *percent <= lowBatteryPercent;
    }
    return ends ? end(KeepAwakeEndReason::lowBattery) : std::nullopt;
}

std::optional<KeepAwakeEndReason> KeepAwakeController::end(KeepAwakeEndReason reason) {
    retryUnreleased();
    if (!session_) return std::nullopt;
    // Copied because the session is cleared before its assertion is released. An `end` called
    // again from the change callback then finds no session and returns nothing.
    const Session ended = *session_;
    session_.reset();
    followSessionWithClaim();
    // The session counts as over even if this release fails; the id then waits for a retry.
    releaseOrKeep(ended.assertionID);
    DiagnosticLog::log(std::string("keep awake: off (") + keepAwakeEndReasonName(reason) + ")");
    publish();
    return reason;
}
