/*
 * Watches for work while the lid is closed and ends the session once the policy says the idle time
 * is up. startWatching starts the policy, takes a baseline reading, subscribes to agent updates
 * and sets a repeating timer; each tick then samples the system and acts on the decision. Opening
 * the lid or losing the session stops the watch. System access goes through the Environment
 * functions, which liveEnvironment fills with the real ones. The setting's inline sentence and the
 * notice text are here too.
 */
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleModule.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
// Before any Qt header: the sentence model has a member named like Qt's `slots` macro.
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdleSystemProbe.h"
#include "QuillmoorCore/DiagnosticLog.h"

int sleepWhenIdleMinutes(const Preferences::Defaults& defaults) {
    // Clamped on reading, so an out-of-range stored value still works: 0 gives 5 and 500 gives
    // 120. The bounds match those of the number field in sleepWhenIdleSentence.
    return int(std::clamp<std::int64_t>(defaults.value(SleepWhenIdleRuntime::minutesKey), 5, 120));
}

namespace {

// A whole, non-negative number is minutes; anything else goes to the duration parser.
std::optional<double> idleMinutesFromText(const std::string& typed) {
    // Trims both ends; text of blanks alone becomes empty.
    const auto first = typed.find_first_not_of(" \t\r\n");
    const std::string text = first == std::string::npos ? "" : typed.substr(first, typed.find_last_not_of(" \t\r\n") - first + 1);
    // Tried first so that a bare 90 means 90 minutes. A negative number falls through to
    // parseMinutes.
    if (auto n = parseInteger(text); n && *n >= 0) return double(*n);
    if (auto m = parseMinutes(text)) return double(*m);
    return std::nullopt;
}

std::string idleMinutesEditText(double minutes) {
    // Rounded to whole minutes before the split, so 59.6 shows as 1:00 and not 0:60. 90 gives 1:30
    // and 5 gives 0:05.
    const long long m = std::llround(minutes);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", m / 60, m % 60);
    return text;
}

}  // namespace

std::shared_ptr<InlineSentence> sleepWhenIdleSentence(Preferences::Defaults& defaults) {
    auto minutes = std::make_shared<InlineNumber>(
        double(sleepWhenIdleMinutes(defaults)), InlineScale({5, 120}, {{30, 5}, {60, 15}, {120, 30}}), localized("Idle time"),
        [](double m) { return minutesText(m); }, idleMinutesEditText, idleMinutesFromText);
    // shared_from_this needs defaults to be owned by a shared_ptr already. The weak pointer lets
    // the field outlive the store, in which case a change is dropped.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    minutes->onChange = [weakDefaults](double m) {
        if (auto store = weakDefaults.lock()) store->set(SleepWhenIdleRuntime::minutesKey, static_cast<std::int64_t>(std::llround(m)));
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(minutes)}, [] {
        return localized(sleepWhenIdleSummary);
    });
}

void postSleepWhenIdleNotice(int minutes) {
    const std::string body = localizedFormat("Nothing was working for %@ with the lid closed. Quillmoor disarmed so your Mac can sleep.",
                                             {minutesText(double(minutes))});
    postLocalizedNotification("com.orvane.quillmoor.timeLimitDisarm", "Quillmoor disarmed", body);
}

