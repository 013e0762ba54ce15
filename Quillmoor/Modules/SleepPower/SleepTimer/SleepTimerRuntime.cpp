/*
 * Drives the timer as a small state machine: idle, counting, awaitingSleep. One-shot tickers move
 * it along: tick reschedules itself while counting, finish hands over to requestSleepNow a turn
 * later, and sleepCheckFired looks 30 seconds after that at whether the Mac slept. The volume to
 * give back is kept apart from the phase, in owed and in the restore journal, so it can outlast a
 * countdown, a lost device or the process. lastRead is set only while a fade runs, which is how
 * other paths tell a live fade from a leftover debt. The delayed callbacks hold weak pointers and
 * do nothing once the runtime is gone.
 */
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerModule.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
// Before any Qt header: the sentence model has a member named like Qt's `slots` macro.
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <QAction>

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/OwnedRestorer.h"
#include "QuillmoorCore/DiagnosticLog.h"

void to_json(nlohmann::json& j, const SleepTimerOwedVolume& owed) { j = {{"saved", owed.saved}, {"faded", owed.faded}}; }
// at throws when a key is missing, so an entry of another shape fails to decode instead of passing
// for an empty debt.
void from_json(const nlohmann::json& j, SleepTimerOwedVolume& owed) {
    owed.saved = j.at("saved").get<OutputVolume>();
    owed.faded = j.at("faded").get<std::vector<OutputVolumeLevel>>();
}

// Elements are compared by position, so the same channels in another order count as a mismatch.
bool sleepTimerLevelsMatch(const std::vector<OutputVolumeLevel>& a, const std::vector<OutputVolumeLevel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].element != b[i].element) return false;
        // The extra 1e-7 absorbs float rounding, so 0.500 and 0.502 still match while 0.500 and
        // 0.503 do not. Written as a negated <=, the test also makes a NaN scalar a mismatch.
        if (!(std::fabs(double(a[i].scalar) - double(b[i].scalar)) <= 0.002 + 1e-7)) return false;
    }
    return true;
}

// Unreadable is kept apart from changed because restoreOwedVolume treats them in opposite ways: it
// keeps the debt for a device it cannot read and drops it when someone moved the volume.
SleepTimerVolumeCheck volumeCheck(const std::optional<std::vector<OutputVolumeLevel>>& current, const std::vector<OutputVolumeLevel>& against) {
    if (!current) return SleepTimerVolumeCheck::unreadable;
    return sleepTimerLevelsMatch(*current, against) ? SleepTimerVolumeCheck::unchanged : SleepTimerVolumeCheck::changed;
}

// Levels that cannot be read count as different too. applyFade handles that case before it calls
// this, so there a true result means a real change.
bool levelsDiffer(const std::optional<std::vector<OutputVolumeLevel>>& current, const std::vector<OutputVolumeLevel>& from) {
    return volumeCheck(current, from) != SleepTimerVolumeCheck::unchanged;
}

// The clamp runs on the 64-bit value before the narrowing to int, so a huge stored number gives
// 240 instead of overflowing. A stored 0 gives 5.
int sleepTimerMinutes(const Preferences::Defaults& defaults) {
    return int(std::clamp<std::int64_t>(defaults.value(SleepTimerRuntime::minutesKey), 5, 240));
}

// Ticks land where the minutes left are whole, so the menu title changes on time: 1830 s left
// gives a delay of 30 s, then 60 s each. With 90 s left the delay is 30 s, which lands on the 60 s
// mark where the fade begins. From there it ticks each second. NaN fails the first test and gives
// 0.
double sleepTimerTickDelay(double remaining) {
    if (!(remaining > 0)) return 0;
    if (remaining <= 60) return std::min(remaining, 1.0);
    double m = std::fmod(remaining, 60.0);
    // On a whole minute fmod gives 0, which would ask for another tick at once instead of one at
    // the next minute.
    if (m == 0) m = 60;
    return std::min(m, remaining - 60);
}

// Rounds the last minute up to quarters: 50 s left gives ceil(3.33) = 4 and so 1.0, 45 s gives
// 0.75, 10 s gives 0.25, and only 0 s gives silence. NaN counts as the end, as it does in tick.
double sleepTimerFadeFactor(double remaining) {
    if (std::isnan(remaining)) remaining = 0;
    return std::clamp(std::ceil(std::max(remaining, 0.0) / 60.0 * 4.0) * 0.25, 0.0, 1.0);
}

