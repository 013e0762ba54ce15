/*
 * Folds agent snapshots into a few timestamps and derives from them whether to keep holding and
 * until when. A caller passes the newest snapshot to observe and then asks decision, which changes
 * nothing. After observe, at most one of waitingSince and idleSince is set.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetHold.h"

#include "Platform/Preferences/Preferences.h"

#include <algorithm>

const char* rawValue(SleepUntilResetHold::Ending ending) {
    switch (ending) {
    case SleepUntilResetHold::Ending::noResume: return "noResume";
    case SleepUntilResetHold::Ending::finished: return "finished";
    case SleepUntilResetHold::Ending::waitedOnYou: return "waitedOnYou";
    case SleepUntilResetHold::Ending::maxHold: return "maxHold";
    }
    return "noResume";
}

void SleepUntilResetHold::observe(const std::vector<AgentThread>& threads, Time::Date now) {
    const bool working = anyWorking(threads);
    const bool running = std::any_of(threads.begin(), threads.end(), [](const AgentThread& t) {
        return !t.isSubagent && t.activity.isRunning() && !t.isBackgroundOnly;
    });
    if (working) {
        resumed = true;
        if (running) {
            waitingSince.reset();
            idleSince.reset();
        } else {
            // The first moment is kept, so repeated snapshots of the same wait do not push its
            // deadline back.
            if (!waitingSince) waitingSince = now;
            idleSince.reset();
        }
        return;
    }
    waitingSince.reset();
    // Before an agent has resumed no idle time is counted; the resume window covers that stretch.
    if (resumed && !idleSince) idleSince = now;
}

SleepUntilResetHold::Decision SleepUntilResetHold::decision(Time::Date now, double resumeWindow) const {
    const Time::Date capAt = wokeAt + cap;
    // Tested first, so the cap wins over another ending that is due by then.
    if (now >= capAt) return Decision::finish(Ending::maxHold);
    Time::Date deadline;
    Ending ending;
    if (!resumed) {
        deadline = wokeAt + resumeWindow;
        ending = Ending::noResume;
    } else if (waitingSince) {
        deadline = *waitingSince + waitingOnYou;
        ending = Ending::waitedOnYou;
    } else if (idleSince) {
        deadline = *idleSince + finishedAfter;
        ending = Ending::finished;
    } else {
        return Decision::hold(capAt);
    }
    if (now >= deadline) return Decision::finish(ending);
    // A wait begun 14000 s after the wake would end at 14900, so the hold runs to the cap at
    // 14400.
    return Decision::hold(std::min(capAt, deadline));
}

int SleepUntilResetHold::resumeMinutes(const Preferences::Defaults& defaults) {
    return static_cast<int>(std::clamp<std::int64_t>(defaults.value(resumeMinutesKey), 1, 30));
}
