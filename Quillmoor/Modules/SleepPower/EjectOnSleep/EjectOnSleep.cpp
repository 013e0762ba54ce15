// Before any Qt header: the sentence model has a member named like Qt's `slots` macro.
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleep.h"

#include <algorithm>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleepModule.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"

// ---------------------------------------------------------------- policy

std::optional<EjectOnSleepPolicy::SkipReason> EjectOnSleepPolicy::sleepCheck(bool lidClosed, bool armed, bool sessionActive,
                                                                             bool externalDisplay) {
    // The first match is the reason that gets logged: an open lid on an armed Mac reads as "lid
    // open".
    if (!lidClosed) return SkipReason::lidOpen;
    if (armed) return SkipReason::armed;
    if (sessionActive) return SkipReason::sessionActive;
    if (externalDisplay) return SkipReason::externalDisplay;
    return std::nullopt;
}

// Files one unmount answer. True means the drive came off after the wake, when `restoreDrives` has
// already emptied `ejected`, so the caller must mount or forget it itself. False needs no such
// step.
bool EjectOnSleepPolicy::recordUnmount(const DriveVolume& volume, DriveUnmountResult result) {
    // Done for every result, because `takeLeftMounted` holds its names back until nothing is in
    // flight.
    inFlight.erase(volume.id);
    switch (result) {
    case DriveUnmountResult::unmounted:
        clearLeftMounted(volume.id);
        if (awake) return true;
        ejected.insert(volume.id);
        return false;
    case DriveUnmountResult::busy:
    case DriveUnmountResult::failed:
        // A drive that fails twice keeps its first place in the order and is listed once; only its
        // name is refreshed.
        if (!leftMounted.count(volume.id)) leftMountedOrder.push_back(volume.id);
        leftMounted[volume.id] = volume.name;
        return false;
    case DriveUnmountResult::protected_:
    case DriveUnmountResult::notMounted: return false;
    }
    return false;
}

// The map holds the names and the vector their order, so an id has to leave both together.
void EjectOnSleepPolicy::clearLeftMounted(const std::string& id) {
    leftMounted.erase(id);
    std::erase(leftMountedOrder, id);
}

// Hands over the names once, in the order the drives failed, and empties the list. With A busy and
// B still unanswered at the wake it gives nothing; when B answers, A is reported, together with B
// if that failed too.
std::optional<std::vector<std::string>> EjectOnSleepPolicy::takeLeftMounted() {
    if (!awake || !inFlight.empty() || leftMountedOrder.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& id : leftMountedOrder)
        if (auto it = leftMounted.find(id); it != leftMounted.end()) names.push_back(it->second);
    leftMounted.clear();
    leftMountedOrder.clear();
    return names;
}

std::string ejectOnSleepSkipText(EjectOnSleepPolicy::SkipReason reason) {
    using R = EjectOnSleepPolicy::SkipReason;
    switch (reason) {
    case R::lidOpen: return "lid open";
    case R::armed: return "armed";
    case R::sessionActive: return "session active";
    case R::externalDisplay: return "external display";
    case R::backingUp: return "Time Machine is backing up";
    case R::statusUnknown: return "Time Machine status unknown";
    case R::noDrives: return "no external drives";
    }
    return "";
}

// Leaving out drives in flight keeps a second sleep from asking again for an unmount that has not
// answered since the first.
std::vector<DriveVolume> ejectCandidates(const std::vector<DriveVolume>& volumes, const std::set<std::string>& protectedIDs,
                                         const std::set<std::string>& inFlight) {
    std::vector<DriveVolume> out;
    for (const auto& v : volumes)
        if (!protectedIDs.count(v.id) && !inFlight.count(v.id)) out.push_back(v);
    return out;
}

// ---------------------------------------------------------------- settings and notice

bool ejectOnSleepRemounts(const Preferences::Defaults& defaults) {
    // Not `value()`: a number or "no" must not read as a choice to stay ejected.
    const auto value = defaults.objectForKey(EjectOnSleepRuntime::remountsKey.name);
    // A missing key and a value of another type both fall through to the key's default.
    if (value)
        if (const bool* b = value->get<bool>()) return *b;
    return EjectOnSleepRuntime::remountsKey.defaultValue;
}