namespace {

constexpr const char* journalKey = SleepTimerRuntime::moduleID;

class TimerTicker final : public SleepTimerTicker {
public:
    explicit TimerTicker(Dispatch::Timer timer) : timer_(std::move(timer)) {}
    void cancel() override { timer_.cancel(); }

private:
    Dispatch::Timer timer_;
};

double seconds(std::uint64_t nanos) { return double(nanos) / 1e9; }

}  // namespace

SleepTimerRuntime::Environment SleepTimerRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    // The continuous clock runs on while the Mac sleeps; the awake clock below does not. tick
    // compares the two to notice a sleep.
    env.now = [] { return seconds(Time::continuousNanos()); };
    env.clocks = [] {
        SleepAfterDisarmWatch::Clocks c;
        c.wall = Time::now().sinceReferenceDate;
        c.awake = seconds(Time::awakeNanos());
        c.continuous = seconds(Time::continuousNanos());
        return c;
    };
    // A delay of 0, which sleepTimerTickDelay returns at the end, still waits 0.05 s. The last
    // argument is a tenth of the delay, at most 0.2: 0.1 for a one-second tick, 0.2 for the
    // 30-second check.
    env.schedule = [](double delay, std::function<void()> action) -> std::shared_ptr<SleepTimerTicker> {
        const double interval = std::max(delay, 0.05);
        return std::make_shared<TimerTicker>(Dispatch::Timer::once(Dispatch::Queue::main(), interval, std::move(action), std::min(delay / 10, 0.2)));
    };
    env.later = live.later;
    env.volume = std::make_shared<CoreAudioOutputVolume>();
    // One request object serves both env.sleep and env.sleepDisabled.
    auto request = std::make_shared<SystemSleepRequest>();
    env.sleep = request;
    env.journal = RestoreJournal::shared();
    env.defaults = live.defaults;
    env.isReleased = live.isReleased(moduleID);
    env.sleepDisabled = [request] { return request->sleepDisabled(); };
    env.postStillAwake = [](const std::string& message) {
        postLocalizedNotification(noticeIdentifier, "Sleep timer ended", message);
    };
    env.log = live.log;
    // Each probe may be absent: without holders the list is empty, without a battery probe the Mac
    // counts as not on battery, and without a process ID getpid supplies it.
    env.sleepBlockers = [] {
        auto& live = BagCheckAssertion::live();
        const auto holders = live.holders ? live.holders() : std::vector<BagCheckAssertion>{};
        return BagCheckAssertion::sleepBlockers(holders, SleepBlockerScope::sleepRequest, live.onBattery ? live.onBattery() : false,
                                                live.ownPID ? live.ownPID : int32_t(::getpid()));
    };
    env.localeIdentifier = [] { return Foundation::systemLocale(); };
    // A display list that cannot be read counts as no external display, and placeholders are
    // passed over.
    env.externalDisplay = [] {
        auto displays = OnlineDisplay::current();
        if (!displays) return false;
        for (const auto& d : *displays)
            if (!d.isBuiltIn && !d.isPlaceholder()) return true;
        return false;
    };
    return env;
}

// The constructor is private, which rules out make_shared. The object must be owned by a
// shared_ptr, because weak_from_this gives its callbacks an empty pointer otherwise.
std::shared_ptr<SleepTimerRuntime> SleepTimerRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<SleepTimerRuntime>(new SleepTimerRuntime(std::move(host), std::move(environment)));
}

SleepTimerRuntime::SleepTimerRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

void SleepTimerRuntime::write(const std::string& line) const {
    if (env.log) env.log(line);
}

bool SleepTimerRuntime::isModuleOn() const { return env.defaults->value(enabledKey) && env.isReleased(); }

std::optional<double> SleepTimerRuntime::remaining() const {
    if (phase.kind != PhaseKind::counting) return std::nullopt;
    return phase.countdown.start + phase.countdown.duration - env.now();
}

