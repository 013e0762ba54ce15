/*
 * Keeps the wanted wake and the daemon's last known state apart and works out the one call that
 * brings them together. The caller sets a wish, takes the next call, sends it and reports the
 * answer to finish before another call can go out. An unclear or refused answer stalls the cycle
 * until the wish changes or one of the retry methods lifts the stall. The last two functions
 * convert the journal entry to and from JSON.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetWakeState.h"

#include "Quillmoor/Arming/Shared/StoredNumbers.h"
#include "QuillmoorCore/Privileged/HelperWake.h"

std::string wakeReplyText(const SleepUntilResetWakeReply& reply) {
    return reply ? std::string(caseName(*reply)) : std::string("no reply");
}

SleepUntilResetWakeReply wakeReplyFromRaw(std::optional<std::int64_t> raw) {
    if (!raw || *raw < 1 || *raw > 6) return std::nullopt;
    return static_cast<HelperWakeResult>(*raw);
}

bool isWakeRefusal(const SleepUntilResetWakeReply& reply) {
    return reply && (*reply == HelperWakeResult::invalidTime || *reply == HelperWakeResult::failed ||
                     *reply == HelperWakeResult::unsupported);
}

void SleepUntilResetWakeState::want(std::optional<Time::Date> date) {
    // Repeating the same wish must not lift a stall, or each replan would call a refusing daemon
    // again.
    if (date == wanted) return;
    wanted = date;
    stalled = false;
    retryingAfterHelperBack = false;
    coldStartRetryOwed = false;
}

std::optional<SleepUntilResetWakeState::Call> SleepUntilResetWakeState::nextCall() {
    if (inFlight || stalled) return std::nullopt;
    std::optional<Call> call;
    // An unknown state counts as a mismatch both ways: without a wish it leads to a cancel, with
    // one to a fresh schedule, even for the same date.
    if (!wanted) {
        if (applied.kind != Applied::Case::none) call = Call::cancel();
    } else if (!(applied.kind == Applied::Case::scheduled && applied.date == *wanted)) {
        call = Call::schedule(*wanted);
    }
    // Marked as in flight before it is sent, so every call returned here has to be answered
    // through finish.
    inFlight = call;
    return call;
}

bool SleepUntilResetWakeState::finish(const SleepUntilResetWakeReply& reply) {
    if (!inFlight) return false;
    const Call call = *inFlight;
    inFlight.reset();
    // Saved before clearing, because the flag covers this one reply and unclear still needs it.
    const bool wasRetrying = retryingAfterHelperBack;
    retryingAfterHelperBack = false;
    auto unclear = [&] {
        applied = Applied::unknown();
        stalled = true;
        // Only silence during a helper-back retry earns another try; an unexpected answer doesn't.
        if (!reply && wasRetrying) coldStartRetryOwed = true;
        return false;
    };
    if (call.kind == Call::Case::cancel) {
        if (reply == HelperWakeResult::cancelled || reply == HelperWakeResult::nothingToCancel) {
            applied = Applied::none();
            return true;
        }
        return unclear();
    }
    if (reply == HelperWakeResult::scheduled) {
        // Records the date that was sent, not the wish, which may have changed meanwhile; the next
        // call then corrects the difference.
        applied = Applied::scheduled(call.date);
        return false;
    }
    if (isWakeRefusal(reply)) {
        // The daemon keeps an earlier wake when it refuses a time, and may keep
        // it when it fails: only a daemon that held nothing of ours holds
        // nothing now.
        const bool mayKeepEarlier = applied.kind != Applied::Case::none && *reply != HelperWakeResult::unsupported;
        stalled = true;
        if (mayKeepEarlier) {
            applied = Applied::unknown();
            return false;
        }
        applied = Applied::none();
        return true;
    }
    return unclear();
}

bool SleepUntilResetWakeState::mayHoldWake() const { return applied.kind != Applied::Case::none || inFlight.has_value(); }

// A stalled state may still hold a wake, yet has nothing to send, so it doesn't need the helper.
bool SleepUntilResetWakeState::needsHelper() const {
    return inFlight.has_value() || (applied.kind != Applied::Case::none && !stalled);
}

// Applies only to an unknown state. A refusal that left nothing held stays stalled until the wish
// changes.
bool SleepUntilResetWakeState::retryAfterHelperBack() {
    if (!stalled || inFlight || applied.kind != Applied::Case::unknown) return false;
    stalled = false;
    retryingAfterHelperBack = true;
    coldStartRetryOwed = false;
    return true;
}

// Spends the owed retry without setting retryingAfterHelperBack, so a second silence can't earn a
// third try.
bool SleepUntilResetWakeState::retryOwedColdStart() {
    if (!coldStartRetryOwed || !stalled || inFlight || applied.kind != Applied::Case::unknown) return false;
    coldStartRetryOwed = false;
    stalled = false;
    return true;
}

// Taken up only while the state is blank, so it can't overwrite newer knowledge. The stall holds
// the follow-up cancel back until a retry is allowed.
bool SleepUntilResetWakeState::launchCancelFailed() {
    if (wanted || applied.kind != Applied::Case::none || inFlight) return false;
    applied = Applied::unknown();
    stalled = true;
    return true;
}

void to_json(nlohmann::json& j, const SleepUntilResetJournalEntry& entry) { j = {{"unixSeconds", entry.unixSeconds}}; }

void from_json(const nlohmann::json& j, SleepUntilResetJournalEntry& entry) {
    const auto& value = j.at("unixSeconds");
    // Rejects 1.5 and also 1.0, which the JSON library would otherwise convert to an integer
    // silently.
    if (!value.is_number_integer()) throw nlohmann::json::type_error::create(302, "unixSeconds is not an integer", &j);
    entry.unixSeconds = storedNumber<std::int64_t>(value, "unixSeconds");
}
