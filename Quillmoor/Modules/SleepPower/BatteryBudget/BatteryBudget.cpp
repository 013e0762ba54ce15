// Before any Qt header: the sentence model has a member named like Qt's `slots` macro.
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudget.h"

#include <algorithm>
#include <cmath>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudgetModule.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "QuillmoorCore/DiagnosticLog.h"

// ---------------------------------------------------------------- policy

void BatteryBudgetPolicy::start(int budgetPoints, BatteryReading reading) {
    isCounting = true;
    used = 0;
    // A budget of 3 becomes 5 and 80 becomes 50, so a new count is never spent before its first
    // drop.
    budget = std::clamp(budgetPoints, 5, 50);
    // The opening reading is only the baseline: 80 at the start and 79 next counts 1 point.
    last = reading;
}

void BatteryBudgetPolicy::reset() {
    isCounting = false;
    used = 0;
    last.reset();
}

BatteryBudgetPolicy::Step BatteryBudgetPolicy::record(const BatteryReading& reading, std::optional<int> lowBatteryFloor) {
    // On battery an unknown charge leaves `last` alone, so 78, unknown, 76 still counts 2.
    if (!reading.percent) {
        // An unknown charge counts nothing; off battery it still marks the charger.
        if (!reading.onBattery) last = BatteryReading{false, std::nullopt};
        return Step::counting;
    }
    // Only a fall between two neighbouring battery readings counts. From 79 on battery, the
    // readings 81 on the charger, 80 on battery and 79 on battery add 1: the step from 81 to 80
    // began on the charger.
    const std::optional<BatteryReading> previous = last;
    const bool drained = previous && previous->onBattery && previous->percent && reading.onBattery &&
                         *reading.percent < *previous->percent;
    if (drained) used += *previous->percent - *reading.percent;
    last = reading;
    if (used < budget) return Step::counting;
    // Only the reading that crosses the floor is left to the low-battery safety. With a budget of
    // 5 counted from 25 and a floor of 20, the readings 22 and 20 spend 5 points and cross it at
    // once. If the session goes on, 19 follows a 20 that is not above the floor, so that reading
    // returns `reached` with 6 used.
    if (lowBatteryFloor && previous && previous->percent && previous->onBattery && reading.onBattery &&
        *reading.percent <= *lowBatteryFloor && *previous->percent > *lowBatteryFloor)
        return Step::leftToLowBattery;
    return Step::reached;
}

// ---------------------------------------------------------------- settings and notice

int batteryBudgetPercent(const Preferences::Defaults& defaults) {
    // Limited while still 64 bits wide, so a huge stored number cannot wrap when it is narrowed to
    // int.
    return int(std::clamp<std::int64_t>(defaults.value(BatteryBudgetRuntime::percentKey), 5, 50));
}

namespace {

const InlineScale& budgetScale() {
    // The same 5 to 50 limits stand in BatteryBudgetPolicy::start() and batteryBudgetPercent();
    // change them together, or the sentence would offer values that are then limited.
    static const InlineScale scale({5, 50}, 5);
    return scale;
}

// Spaces, percent signs and no-break spaces around a whole number.
std::optional<double> budgetFromText(const std::string& typed) {
    std::string text = typed;
    // Removes one entry at a time from the chosen end and starts over after each hit, so a mixed
    // run such as " % " goes completely. The no-break spaces take two and three bytes in UTF-8,
    // hence the comparison by whole strings.
    auto strip = [&text](bool front) {
        for (;;) {
            if (text.empty()) return;
            static const std::string dropped[] = {" ", "%", "\xC2\xA0", "\xE2\x80\xAF"};
            bool removed = false;
            for (const auto& d : dropped) {
                if (text.size() < d.size()) continue;
                const size_t at = front ? 0 : text.size() - d.size();
                if (text.compare(at, d.size(), d) == 0) {
                    text.erase(at, d.size());
                    removed = true;
                    break;
                }
            }
            if (!removed) return;
        }
    };
    strip(true);
    strip(false);
    // Only the ends were stripped, so "2 0" and "20.5" fail here, as does a text left empty.
    if (auto n = parseInteger(text)) return double(*n);
    return std::nullopt;
}

}  // namespace

std::shared_ptr<InlineSentence> batteryBudgetSentence(Preferences::Defaults& defaults) {
    auto budget = std::make_shared<InlineNumber>(
        double(batteryBudgetPercent(defaults)), budgetScale(), localized("Battery budget"),
        [](double percent) { return percentText(percent); },
        [](double percent) { return std::to_string(std::llround(percent)); }, budgetFromText);
    // Held weakly so the sentence does not keep the store alive; an edit made after the store is
    // gone does nothing. shared_from_this() needs `defaults` to be owned by a shared_ptr.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    budget->onChange = [weakDefaults](double percent) {
        if (auto store = weakDefaults.lock()) store->set(BatteryBudgetRuntime::percentKey, static_cast<std::int64_t>(std::llround(percent)));
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(budget)},
                                            [] { return localized(batteryBudgetSummary); });
}

std::string batteryBudgetNoticeBody(int used) {
    return localizedFormat(
        "The closed session used %d%% of the battery, the Battery Budget limit. Quillmoor disarmed so your Mac can sleep.", {used});
}

void postBatteryBudgetNotice(int used) {
    postLocalizedNotification(BatteryBudgetRuntime::noticeID, "Quillmoor disarmed", batteryBudgetNoticeBody(used));
}