// Only the first call has an effect. The restorer is registered before the replay, so that an
// entry left by an earlier run finds restoreFromJournal ready to settle it.
void SleepTimerRuntime::start(bool) {
    if (started_) return;
    started_ = true;
    std::weak_ptr<SleepTimerRuntime> weak = weak_from_this();
    registerOwnedRestorer<SleepTimerOwedVolume>(
        *env.journal, journalKey, weak, [](SleepTimerRuntime& self, const SleepTimerOwedVolume& entry, RestoreJournal::Completion done) {
            done(self.restoreFromJournal(entry));
        });
    if (env.journal->hasSnapshot()) env.journal->replay(journalKey);
    if (!defaultsObserver) {
        // Only the enabled key is watched. Switching the module off cancels a countdown and gives
        // back a faded volume; a new length does not touch a countdown already running.
        auto observation = std::make_shared<Preferences::Observation>(env.defaults->observe({enabledKey.name}, Dispatch::Queue::main(), [weak] {
            auto self = weak.lock();
            if (self && !self->isModuleOn()) self->cancel("module off");
        }));
        defaultsObserver = observation;
    }
}

void SleepTimerRuntime::chooseFromMenu() {
    if (phase.kind == PhaseKind::counting) cancel("turned off");
    else startCountdown();
}

void SleepTimerRuntime::startCountdown() {
    if (!isModuleOn() || phase.kind == PhaseKind::counting) return;
    // A new start while the sleep is awaited drops the pending check and gives the volume back
    // first. Otherwise the next fade would find the output still silent.
    if (phase.kind == PhaseKind::awaitingSleep) {
        stopTimers();
        phase = {};
        restoreOwedVolume("started again");
    }
    if (owed && !lastRead && phase.kind != PhaseKind::awaitingSleep) restoreOwedVolume("started again");
    fadeDecided = false;
    // The baseline for tick's sleep test. A reading left from an earlier countdown would make any
    // sleep since then look like one during this countdown.
    lastTickClocks = env.clocks();
    const int minutes = sleepTimerMinutes(*env.defaults);
    phase = {PhaseKind::counting, {env.now(), minutes * 60.0}, false};
    write("sleep timer: started (" + std::to_string(minutes) + " min)");
    scheduleTick(phase.countdown.start, phase.countdown.duration);
}