// The order of the two options carries the meaning: index 0 stores true (come back), index 1
// false. The initial index and `onChange` both rely on it.
std::shared_ptr<InlineSentence> ejectOnSleepSentence(Preferences::Defaults& defaults) {
    auto choice = std::make_shared<InlineChoice>(std::vector<std::string>{localized("come back"), localized("stay ejected")},
                                                 ejectOnSleepRemounts(defaults) ? 0 : 1, localized("After the wake"));
    // Held weakly, so an open sentence does not keep the settings store alive. `shared_from_this`
    // needs a store that is already owned by a shared pointer.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    choice->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(EjectOnSleepRuntime::remountsKey, index == 0);
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::choice(choice)},
                                            [] { return localized(ejectOnSleepSummary); });
}

// Expects at least one name: an empty list would take the plural text, which is why the posting
// function returns early on it.
EjectOnSleepNotice ejectOnSleepBusyNotice(const std::vector<std::string>& names) {
    if (names.size() == 1) {
        return {localized("A drive was not ejected"),
                localizedFormat("\u201c%@\u201d could not be ejected when your Mac went to sleep, so it stayed connected. Eject it in "
                                "Finder before you unplug it.",
                                {names[0]})};
    }
    return {localized("Some drives were not ejected"),
            localizedFormat("%@ could not be ejected when your Mac went to sleep, so they stayed connected. Eject them in Finder "
                            "before you unplug them.",
                            {localizedList(names)})};
}

void postEjectOnSleepBusyNotice(const std::vector<std::string>& names) {
    if (names.empty()) return;
    const auto notice = ejectOnSleepBusyNotice(names);
    // The names are arguments of the format, never a format of their own.
    auto center = notificationCenter();
    if (!center) return;
    Notifications::Request request;
    request.identifier = EjectOnSleepRuntime::noticeID;
    request.title = notice.title;
    request.body = notice.body;
    center->getAuthorizationStatus([center, request](Notifications::AuthorizationStatus status) {
        deliverNotification(status, center, request);
    });
}

// ---------------------------------------------------------------- runtime

EjectOnSleepRuntime::Environment EjectOnSleepRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.isReleased = live.isReleased(moduleID);
    env.timeMachine = std::make_shared<TimeMachineStatusProbe>(Tools::tmutilPath, std::vector<std::string>{"status"}, 3.0);
    env.notify = postEjectOnSleepBusyNotice;
    env.uptime = [] { return double(Time::awakeNanos()) / double(Time::nanosPerSecond); };
    env.after = live.after;
    env.log = live.log;
    env.drives = DriveWatcher::shared();
    // Nothing means unknown, when the host or its observer is gone; `didWake` then does not treat
    // the lid as closed.
    env.readLidClosed = [host]() -> std::optional<bool> {
        auto h = host.lock();
        if (!h || !h->lidObserver()) return std::nullopt;
        return h->lidObserver()->readLidClosed();
    };
    return env;
}

// The runtime must live in a shared pointer: its callbacks reach it through `weak_from_this`,
// which would be empty otherwise, and their answers would be dropped.
std::shared_ptr<EjectOnSleepRuntime> EjectOnSleepRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<EjectOnSleepRuntime>(new EjectOnSleepRuntime(std::move(host), std::move(environment)));
}

EjectOnSleepRuntime::EjectOnSleepRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

void EjectOnSleepRuntime::write(const std::string& line) const {
    if (env.log) env.log(line);
}

bool EjectOnSleepRuntime::isWanted() const {
    return env.defaults && env.defaults->value(enabledKey) && env.isReleased && env.isReleased();
}

// Asks for the Time Machine status early, so that `willSleep` may find an answer ready. The null
// completion means nobody waits for it; the result is just kept in `reading`.
void EjectOnSleepRuntime::readAheadIfWanted() {
    if (isWanted() && !isPendingForNow()) requestReading(nullptr);
}

void EjectOnSleepRuntime::start(bool lidClosed) {
    if (started) return;
    started = true;
    if (lidClosed) readAheadIfWanted();
}

void EjectOnSleepRuntime::lidChanged(bool closed, bool armed, bool externalDisplay) {
    if (!started) return;
    if (!closed) {
        restoreDrives("lid open");
        return;
    }
    // `willSleep` ejects nothing in these two cases, so a reading now would serve no one. If they
    // end before the sleep, `willSleep` asks for its own.
    if (armed || externalDisplay) return;
    readAheadIfWanted();
}

void EjectOnSleepRuntime::didWake(bool full) {
    if (!started) return;
    // Raised before anything else, so an eject still waiting for its reading finds its token stale
    // and gives up, even on a wake that is not full.
    ++sleepToken;
    if (full) {
        restoreDrives("full wake");
        return;
    }
    // A wake that is not full leaves the drives ejected and just prepares a reading for the next
    // sleep. An unknown lid state counts as not closed.
    const auto lid = env.readLidClosed ? env.readLidClosed() : std::nullopt;
    if (lid != std::optional<bool>(true)) return;
    readAheadIfWanted();
}