SleepWhenIdleRuntime::Environment SleepWhenIdleRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    // Both must hold: the catalog has the module and its switch is on.
    env.isModuleOn = [] {
        return ModuleCatalog::module(moduleID).has_value() && Preferences::Defaults::standard()->value(enabledKey);
    };
    env.minutes = [] { return sleepWhenIdleMinutes(*Preferences::Defaults::standard()); };
    env.now = idleClockNow;
    // Held by the counters function, so one probe serves all readings. A new probe each time would
    // start its network total at zero and no traffic would ever show.
    auto probe = std::make_shared<IdleSystemProbe>();
    env.counters = [probe] { return probe->counters(); };
    env.audioPlaying = outputDeviceRunning;
    env.repeatEvery = [](double interval, std::function<void()> action) -> std::function<void()> {
        auto timer = std::make_shared<Dispatch::Timer>(Dispatch::Timer::repeating(Dispatch::Queue::main(), interval, std::move(action), 5.0));
        // The returned function owns the timer as well as cancelling it, so the caller has to keep
        // it for as long as ticks are wanted.
        return [timer] { timer->cancel(); };
    };
    env.postNotice = postSleepWhenIdleNotice;
    env.log = live.log;
    env.holders = [] {
        auto& live = BagCheckAssertion::live();
        return live.holders ? live.holders() : std::vector<BagCheckAssertion>{};
    };
    env.onBattery = [] {
        auto& live = BagCheckAssertion::live();
        return live.onBattery ? live.onBattery() : false;
    };
    env.ownPID = int32_t(::getpid());
    env.subscribeAgents = [](std::function<void(const AgentActivityUpdate&)> handler) -> std::shared_ptr<void> {
        return AgentActivityService::shared()->subscribe(std::move(handler));
    };
    env.agentRunning = [] { return AgentActivityService::shared()->latest.summary.running > 0; };
    return env;
}

std::shared_ptr<SleepWhenIdleRuntime> SleepWhenIdleRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    // The object must belong to a shared_ptr, because startWatching hands out weak_from_this and
    // its callbacks would otherwise find nothing to lock.
    return std::shared_ptr<SleepWhenIdleRuntime>(new SleepWhenIdleRuntime(std::move(host), std::move(environment)));
}

SleepWhenIdleRuntime::SleepWhenIdleRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), environment(std::move(environment)) {}

void SleepWhenIdleRuntime::write(const std::string& line) const {
    if (environment.log) environment.log(line);
}

void SleepWhenIdleRuntime::lidChanged(bool closed, bool, bool) {
    // Closing the lid starts nothing here; only opening acts.
    if (!closed) stopWatching("lid opened");
}

void SleepWhenIdleRuntime::didWake(bool) {
    // The clock runs on during sleep, so the time slept counts towards the limit and is judged at
    // once instead of at the next timer tick.
    if (isWatching()) tick();
}

void SleepWhenIdleRuntime::sessionResumed(ArmSessionMode) {
    auto h = host.lock();
    if (!h || !h->lidObserver()) return;
    // An unknown lid state is not taken as closed.
    if (h->lidObserver()->readLidClosed() == std::optional<bool>(true)) startWatching();
}

