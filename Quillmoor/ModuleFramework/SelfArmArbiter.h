#pragma once
// Decides which self-arming source arms the closed-lid session, who joins,
// leaves or ends it and who is skipped and why. A pure value: it takes an
// event and a snapshot of the world and returns actions; it calls nothing.
// Each owner is treated by the trigger its module declares (SelfArmTrigger.h);
// user-written modules share one trigger, and an owner that declares none is
// never considered.

#include "Quillmoor/Arming/SessionTypes.h"
#include "Quillmoor/ModuleFramework/SelfArmTrigger.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A built-in owner is its module's identifier, named in the module's folder
// only; a user-written module's is "custom." and its folder's name.
struct SelfArmOwner {
    std::string rawValue;

    static SelfArmOwner custom(const std::string& slug) { return {"custom." + slug}; }

    bool isCustom() const { return rawValue.rfind("custom.", 0) == 0; }

    auto operator<=>(const SelfArmOwner&) const = default;
    bool operator==(const SelfArmOwner&) const = default;
};

template <>
struct std::hash<SelfArmOwner> {
    std::size_t operator()(const SelfArmOwner& owner) const noexcept { return std::hash<std::string>()(owner.rawValue); }
};

enum class TriggerPause { untilConditionEnds, untilPlugIn };
std::string triggerPauseRawValue(TriggerPause pause);

struct SelfArmCondition {
    bool holds = false;
    std::optional<std::string> item;
    std::optional<std::string> armedText;
    std::optional<TriggerPause> pause;
    bool operator==(const SelfArmCondition&) const = default;
};

// The state of the owner held by its switch (`SelfArmOwnerTraits::heldBySwitch`,
// Always On at Home) inside the arbiter; the arming core maintains
// `lastOnBattery` and `resumesAfterRecharge`.
struct AlwaysOnPolicy {
    bool ownsSession = false;
    bool paused = false;
    std::optional<bool> lastOnBattery;
    bool resumesAfterRecharge = false;
    bool operator==(const AlwaysOnPolicy&) const = default;
};

struct SelfArmWorld {
    bool onBattery = false;
    std::optional<bool> lidOpen;
    bool sessionActive = false;
    bool kernelRestorePending = false;
    bool thermalBlocked = false;
    bool alwaysOnModuleOn = false;
    bool batteryLow = false;
    bool pluggedInOnly = false;
    bool operator==(const SelfArmWorld&) const = default;
};

struct SelfArmEvent {
    enum class Case { turnedOn, requested, launch, pluggedIn, wake, recharged, lidOpened, sessionArmed };
    Case kind = Case::launch;
    SelfArmOwner owner;  // turnedOn and requested only

    static SelfArmEvent turnedOn(SelfArmOwner o) { return {Case::turnedOn, std::move(o)}; }
    static SelfArmEvent requested(SelfArmOwner o) { return {Case::requested, std::move(o)}; }
    static SelfArmEvent of(Case c) { return {c, {}}; }

    // The case name without its owner.
    std::string logName() const;
    bool operator==(const SelfArmEvent&) const = default;
};

enum class SelfArmSkip {
    paused, onBattery, lowBattery, sessionActive, lidClosed, lidUnreadable,
    kernelRestorePending, thermal, armFailed
};
std::string selfArmSkipRawValue(SelfArmSkip skip);

struct SelfArmAction {
    enum class Case { arm, join, leave, end, skip, notify };
    Case kind = Case::arm;
    SelfArmOwner owner;
    ArmEndReason reason;                     // end
    SelfArmSkip skip = SelfArmSkip::paused;  // skip

    static SelfArmAction arm(SelfArmOwner o) { return {Case::arm, std::move(o), {}, {}}; }
    static SelfArmAction join(SelfArmOwner o) { return {Case::join, std::move(o), {}, {}}; }
    static SelfArmAction leave(SelfArmOwner o) { return {Case::leave, std::move(o), {}, {}}; }
    static SelfArmAction end(SelfArmOwner o, ArmEndReason r) { return {Case::end, std::move(o), std::move(r), {}}; }
    static SelfArmAction skipped(SelfArmOwner o, SelfArmSkip s) { return {Case::skip, std::move(o), {}, s}; }
    static SelfArmAction notify(SelfArmOwner o) { return {Case::notify, std::move(o), {}, {}}; }

    bool operator==(const SelfArmAction&) const = default;
};

struct SelfArmArbiter {
    SelfArmArbiter() = default;
    // The triggers the modules declare, by module identifier.
    explicit SelfArmArbiter(SelfArmTriggers triggers) : triggers(std::move(triggers)) {}

    // The one trigger every user-written module shares.
    static SelfArmTrigger userModuleTrigger();

    SelfArmTriggers triggers;
    AlwaysOnPolicy alwaysOn;
    std::map<SelfArmOwner, SelfArmCondition> conditions;
    std::set<SelfArmOwner> members;
    std::set<SelfArmOwner> pausedByLastEnding;

    std::vector<SelfArmAction> decide(const SelfArmEvent& event, const SelfArmWorld& world);
    void recordCondition(const SelfArmOwner& owner, const std::optional<std::string>& item,
                         const std::optional<std::string>& armedText);
    std::vector<SelfArmAction> armed(const SelfArmOwner& owner, bool succeeded, const SelfArmWorld& world);
    std::vector<SelfArmAction> conditionEnded(const SelfArmOwner& owner);
    std::vector<SelfArmAction> alwaysOnTurnedOff();
    std::set<SelfArmOwner> sessionEnded(bool pausingAlwaysOn);
    void pauseUntilPlugIn();
    bool onlyChargerOwnersHold(bool alwaysOnHoldsOnBattery) const;
    bool hasAnythingToDecide(bool alwaysOnModuleOn) const;
    std::optional<SelfArmCondition> condition(const SelfArmOwner& owner) const;
    std::set<SelfArmOwner> sessionMembers() const;
    // The owner's declared trigger, the user modules' one for a "custom."
    // owner, none for any other.
    std::optional<SelfArmTrigger> trigger(const SelfArmOwner& owner) const;
    ArmEndReason endReason(const SelfArmOwner& owner, const std::optional<std::string>& item) const;
    // The owner whose trigger declares it is held by its switch; none when no module does.
    std::optional<SelfArmOwner> switchHolder() const;
    bool isSwitchHolder(const SelfArmOwner& owner) const;
    // A member of the session declares that it keeps the Mac armed against the arming control.
    bool heldAgainstArmingControl() const;
    // The notices the owners declare for a session they held that the unplug ended, in owner order.
    std::vector<SelfArmNotice> unpluggedNotices(const std::set<SelfArmOwner>& owners) const;

    bool operator==(const SelfArmArbiter&) const = default;

private:
    std::optional<SelfArmAction> switchRule(const SelfArmOwner& holder, const SelfArmEvent& event, const SelfArmWorld& world);
    std::optional<SelfArmAction> ownerRule(const SelfArmOwner& owner, const SelfArmEvent& event,
                                           const SelfArmWorld& world);
};