void EjectOnSleepRuntime::willSleep(bool lidClosed, bool armed, bool externalDisplay) {
    if (!started) return;
    // Only a reading asked for since the last announcement counts.
    const bool haveKept = reading && reading->token == sleepToken;
    const Reading kept = haveKept ? *reading : Reading{};
    const int token = ++sleepToken;
    if (!isWanted()) return;
    auto h = host.lock();
    // A suspended display session counts as active too; a host that is gone counts as no session.
    const bool sessionActive = h && (h->isEnabled() || h->suspendedDisplaySessionMode().has_value());
    if (auto skip = EjectOnSleepPolicy::sleepCheck(lidClosed, armed, sessionActive, externalDisplay)) {
        write("eject on sleep: will sleep, nothing ejected (" + ejectOnSleepSkipText(*skip) + ")");
        return;
    }
    // The token alone is not enough: the lid may have been closed long before the sleep, and a
    // backup can start in between.
    if (haveKept && env.uptime() - kept.at <= freshReading) {
        ejectDrives(kept.value, token);
        return;
    }
    std::weak_ptr<EjectOnSleepRuntime> weak = weak_from_this();
    auto eject = [weak, token](TimeMachineReading value) {
        if (auto self = weak.lock()) self->ejectDrives(value, token);
    };
    // The token has just gone up by one, so `token - 1` marks a read requested since the last
    // announcement. Joining it avoids a second read; an older one is replaced through
    // `requestReading`.
    if (pendingRead && pendingRead->token == token - 1) {
        write("eject on sleep: waiting for the Time Machine reading in flight");
        pendingRead->waiters.push_back(eject);
        return;
    }
    write("eject on sleep: reading Time Machine before ejecting");
    requestReading(eject);
}

void EjectOnSleepRuntime::requestReading(std::function<void(TimeMachineReading)> completion) {
    const int serial = ++readSerial;
    const int token = sleepToken;
    std::vector<std::function<void(TimeMachineReading)>> waiters;
    // Waiters of a read being replaced move to the new one. Its late answer no longer matches the
    // serial, so without this they would be lost.
    if (pendingRead) waiters = std::move(pendingRead->waiters);
    if (completion) waiters.push_back(std::move(completion));
    // Recorded before the read starts, so even an immediate answer finds its waiters.
    pendingRead = PendingRead{serial, token, std::move(waiters)};
    if (!env.timeMachine) return;
    std::weak_ptr<EjectOnSleepRuntime> weak = weak_from_this();
    env.timeMachine->read([weak, token, serial](TimeMachineReading value) {
        if (auto self = weak.lock()) self->readingArrived(value, token, serial);
    });
}

void EjectOnSleepRuntime::readingArrived(TimeMachineReading value, int token, int serial) {
    // An older request never overwrites a newer reading.
    if (!reading || token >= reading->token) reading = Reading{value, env.uptime(), token};
    if (pendingRead && pendingRead->serial == serial) {
        // Moved out and reset before the calls, so a waiter that asked for another reading would
        // not have its new request wiped.
        auto waiters = std::move(pendingRead->waiters);
        pendingRead.reset();
        for (auto& waiter : waiters)
            if (waiter) waiter(value);
    }
}

void EjectOnSleepRuntime::ejectDrives(TimeMachineReading value, int token) {
    if (token != sleepToken) {
        write("eject on sleep: the Mac woke before the eject started; nothing ejected");
        return;
    }
    using R = EjectOnSleepPolicy::SkipReason;
    // An unknown status blocks the eject just as a running backup does; only a clear idle goes on.
    if (value != TimeMachineReading::idle) {
        write("eject on sleep: will sleep, nothing ejected (" +
              ejectOnSleepSkipText(value == TimeMachineReading::backingUp ? R::backingUp : R::statusUnknown) + ")");
        return;
    }
    if (!env.drives) return;
    const auto candidates = ejectCandidates(env.drives->externalVolumes(), env.drives->protectedIDs(), policy.inFlight);
    if (candidates.empty()) {
        write("eject on sleep: will sleep, nothing ejected (" + ejectOnSleepSkipText(R::noDrives) + ")");
        return;
    }
    write("eject on sleep: will sleep with the lid closed, ejecting " + std::to_string(candidates.size()) + " drive(s)");
    // Set before the first unmount, so that an answer arriving at once is filed under `ejected`
    // for the wake. It stays true when nothing is ejected, and `restoreDrives` then has nothing to
    // do.
    policy.awake = false;
    std::weak_ptr<EjectOnSleepRuntime> weak = weak_from_this();
    for (const auto& volume : candidates) {
        policy.inFlight.insert(volume.id);
        env.drives->unmount(volume.id, [weak, volume](DriveUnmountResult result) {
            if (auto self = weak.lock()) self->unmountAnswered(volume, result);
        });
    }
}

