#pragma once
// How a self-arming module wants the self-arm arbiter to treat it. The module
// declares it in its descriptor, beside its catalog entry, and the arbiter
// reads it from there: no table elsewhere knows a module's traits by its id.

#include <map>
#include <optional>
#include <string>

namespace Preferences {
class Defaults;
}

struct SelfArmOwnerTraits {
    // Arms only while the lid reads open.
    bool needsLidOpen = false;
    // A successful arm is followed by the armed notice.
    bool notifiesWhenArmed = false;
    // Considered only on its own report, never at launch, plug-in, wake,
    // recharge, lid-open or another owner's arm.
    bool ownRequestOnly = false;
    // May arm, and keep a session, on battery; a session held only by owners
    // that may not ends when the Mac runs on battery.
    bool mayArmOnBattery = false;
    // Its switch is its condition: it reports none, is considered before
    // every other owner on every decision, and the arbiter keeps its state in
    // `AlwaysOnPolicy` (owns the session, paused until the next plug-in). At
    // most one module declares it.
    bool heldBySwitch = false;
    bool operator==(const SelfArmOwnerTraits&) const = default;
};

// Why the session ends when the owner was its last member and its condition ended.
enum class SelfArmEnding {
    byItem,            // the owner's item ended ("Trigger ended" without one)
    disarmed,
    connectionsEnded,
    sleepUntilReset,
};

// A user notification an owner declares; its texts are the English keys of
// the "Localizable" table.
struct SelfArmNotice {
    std::string identifier;
    std::string title;
    std::string body;
    bool operator==(const SelfArmNotice&) const = default;
};

struct SelfArmTrigger {
    SelfArmOwnerTraits traits;
    // Place among the triggers considered on a world event, lowest first;
    // user-written modules come after every built-in one.
    int rank = 0;
    SelfArmEnding ending = SelfArmEnding::byItem;
    // Posted once the unplug's disarm is confirmed, when this owner held the session.
    std::optional<SelfArmNotice> unpluggedNotice;
    // While it holds the session the status item's arming control is ignored.
    bool keepsArmedAgainstArmingControl = false;
    // A trigger held by its switch: the Boolean preference that is the
    // switch, and how the stored choices read whether it also arms on
    // battery (none: it does).
    std::string switchKey;
    bool (*armsOnBattery)(const Preferences::Defaults&) = nullptr;
    bool operator==(const SelfArmTrigger&) const = default;
};

// The declared triggers by module identifier.
using SelfArmTriggers = std::map<std::string, SelfArmTrigger>;