void SleepWhenIdleRuntime::startWatching() {
    auto h = host.lock();
    // A call during a watch changes nothing, so it cannot restart the wait.
    if (!h || !h->isEnabled() || !environment.isModuleOn() || isWatching()) return;
    const int minutes = environment.minutes();
    // Started before the subscription, since noteWork ignores calls while the policy is not
    // running.
    policy.start(minutes, environment.now());
    meter.clear();
    // Sets the baseline and drops the empty result, so the first tick can already give rates.
    meter.update(environment.counters(), environment.now());
    // This is the set of reasons last logged, not a time. Starting empty, it keeps a first tick
    // without work from logging "none".
    lastWork.clear();
    // The timer and the subscription are stored in this object, so a strong pointer in their
    // callbacks would keep it alive for good.
    std::weak_ptr<SleepWhenIdleRuntime> weak = weak_from_this();
    if (environment.subscribeAgents) {
        agents = environment.subscribeAgents([weak](const AgentActivityUpdate& update) {
            if (auto self = weak.lock()) self->agentsChanged(update);
        });
    }
    stopTimer = environment.repeatEvery(tickInterval, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
    write("sleep when idle: watching for work (" + std::to_string(std::max(minutes, 1)) + " min)");
}

void SleepWhenIdleRuntime::agentsChanged(const AgentActivityUpdate& update) {
    // Catches agent work between ticks, even a run that is over before the next sample.
    if (isWatching() && update.summary.running >= 1) policy.noteWork(environment.now());
}

IdleSample SleepWhenIdleRuntime::sampleWork(double now) {
    const IdleCounters counters = environment.counters();
    // Moves the meter's baseline, so this runs once per tick; a second call would measure only the
    // moment since the first.
    const IdleRates rates = meter.update(counters, now);
    std::vector<BagCheckAssertion> holders = environment.holders ? environment.holders() : std::vector<BagCheckAssertion>{};
    // The app's own assertions are removed before both checks below, or it could count itself as
    // work.
    std::erase_if(holders, [&](const BagCheckAssertion& a) { return a.pid == environment.ownPID; });
    const bool onBattery = environment.onBattery ? environment.onBattery() : false;
    const bool appJob = !BagCheckAssertion::sleepBlockers(holders, SleepBlockerScope::appJobs, onBattery, environment.ownPID).empty();
    bool media = std::any_of(holders.begin(), holders.end(), [](const BagCheckAssertion& a) { return a.isMediaPlayback; });
    // Asked only when no holder is playing media already.
    if (!media && environment.audioPlaying) media = environment.audioPlaying();
    const bool agent = environment.agentRunning && environment.agentRunning();
    return {agent, appJob, media, rates.network, rates.disk, rates.cpu};
}

void SleepWhenIdleRuntime::tick() {
    auto h = host.lock();
    if (!isWatching() || !h) return;
    // A suspended display session still counts, so the watch goes on through it.
    if (!h->isEnabled() && !h->suspendedDisplaySessionMode()) {
        stopWatching("no session");
        return;
    }
    // One reading of the clock serves both the meter and the policy, so rates and idle time refer
    // to the same moment.
    const double now = environment.now();
    const IdleSample sample = sampleWork(now);
    const bool moduleOn = environment.isModuleOn();
    const auto [decision, reasons] = policy.step(sample, moduleOn, now);
    // Logged only when the set changes, not on every tick. Agent and network together read "agent,
    // network".
    if (reasons != lastWork) {
        std::string text;
        for (auto r : allIdleActivityReasons())
            if (reasons.count(r)) text += (text.empty() ? "" : ", ") + rawValue(r);
        write("sleep when idle: work " + (text.empty() ? std::string("none") : text));
        lastWork = reasons;
    }
    switch (decision.kind) {
    case SleepWhenIdlePolicy::Decision::Kind::wait: break;
    case SleepWhenIdlePolicy::Decision::Kind::off: stopRoutine(); break;
    case SleepWhenIdlePolicy::Decision::Kind::end: {
        // The policy has already stopped itself when it answers end, so only the timer,
        // subscription and meter remain. They go before the ending path runs, so no further tick
        // comes in during it.
        stopRoutine();
        const int minutes = decision.minutes;
        write("sleep when idle: nothing worked for " + std::to_string(minutes) + " min with the lid closed; ending the session");
        std::weak_ptr<SleepWhenIdleRuntime> weak = weak_from_this();
        // The notice is handed to the ending path, not posted here, and is skipped if this runtime
        // is gone by the time it is called.
        const auto outcome = h->sessionEndingPath(true).run(ArmEndReason::idle(minutes), [weak, minutes] {
            if (auto self = weak.lock()) self->environment.postNotice(minutes);
        });
        write("sleep when idle: session ending path " + sessionEndingOutcomeName(outcome));
        break;
    }
    }
}

void SleepWhenIdleRuntime::stopRoutine() {
    if (stopTimer) {
        // Moved out and cleared before the call, so a second stopRoutine finds nothing to cancel.
        auto stop = std::move(stopTimer);
        stopTimer = nullptr;
        stop();
    }
    agents.reset();
    meter.clear();
}

void SleepWhenIdleRuntime::stopWatching(const std::string& reason) {
    // Runs even when no watch is on, which does no harm; the log line is written only if there was
    // one to stop.
    stopRoutine();
    if (isWatching()) {
        policy.stop();
        write("sleep when idle: clock stopped (" + reason + ")");
    }
}