// ---------------------------------------------------------------- runtime

BatteryBudgetRuntime::Environment BatteryBudgetRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.isModuleOn = [] {
        return ModuleCatalog::module(moduleID).has_value() && Preferences::Defaults::standard()->value(enabledKey);
    };
    env.isChargerOnlyOn = [host] {
        const auto h = host.lock();
        if (!h) return false;
        // Charger-only means that the switch hold is on but does not arm on battery.
        const auto hold = h->selfArm()->switchHold();
        return hold.on && !hold.armsOnBattery;
    };
    env.budgetPoints = [] { return batteryBudgetPercent(*Preferences::Defaults::standard()); };
    env.lowBatteryFloor = []() -> std::optional<int> {
        // The floor is there only while low-battery disarm is on. Without it record() has nothing
        // to leave the end to and returns `reached`.
        if (Preferences::Defaults::standard()->value(AppSettings::lowBatteryDisarmKey)) return 20;
        return std::nullopt;
    };
    env.postNotice = postBatteryBudgetNotice;
    env.log = live.log;
    env.powerSourceType = providingPowerSourceType;
    env.batteryPercent = internalBatteryPercent;
    return env;
}

std::shared_ptr<BatteryBudgetRuntime> BatteryBudgetRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    // The constructor is private, so make_shared cannot call it. The shared_ptr is needed:
    // powerChanged() takes a weak reference to this object.
    return std::shared_ptr<BatteryBudgetRuntime>(new BatteryBudgetRuntime(std::move(host), std::move(environment)));
}

BatteryBudgetRuntime::BatteryBudgetRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), environment(std::move(environment)) {}

void BatteryBudgetRuntime::write(const std::string& line) const {
    if (environment.log) environment.log(line);
}

void BatteryBudgetRuntime::lidChanged(bool closed, bool, bool) {
    // A closing lid changes nothing here; the count starts in closedSessionStarted().
    if (closed || !policy.isCounting) return;
    policy.reset();
    write("battery budget: count cleared (lid opened)");
}

void BatteryBudgetRuntime::clear(const std::string& reasonText) {
    if (!policy.isCounting) return;
    policy.reset();
    write("battery budget: count cleared (" + reasonText + ")");
}

void BatteryBudgetRuntime::closedSessionStarted() {
    if (host.expired()) return;
    const BatteryReading reading{environment.powerSourceType() == "Battery Power", environment.batteryPercent()};
    const bool moduleOn = environment.isModuleOn();
    const bool chargerOnly = environment.isChargerOnlyOn();
    const int points = environment.budgetPoints();
    // A running count is left as it is, so a repeated start does not hand out a new budget.
    if (!moduleOn || chargerOnly || policy.isCounting) return;
    policy.start(points, reading);
    // The line reads the power sources once more, as they stand now.
    const auto percent = environment.batteryPercent();
    const bool onBattery = environment.powerSourceType() == "Battery Power";
    write("battery budget: counting " + std::to_string(policy.budget) + " points from " +
          (percent ? std::to_string(*percent) + "%" : std::string("unknown")) + (onBattery ? " on battery" : " on AC"));
}

void BatteryBudgetRuntime::powerChanged(bool onBattery, std::optional<int> percent) {
    if (!policy.isCounting) return;
    auto h = host.lock();
    if (!h) return;
    // A suspended session is not enabled but still has a mode, so its count goes on. Only when
    // both are missing is there no session to count for.
    if (!h->isEnabled() && !h->suspendedDisplaySessionMode()) {
        policy.reset();
        write("battery budget: count cleared (no session)");
        return;
    }
    const bool moduleOn = environment.isModuleOn();
    const bool chargerOnly = environment.isChargerOnlyOn();
    const auto floor = environment.lowBatteryFloor();
    // The environment's functions run code from outside this class, which may have cleared the
    // count meanwhile, so it is checked again before recording.
    if (!policy.isCounting) return;
    if (chargerOnly || !moduleOn) {
        // The count is dropped, not paused: turning the module back on counts nothing until the
        // next closedSessionStarted().
        policy.reset();
        return;
    }
    switch (policy.record({onBattery, percent}, floor)) {
    case BatteryBudgetPolicy::Step::counting: return;
    case BatteryBudgetPolicy::Step::leftToLowBattery:
        // The count is not reset here, so a later reading can still end the session if the
        // low-battery safety did not.
        write("battery budget: " + std::to_string(policy.used) +
              " points used on the reading that reached the low-battery floor; the low-battery safety ends it");
        return;
    case BatteryBudgetPolicy::Step::reached: break;
    }
    // Saved and reset before the ending runs. Should that call sessionEnded() or
    // closedSessionEnded(), clear() then finds no count and writes no second line.
    const int used = policy.used;
    policy.reset();
    write("battery budget: " + std::to_string(used) + " points used; ending the session");
    std::weak_ptr<BatteryBudgetRuntime> weak = weak_from_this();
    // The ending may be deferred and the notice posted later, after this call has returned. The
    // callback therefore copies `used` and holds the runtime weakly, and posts nothing once the
    // runtime is gone.
    const auto outcome = h->sessionEndingPath(true).run(ArmEndReason::batteryBudget(used), [weak, used] {
        if (auto self = weak.lock()) self->environment.postNotice(used);
    });
    write("battery budget: session ending path " + sessionEndingOutcomeName(outcome));
}
