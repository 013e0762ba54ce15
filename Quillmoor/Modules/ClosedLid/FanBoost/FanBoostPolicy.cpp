/*
 * Decides when to raise the fans and when to hand them back, as a state machine that does no I/O,
 * plus the pure helpers that build the write lists and judge the replies. The runtime passes in
 * what it wants now, carries out the returned action and reports the outcome, which moves the
 * phase on. While a raise or hand-back is in flight, evaluate answers none, so the caller has to
 * evaluate again once the replies are in. owesHandBack is set before a raise goes out and cleared
 * only when a hand-back is confirmed.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostPolicy.h"

#include "Platform/Preferences/Preferences.h"

#include <algorithm>
#include <stdexcept>

// Moves the phase before returning an action, so a second call made while that action runs gets
// none instead of a duplicate.
FanBoostAction FanBoostPolicy::evaluate(bool wants, int percent, bool helperReady) {
    switch (phase) {
    case Phase::idle:
        if (wants) {
            if (!helperReady) return FanBoostAction::none;
            owesHandBack = true;
            raisingPercent = percent;
            phase = Phase::raising;
            return FanBoostAction::raise;
        }
        // A debt can exist in idle without a raise in this run, for example one loaded from the
        // journal at start; it waits here until the helper is ready.
        if (owesHandBack && helperReady) {
            phase = Phase::handingBack;
            return FanBoostAction::handBack;
        }
        return FanBoostAction::none;
    case Phase::raised:
        if (wants) {
            // The speed only goes up during a raised spell. Raised at 60 with 100 now asked for,
            // it raises again; raised at 100 with 60 asked for, it stays until the next hand-back.
            if (raisedPercent < percent && helperReady) {
                raisingPercent = percent;
                phase = Phase::raising;
                return FanBoostAction::raise;
            }
            return FanBoostAction::none;
        }
        // A raised fan is handed back even without a ready helper: the
        // lease may still carry the writes.
        phase = Phase::handingBack;
        return FanBoostAction::handBack;
    case Phase::heldOff:
        // Leaves the hold-off only once the session stops wanting the fans, so a refused raise is
        // not repeated on each update.
        if (wants) return FanBoostAction::none;
        phase = Phase::idle;
        if (owesHandBack && helperReady) {
            phase = Phase::handingBack;
            return FanBoostAction::handBack;
        }
        return FanBoostAction::none;
    case Phase::raising:
    case Phase::handingBack:
    case Phase::unsettled:
        return FanBoostAction::none;
    }
    return FanBoostAction::none;
}

bool FanBoostPolicy::handBackFinished(bool settled, bool wants, int percent, bool helperReady) {
    if (phase != Phase::handingBack) return false;
    const bool holdOff = holdOffAfterHandBack;
    if (settled) {
        holdOffAfterHandBack = false;
        unsettledHandBacks = 0;
        owesHandBack = false;
        raisedPercent = 0;
        // Uses the copy taken above, because the member has just been cleared. A hold-off matters
        // only while the fans are still wanted; otherwise the phase is plain idle.
        phase = holdOff && wants ? Phase::heldOff : Phase::idle;
        if (wants && !holdOff && helperReady) {
            owesHandBack = true;
            raisingPercent = percent;
            phase = Phase::raising;
            return true;
        }
        return false;
    }
    // The hold-off stays until a hand-back is confirmed: the fan-mode check
    // that confirms it must not raise again into a helper that refuses.
    if (unsettledHandBacks == INT64_MAX) throw std::overflow_error("fan boost: unsettled hand-back count");
    // The count sets the runtime's retry delay; the check above keeps the signed addition from
    // overflowing.
    unsettledHandBacks += 1;
    phase = Phase::unsettled;
    return false;
}

FanBoostAction FanBoostPolicy::unsettledConfirmed(bool wants, int percent, bool helperReady) {
    if (phase != Phase::unsettled) return FanBoostAction::none;
    unsettledHandBacks = 0;
    raisedPercent = 0;
    owesHandBack = false;
    // Reads the hold-off before the next line clears it. If it led to heldOff, the evaluate call
    // below returns none while the fans are still wanted.
    phase = holdOffAfterHandBack && wants ? Phase::heldOff : Phase::idle;
    holdOffAfterHandBack = false;
    return evaluate(wants, percent, helperReady);
}

FanBoostAction FanBoostPolicy::retryUnsettled(bool wants, int percent, bool helperReady) {
    if (phase != Phase::unsettled) return FanBoostAction::none;
    if (holdOffAfterHandBack) {
        // Only the hand-back is retried; the raise that asked for the
        // hold-off is not tried again.
        phase = Phase::handingBack;
        return FanBoostAction::handBack;
    }
    // From idle, evaluate raises again if the fans are wanted and otherwise repeats the hand-back,
    // since owesHandBack is still set. Without a ready helper it stays idle and the debt waits.
    phase = Phase::idle;
    return evaluate(wants, percent, helperReady);
}

const char* caseName(FanBoostPolicy::Phase phase) {
    switch (phase) {
    case FanBoostPolicy::Phase::idle: return "idle";
    case FanBoostPolicy::Phase::raising: return "raising";
    case FanBoostPolicy::Phase::raised: return "raised";
    case FanBoostPolicy::Phase::handingBack: return "handingBack";
    case FanBoostPolicy::Phase::heldOff: return "heldOff";
    case FanBoostPolicy::Phase::unsettled: return "unsettled";
    }
    return "idle";
}

int fanBoostSpeed(const Preferences::Defaults& defaults) {
    // Clamped as 64-bit before narrowing, so a stored 5000000000 becomes 100 instead of a wrapped
    // int.
    return static_cast<int>(std::clamp<std::int64_t>(defaults.value(fanBoostSpeedKey), 30, 100));
}

namespace {
constexpr std::int64_t fans[] = {0, 1};
}

std::vector<FanBoostWrite> fanBoostRaiseWrites(int percent) {
    std::vector<FanBoostWrite> writes;
    for (auto fan : fans) {
        // Speed and fan share one argument, with the fan in the last digit: 60 percent for fan 1
        // is 601. That is why the fan must be below 10. 100 percent falls through to the
        // full-speed request.
        if (fan < 10 && percent >= 30 && percent <= 99) writes.emplace_back(SMCWriteRequest::fanSpeed, std::int64_t{percent} * 10 + fan);
        else writes.emplace_back(SMCWriteRequest::fanFullSpeed, fan);
    }
    return writes;
}

std::vector<FanBoostWrite> fanBoostHandBackWrites() {
    return {{SMCWriteRequest::fanAutomatic, 0}, {SMCWriteRequest::fanAutomatic, 1}};
}

std::vector<FanBoostWrite> fanBoostFullSpeedWrites() {
    return {{SMCWriteRequest::fanFullSpeed, 0}, {SMCWriteRequest::fanFullSpeed, 1}};
}

// One engaged fan is enough, because even one raised fan has to be handed back later.
bool fanBoostRaiseTook(const std::vector<FanBoostReply>& results) {
    return std::any_of(results.begin(), results.end(), [](const FanBoostReply& r) { return r == HelperSettingResult::engaged; });
}

bool fanBoostHandBackSettled(const std::vector<FanBoostReply>& results) {
    // all_of is true for an empty list, so without this line a hand-back that was never sent would
    // count as settled.
    if (results.empty()) return false;
    return std::all_of(results.begin(), results.end(), [](const FanBoostReply& r) {
        if (!r) return false;
        switch (*r) {
        case HelperSettingResult::alreadyAtTarget:
        case HelperSettingResult::restored:
        case HelperSettingResult::nothingToRestore:
        case HelperSettingResult::keptUserChange:
        case HelperSettingResult::unsupported:
        case HelperSettingResult::invalidRequest: return true;
        default: return false;
        }
    });
}

bool fanBoostHelperPredatesSpeed(const std::vector<FanBoostWrite>& requests, const std::vector<FanBoostReply>& results) {
    return !requests.empty() && !results.empty() && requests.front().first == SMCWriteRequest::fanSpeed &&
           results.front() == HelperSettingResult::invalidRequest;
}

bool fanBoostEveryFanAutomatic(std::optional<std::int64_t> count, const std::vector<std::optional<std::int64_t>>& modes) {
    // With a count of 3 and two modes read, the answer is false: a fan that was not read is not
    // assumed automatic. An empty mode also fails the comparison below, as an empty optional
    // differs from 0.
    if (!count || *count < 1 || static_cast<std::int64_t>(modes.size()) < *count) return false;
    for (std::int64_t i = 0; i < *count; ++i)
        if (modes[static_cast<size_t>(i)] != 0) return false;
    return true;
}
