#pragma once

// The bookkeeping of the helper daemon's one scheduled wake: the wake the
// module wants, what the daemon is known to hold and the call on its way,
// so that a schedule or cancel goes out only when needed, never two at
// once, and a daemon that refused or did not answer is not hammered.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Time/Clock.h"
#include "QuillmoorCore/PrivilegedHelper.h"

// A wake call's answer; none is "no reply" (also a value outside the enumeration or a time-out).
using SleepUntilResetWakeReply = std::optional<HelperWakeResult>;
// The reply's case name or "no reply".
std::string wakeReplyText(const SleepUntilResetWakeReply& reply);
// Raw 1 to 6 to the six cases, anything else to "no reply".
SleepUntilResetWakeReply wakeReplyFromRaw(std::optional<std::int64_t> raw);

struct SleepUntilResetWakeState {
    struct Call {
        enum class Case { schedule, cancel };
        Case kind = Case::cancel;
        Time::Date date;  // schedule
        static Call schedule(Time::Date d) { return {Case::schedule, d}; }
        static Call cancel() { return {Case::cancel, {}}; }
        bool operator==(const Call& other) const { return kind == other.kind && (kind == Case::cancel || date == other.date); }
    };

    struct Applied {
        enum class Case { scheduled, none, unknown };
        Case kind = Case::none;
        Time::Date date;  // scheduled
        static Applied scheduled(Time::Date d) { return {Case::scheduled, d}; }
        static Applied none() { return {}; }
        static Applied unknown() { return {Case::unknown, {}}; }
        bool operator==(const Applied& other) const {
            return kind == other.kind && (kind != Case::scheduled || date == other.date);
        }
    };

    std::optional<Time::Date> wanted;
    Applied applied;
    std::optional<Call> inFlight;
    bool stalled = false;
    bool retryingAfterHelperBack = false;
    bool coldStartRetryOwed = false;

    void want(std::optional<Time::Date> date);
    std::optional<Call> nextCall();
    // True when the daemon now certainly holds no wake of the module's.
    bool finish(const SleepUntilResetWakeReply& reply);
    bool mayHoldWake() const;
    bool needsHelper() const;
    bool retryAfterHelperBack();
    bool retryOwedColdStart();
    bool launchCancelFailed();

    bool operator==(const SleepUntilResetWakeState&) const = default;
};

// A refusal of a schedule: the daemon answered it but did not take the wake.
bool isWakeRefusal(const SleepUntilResetWakeReply& reply);

// The restore-journal payload: the wake the daemon was asked to hold.
struct SleepUntilResetJournalEntry {
    std::int64_t unixSeconds = 0;
    bool operator==(const SleepUntilResetJournalEntry&) const = default;
};
void to_json(nlohmann::json& j, const SleepUntilResetJournalEntry& entry);
void from_json(const nlohmann::json& j, SleepUntilResetJournalEntry& entry);