void EjectOnSleepRuntime::unmountAnswered(const DriveVolume& volume, DriveUnmountResult result) {
    write("eject on sleep: unmount answered (" + driveUnmountResultText(result) + ")");
    // Example: the Mac wakes while a drive is still unmounting. `restoreDrives` does not find it
    // in `ejected`, and its answer lands here afterwards.
    if (policy.recordUnmount(volume, result)) {
        if (env.defaults && ejectOnSleepRemounts(*env.defaults)) {
            write("eject on sleep: unmount finished after the wake; mounting it again");
            remount({volume.id}, true);
        } else {
            write("eject on sleep: unmount finished after the wake; it stays ejected");
            forget({volume.id});
        }
    }
    // Runs after each answer, since this may be the last one that the report was waiting for.
    reportDrivesLeftMounted();
}

void EjectOnSleepRuntime::restoreDrives(const std::string& reason) {
    // An opened lid and a full wake can both arrive for one sleep; the second finds `awake` set
    // and returns.
    if (policy.awake) return;
    policy.awake = true;
    std::vector<std::string> ids(policy.ejected.begin(), policy.ejected.end());  // a set: ascending already
    // Emptied before mounting, so an id is handed on once and does not linger into the next sleep.
    policy.ejected.clear();
    const bool remounts = !env.defaults || ejectOnSleepRemounts(*env.defaults);
    if (remounts) {
        if (!ids.empty()) write("eject on sleep: " + reason + ", mounting " + std::to_string(ids.size()) + " drive(s) again");
        remount(ids, true);
    } else {
        if (!ids.empty()) write("eject on sleep: " + reason + ", " + std::to_string(ids.size()) + " drive(s) stay ejected");
        forget(ids);
    }
    reportDrivesLeftMounted();
}

// `retry` grants one more attempt: the delayed call passes false, so a second failure ends in
// `forgetUnmount`.
void EjectOnSleepRuntime::remount(const std::vector<std::string>& ids, bool retry) {
    if (!env.drives) return;
    std::weak_ptr<EjectOnSleepRuntime> weak = weak_from_this();
    // Captured apart from the runtime, so the watcher can still be told to forget the drive when
    // the runtime is gone.
    std::weak_ptr<DriveWatcher> weakDrives = env.drives;
    for (const auto& id : ids) {
        env.drives->remount(id, [weak, weakDrives, id, retry](bool mounted) {
            if (mounted) return;
            auto self = weak.lock();
            if (self && retry) {
                self->write("eject on sleep: a drive was not mounted again; trying once more");
                const int token = self->sleepToken;
                self->env.after(remountRetry, [weak, weakDrives, id, token] {
                    auto again = weak.lock();
                    // Any sleep or wake announced during the delay cancels the second attempt: a
                    // failure at token 7 followed by `willSleep` (8) no longer matches, and the
                    // drive is forgotten instead of mounted into the new sleep.
                    if (again && again->sleepToken == token) {
                        again->remount({id}, false);
                    } else if (auto drives = weakDrives.lock()) {
                        drives->forgetUnmount(id);
                    }
                });
                return;
            }
            if (auto drives = weakDrives.lock()) drives->forgetUnmount(id);
            if (self) self->write("eject on sleep: a drive was not mounted again (no longer connected)");
        });
    }
}

void EjectOnSleepRuntime::forget(const std::vector<std::string>& ids) {
    if (!env.drives) return;
    for (const auto& id : ids) env.drives->forgetUnmount(id);
}

// Called after the wake and after each answer; whichever comes last meets the conditions of
// `takeLeftMounted`, so the drives share one notice.
void EjectOnSleepRuntime::reportDrivesLeftMounted() {
    auto names = policy.takeLeftMounted();
    if (!names) return;
    write("eject on sleep: " + std::to_string(names->size()) + " drive(s) could not be ejected and stayed connected");
    if (env.notify) env.notify(*names);
}
