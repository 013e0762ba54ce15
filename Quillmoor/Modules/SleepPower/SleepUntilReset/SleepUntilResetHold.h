#pragma once

// Sleep Until Reset's verdict after one of its own wakes: keep the Mac awake
// while agents pick their work up again, and let it sleep once they are
// done, wait on the user too long, never resumed, or after a hard cap.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "Platform/Time/Clock.h"


struct SleepUntilResetHold {
    static constexpr double cap = 14400;            // after the wake
    static constexpr double waitingOnYou = 900;     // after waitingSince
    static constexpr double finishedAfter = 120;    // after idleSince
    static inline const Preferences::Key<std::int64_t> resumeMinutesKey{"sleepUntilResetResumeMinutes", 5};

    enum class Ending { noResume, finished, waitedOnYou, maxHold };

    struct Decision {
        // Hold until `until`, or done with `ending`.
        bool done = false;
        Time::Date until;
        Ending ending = Ending::noResume;

        static Decision hold(Time::Date until) { return {false, until, Ending::noResume}; }
        static Decision finish(Ending ending) { return {true, {}, ending}; }
        bool operator==(const Decision& other) const {
            return done == other.done && (done ? ending == other.ending : until == other.until);
        }
    };

    Time::Date wokeAt;
    bool resumed = false;
    std::optional<Time::Date> waitingSince;
    std::optional<Time::Date> idleSince;

    void observe(const std::vector<AgentThread>& threads, Time::Date now);
    Decision decision(Time::Date now, double resumeWindow) const;

    // Whole minutes: 5 when unset, otherwise the stored integer held within 1...30.
    static int resumeMinutes(const Preferences::Defaults& defaults);

    bool operator==(const SleepUntilResetHold&) const = default;
};

// "noResume", "finished", "waitedOnYou", "maxHold".
const char* rawValue(SleepUntilResetHold::Ending ending);