// The delay is worked out from the fixed start and duration, so late ticks do not add up. The old
// ticker is cancelled first, leaving one tick pending at a time.
void SleepTimerRuntime::scheduleTick(double start, double duration) {
    if (ticker) ticker->cancel();
    const double left = std::max(start + duration - env.now(), 0.0);
    std::weak_ptr<SleepTimerRuntime> weak = weak_from_this();
    ticker = env.schedule(sleepTimerTickDelay(left), [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

// Rounds up and never shows 0: 61 s left reads 2 min, 60 s and 5 s both read 1 min.
std::string SleepTimerRuntime::countingTitle(double left) const {
    const int minutes = std::max(int(std::ceil(std::max(left, 0.0) / 60.0)), 1);
    return localizedFormat("Sleeping in %d min", {minutes});
}

void SleepTimerRuntime::tick() {
    ticker.reset();
    if (phase.kind != PhaseKind::counting) return;
    const auto clocks = env.clocks();
    // If the continuous clock gained over 3 s on the awake clock since the last tick, the Mac
    // slept without willSleep ending the countdown. For example, 600 s continuous against 20 s
    // awake means 580 s of sleep. The countdown is then dropped, so a Mac just woken is not put
    // back to sleep.
    if (lastTickClocks && (clocks.continuous - lastTickClocks->continuous) - (clocks.awake - lastTickClocks->awake) > 3.0) {
        stopTimers();
        phase = {};
        restoreOwedVolume("wake");
        write("sleep timer: the Mac slept before the timer ended (missed will-sleep)");
        return;
    }
    lastTickClocks = clocks;
    const double left = phase.countdown.start + phase.countdown.duration - env.now();
    if (left <= 60 || std::isnan(left)) {
        // The fade step comes before the end test, so at zero the silent step is written before
        // finish runs.
        applyFade(sleepTimerFadeFactor(left));
        if (!(left > 0)) {
            finish();
            return;
        }
    }
    if (auto item = menuItem.lock()) item->setText(QString::fromStdString(countingTitle(left)));
    scheduleTick(phase.countdown.start, phase.countdown.duration);
}

void SleepTimerRuntime::applyFade(double factor) {
    // Whether to fade is decided once per countdown. An output that was refused, for instance
    // because it has no volume control, is not tried again each second.
    if (!fadeDecided) {
        fadeDecided = true;
        beginFade();
    }
    if (!owed || !lastRead) return;
    // The fade belongs to the device it began on. If the user switches outputs, the old device
    // gets its volume back and the new one is left alone.
    const auto uid = env.volume->defaultOutputDeviceUID();
    if (!uid || *uid != owed->saved.deviceUID) {
        restoreOwedVolume("output changed");
        write("sleep timer: default output changed during the fade; fade stopped");
        return;
    }
    const auto current = env.volume->levels(owed->saved.deviceUID);
    if (!current) {
        restoreOwedVolume("device gone");
        write("sleep timer: output device gone during the fade; fade stopped");
        return;
    }
    // Compared with what the device reported after the last write, not with what was asked for, so
    // a device that rounds its levels does not look like a user moving the volume. After a real
    // change the user's level wins, and the debt goes from memory and journal alike.
    if (levelsDiffer(current, *lastRead)) {
        lastRead.reset();
        dropDebt();
        env.journal->remove(journalKey);
        write("sleep timer: volume changed during the fade; fade stopped, level left as set");
        return;
    }
    // Ticks come each second but the factor moves only every 15 s. The checks above still run on
    // the ticks between.
    if (factor == lastFactor) return;
    // Each step scales the saved levels, not the current ones, so the steps do not compound.
    writeFadeLevels(scaledLevels(owed->saved.levels, factor));
    lastFactor = factor;
}

// Settles any older debt before it reads the output. Saving the levels of a device that is still
// faded would record the faded level as the user's own, so if the debt remains there is no fade.
void SleepTimerRuntime::beginFade() {
    adoptJournalEntry();
    if (owed) {
        if (!lastRead && phase.kind != PhaseKind::awaitingSleep) restoreOwedVolume("before the fade");
        if (owed) {
            write("sleep timer: earlier volume still owed; no fade");
            return;
        }
    }
    const auto uid = env.volume->defaultOutputDeviceUID();
    const auto levels = uid ? env.volume->levels(*uid) : std::nullopt;
    if (!uid || !levels) {
        write("sleep timer: output has no volume control; no fade");
        return;
    }
    if (std::none_of(levels->begin(), levels->end(), [](const OutputVolumeLevel& l) { return l.scalar > 0; })) {
        write("sleep timer: output already silent; no fade");
        return;
    }
    // Nothing has been lowered yet, so faded starts equal to saved. If the app ends here, the
    // replay finds the volume unchanged and sets the same levels again.
    const SleepTimerOwedVolume entry{{*uid, *levels}, *levels};
    // Without a journal entry the volume could not be given back after a crash, so a failed write
    // means no fade.
    if (!env.journal->record(journalKey, entry)) {
        write("sleep timer: restore journal not written; no fade");
        return;
    }
    owed = entry;
    owedDeviceMissing = false;
    updateDeviceWatch();
    lastRead = *levels;
    lastFactor = 1.0;
    write("sleep timer: fading the output over 60 s");
}

// The new levels go into the journal before the device. If the app ended between the two in the
// other order, the next run would see a level it does not know and take it for the user's change.
void SleepTimerRuntime::writeFadeLevels(const std::vector<OutputVolumeLevel>& levels) {
    if (!owed) return;
    SleepTimerOwedVolume next = *owed;
    next.faded = levels;
    if (!env.journal->record(journalKey, next)) {
        // Clearing lastRead stops the fade but keeps owed, so the steps already taken are still
        // undone later.
        lastRead.reset();
        write("sleep timer: restore journal not written; fade stopped");
        return;
    }
    owed = next;
    env.volume->setLevels(levels, owed->saved.deviceUID);
    // The device may settle on levels near those asked for. What it reports is journaled as faded,
    // so that a later restore recognises its own work. If it cannot be read, the requested levels
    // stand in.
    auto readBack = env.volume->levels(owed->saved.deviceUID).value_or(levels);
    if (readBack != levels) {
        SleepTimerOwedVolume again = *owed;
        again.faded = readBack;
        if (env.journal->record(journalKey, again)) owed = again;
    }
    lastRead = readBack;
}

void SleepTimerRuntime::finish() {
    stopTimers();
    // tick has normally applied factor 0 already; this writes only when the last step was not
    // silent.
    if (owed && lastRead && lastFactor != 0) {
        writeFadeLevels(scaledLevels(owed->saved.levels, 0));
        lastFactor = 0;
    }
    // The fade is over but the debt stays: the volume is held down until the wake, a cancel, a lid
    // opening or a new start.
    lastRead.reset();
    auto h = host.lock();
    // Read before the session ending runs, since that may disarm; the notice decision below needs
    // the earlier state.
    const bool armed = h && h->isEnabled();
    std::optional<SessionEndingOutcome> outcome;
    if (!h || (!armed && !h->suspendedDisplaySessionMode())) {
        endingDeferred = false;
    } else {
        outcome = h->sessionEndingPath(true).run(ArmEndReason::of(ArmEndReason::Case::sleepTimer));
        write("sleep timer: session ending " + sessionEndingOutcomeName(*outcome));
        endingDeferred = *outcome == SessionEndingOutcome::deferred;
    }
    bool lidClosed = false;
    if (h && h->lidObserver()) lidClosed = h->lidObserver()->readLidClosed().value_or(false);
    const bool external = env.externalDisplay ? env.externalDisplay() : false;
    if (h && h->moduleHub()) h->moduleHub()->endOpenLidHolds("sleep timer");
    // The notice is left out only when the session ending gave one of these three outcomes, the
    // session was armed, the lid is closed and no external display is connected. In that case the
    // core's own sleep check does the naming.
    bool postsNotice = true;
    if (outcome && (*outcome == SessionEndingOutcome::ended || *outcome == SessionEndingOutcome::restorePending ||
                    *outcome == SessionEndingOutcome::deferred))
        postsNotice = external || !(armed && lidClosed);
    phase = {PhaseKind::awaitingSleep, {}, postsNotice};
    std::weak_ptr<SleepTimerRuntime> weak = weak_from_this();
    // The request waits a turn, after the phase is set. A cancel or new start before then changes
    // the phase, and requestSleepNow returns.
    env.later([weak] {
        if (auto self = weak.lock()) self->requestSleepNow();
    });
}

void SleepTimerRuntime::requestSleepNow() {
    if (phase.kind != PhaseKind::awaitingSleep) return;
    // With a deferred ending, open-lid holds are ended once more just before the request.
    if (endingDeferred) {
        endingDeferred = false;
        if (auto h = host.lock(); h && h->moduleHub()) h->moduleHub()->endOpenLidHolds("sleep timer");
    }
    const bool accepted = env.sleep->requestSleep();
    write(std::string("sleep timer: sleep requested (") + (accepted ? "accepted" : "refused") + ")");
    // The check starts even when the request was refused, so the user still learns why the Mac
    // stayed awake.
    sleepCheck.start = env.clocks();
    std::weak_ptr<SleepTimerRuntime> weak = weak_from_this();
    sleepCheckTicker = env.schedule(30.0, [weak] {
        if (auto self = weak.lock()) self->sleepCheckFired();
    });
}

void SleepTimerRuntime::sleepCheckFired() {
    sleepCheckTicker.reset();
    // willSleep clears the start, so a sleep it has already seen is not judged twice.
    if (!sleepCheck.isPending()) return;
    const auto outcome = sleepCheck.sleptSince(env.clocks());
    // Taken before the phase is reset, which would wipe the flag.
    const bool postsNotice = phase.kind == PhaseKind::awaitingSleep && phase.postsNotice;
    phase = {};
    // The clocks can show a sleep that willSleep did not report. The Mac is awake again by now, so
    // the volume comes back here.
    if (outcome.kind == SleepAfterDisarmWatch::Outcome::Case::slept) {
        write("sleep timer: the Mac slept");
        restoreOwedVolume("wake");
        return;
    }
    const auto names = SleepAfterDisarmWatch::blockerNames(env.sleepBlockers ? env.sleepBlockers() : std::vector<BagCheckAssertion>{});
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    write("sleep timer: the Mac did not sleep (" + (joined.empty() ? std::string("none named") : joined) + ")");
    auto h = host.lock();
    if (postsNotice && h && h->kernelRestorePending()) {
        write("sleep timer: kernel restoration pending; no notice");
    } else if (postsNotice) {
        env.postStillAwake(SleepAfterDisarmWatch::couldNotSleepMessage(names, env.sleepDisabled()));
    } else {
        write("sleep timer: the core's sleep check names the holders; no notice");
    }
    // The phase is idle now but owed remains, so cancel, an opened lid or a new start can still
    // bring the volume back.
    if (owed) write("sleep timer: volume stays faded while the Mac is awake");
}

// Ends whatever was under way but leaves the volume alone: owed is kept for didWake, and clearing
// lastRead marks the fade as over.
void SleepTimerRuntime::willSleep(bool, bool, bool) {
    if (phase.kind == PhaseKind::idle) return;
    if (phase.kind == PhaseKind::counting) {
        write("sleep timer: the Mac went to sleep before the timer ended");
    } else if (sleepCheck.isPending()) {
        sleepCheck.start.reset();
        write("sleep timer: the Mac slept");
    } else {
        write("sleep timer: the Mac went to sleep before the timer ended");
    }
    stopTimers();
    phase = {};
    lastRead.reset();
}

// A phase other than idle means willSleep did not run for this sleep, so its reset is done here.
// On a wake that is not full the volume stays down.
void SleepTimerRuntime::didWake(bool full) {
    if (phase.kind != PhaseKind::idle) {
        stopTimers();
        phase = {};
        lastRead.reset();
    }
    if (full && owed) restoreOwedVolume("wake");
}

void SleepTimerRuntime::lidChanged(bool closed, bool, bool) {
    if (closed) return;
    // Opening the lid while the sleep is awaited calls it off: stopping the timers and leaving the
    // phase makes a queued requestSleepNow do nothing.
    if (phase.kind == PhaseKind::awaitingSleep) {
        stopTimers();
        phase = {};
        restoreOwedVolume("lid opened");
    }
    // A running fade has lastRead set and is not disturbed; only a leftover debt is tried.
    if (owed && !lastRead && phase.kind != PhaseKind::awaitingSleep) restoreOwedVolume("lid opened");
}

void SleepTimerRuntime::cancel(const std::string& reason) {
    // When idle there is nothing to cancel without a debt. If the debt's device is missing, trying
    // now is pointless: the device watch or the journal's next replay takes care of it.
    if (phase.kind == PhaseKind::idle && (!owed || owedDeviceMissing)) return;
    stopTimers();
    phase = {};
    restoreOwedVolume(reason);
    write("sleep timer: cancelled (" + reason + ")");
}

// Also clears the sleep check's start and the deferred ending, so no part of the old run reaches
// the next.
void SleepTimerRuntime::stopTimers() {
    if (ticker) ticker->cancel();
    ticker.reset();
    if (sleepCheckTicker) sleepCheckTicker->cancel();
    sleepCheckTicker.reset();
    sleepCheck.start.reset();
    endingDeferred = false;
}

// Clears the debt in memory only. Callers also remove the journal entry, or the next start would
// replay a settled debt.
void SleepTimerRuntime::dropDebt() {
    owed.reset();
    owedDeviceMissing = false;
    updateDeviceWatch();
}

// Sets the saved levels only if the device still has the levels the fade left. If they differ, the
// user's setting stays. If the device is unreadable or refuses the write, debt and journal entry
// are kept and the device watch waits for its return.
void SleepTimerRuntime::restoreOwedVolume(const std::string& reason) {
    lastRead.reset();
    if (!owed) return;
    const auto current = env.volume->levels(owed->saved.deviceUID);
    switch (volumeCheck(current, owed->faded)) {
    case SleepTimerVolumeCheck::unchanged:
        if (env.volume->setLevels(owed->saved.levels, owed->saved.deviceUID)) {
            dropDebt();
            env.journal->remove(journalKey);
            write("sleep timer: volume restored (" + reason + ")");
        } else {
            owedDeviceMissing = true;
            updateDeviceWatch();
            write("sleep timer: volume NOT restored (" + reason + "); still owed");
        }
        break;
    case SleepTimerVolumeCheck::unreadable:
        owedDeviceMissing = true;
        updateDeviceWatch();
        write("sleep timer: volume NOT restored (" + reason + "); the device is gone, still owed");
        break;
    case SleepTimerVolumeCheck::changed:
        dropDebt();
        env.journal->remove(journalKey);
        write("sleep timer: volume changed since the fade (" + reason + "); left as set");
        break;
    }
}

// Takes over an entry that is in the journal but not in memory. One that does not decode is
// removed, since it can give nothing back.
void SleepTimerRuntime::adoptJournalEntry() {
    if (owed || !env.journal->contains(journalKey)) return;
    if (auto entry = env.journal->storedValue<SleepTimerOwedVolume>(journalKey)) owed = *entry;
    else env.journal->remove(journalKey);
}

// Keeps a device watch only while a debt waits for its device. Call it after each change to
// owedDeviceMissing.
void SleepTimerRuntime::updateDeviceWatch() {
    std::weak_ptr<SleepTimerRuntime> weak = weak_from_this();
    if (owedDeviceMissing && !deviceWatch) {
        deviceWatch = env.volume->watchDevices([weak] {
            if (auto self = weak.lock()) self->outputDevicesChanged();
        });
        // A watch the sound system refused hears nothing: the next restore that misses the device tries again.
        if (deviceWatch && deviceWatch->status() != 0) {
            write("sleep timer: cannot follow the output devices (" + std::to_string(deviceWatch->status()) + "); still owed");
            deviceWatch.reset();
        }
    } else if (!owedDeviceMissing && deviceWatch) {
        // The watch may be the caller: it goes on the next turn.
        env.later([weak] {
            auto self = weak.lock();
            // The flag is checked again because the device may have gone missing once more before
            // this turn came; the watch is then still needed.
            if (self && !self->owedDeviceMissing) self->deviceWatch.reset();
        });
    }
}

// Device changes also arrive during a fade or while sleep is awaited, when a restore would undo
// the silence, so those states are left out.
void SleepTimerRuntime::outputDevicesChanged() {
    if (owedDeviceMissing && owed && !lastRead && phase.kind != PhaseKind::awaitingSleep) restoreOwedVolume("output device back");
}

// True lets the journal treat the entry as settled: the volume was given back, or someone changed
// it since. If the device cannot be read or refuses the levels, the entry becomes owed, marked as
// missing its device so that the watch starts. A debt already held is not overwritten.
bool SleepTimerRuntime::restoreFromJournal(const SleepTimerOwedVolume& entry) {
    const auto current = env.volume->levels(entry.saved.deviceUID);
    const auto check = volumeCheck(current, entry.faded);
    if (check == SleepTimerVolumeCheck::unchanged && env.volume->setLevels(entry.saved.levels, entry.saved.deviceUID)) return true;
    if (check == SleepTimerVolumeCheck::changed) {
        write("sleep timer: volume changed since the last run's fade; left as set");
        return true;
    }
    if (!owed) {
        owed = entry;
        owedDeviceMissing = true;
        updateDeviceWatch();
    }
    return false;
}

// Builds a new row on each call, or none while the module is off. A checked row showing the
// minutes left means a countdown is running, and choosing it cancels.
StatusMenuItem SleepTimerRuntime::statusMenuItem() {
    if (!isModuleOn()) return nullptr;
    auto item = std::make_shared<QAction>();
    if (auto left = remaining()) {
        item->setText(QString::fromStdString(countingTitle(*left)));
        item->setCheckable(true);
        item->setChecked(true);
    } else {
        const std::string locale = env.localeIdentifier ? env.localeIdentifier() : "en_US";
        item->setText(QString::fromStdString(localizedFormat("Sleep in %@", {titleMinutesText(sleepTimerMinutes(*env.defaults), locale)})));
    }
    std::weak_ptr<SleepTimerRuntime> weak = weak_from_this();
    QObject::connect(item.get(), &QAction::triggered, [weak] {
        if (auto self = weak.lock()) self->chooseFromMenu();
    });
    // Held weakly: tick updates the title while the row exists and skips it afterwards.
    menuItem = item;
    return item;
}

// The scale uses the same 5 and 240 limits as sleepTimerMinutes; change them together, or the
// control could offer a length that the runtime cuts.
std::shared_ptr<InlineSentence> sleepTimerSentence(Preferences::Defaults& defaults) {
    auto minutes = std::make_shared<InlineNumber>(
        double(sleepTimerMinutes(defaults)), InlineScale({5, 240}, {{60, 5}, {240, 15}}), localized("Sleep timer length"),
        [](double m) { return minutesText(m); }, [](double m) { return minutesEditText(m); },
        [](const std::string& text) { return minutesFromText(text); });
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    // Stores whole minutes, so 29.6 becomes 30. The weak pointer keeps the control from holding
    // the store alive.
    minutes->onChange = [weakDefaults](double m) {
        if (auto store = weakDefaults.lock()) store->set(SleepTimerRuntime::minutesKey, static_cast<std::int64_t>(std::llround(m)));
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(minutes)}, [] {
        return localized(sleepTimerSummary);
    });
}
