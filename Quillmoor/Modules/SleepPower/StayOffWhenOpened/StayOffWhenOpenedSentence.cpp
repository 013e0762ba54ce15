/*
 * Builds one of two sentences, each with a single slot, from the state at the moment of the call.
 * Usually the slot is a two-way choice that writes straight to the preferences; while a restore is
 * held up by approval, it is a picker that runs the turn-on action. Nothing is cached, so a later
 * change of state shows only when the sentence is built again.
 */
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedSentence.h"

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpened.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"

// Also serves as the catalog summary. %1$@ marks the place of the slot, so a translation has to
// keep it.
const char* const stayOffWhenOpenedSummary =
    "When your Mac is shut down, %1$@ no longer turns it on. Press the power button to start it. With Always On While Plugged In "
    "on, connecting power still starts it, so a home Mac whose battery ran out comes back on the charger. Turn the module off and "
    "your own startup setting comes back; turn it off before you delete Quillmoor. macOS asks you once to allow Quillmoor in Login "
    "Items. You confirm it with Touch ID or your password.";

namespace {

const char* const restoreWaitingTemplate =
    "Your own startup setting comes back once you allow Quillmoor in %1$@. macOS asks for this once. When your Mac is shut down, "
    "Stay Off When Opened keeps opening the lid or connecting power from turning it on; press the power button to start it.";

// The module is off, its change is still on record and the helper waits for approval.
bool restoreWaitsForApproval(Preferences::Defaults& defaults) {
    // All three checks must hold. While the module is on, the choice stays visible even if
    // approval is missing, and without a record there is nothing to restore.
    if (defaults.value(StayOffWhenOpenedRuntime::enabledKey)) return false;
    // shared_from_this() needs defaults to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    if (!RestoreJournal::make(defaults.shared_from_this())->contains(StayOffWhenOpenedRuntime::moduleID)) return false;
    return builtInModuleEnvironment().helperRegistrationStatus() == HelperRegistrationStatus::requiresApproval;
}

}  // namespace

std::shared_ptr<InlineSentence> stayOffWhenOpenedSentence(Preferences::Defaults& defaults, const std::function<void()>& turnOnAccess) {
    if (restoreWaitsForApproval(defaults)) {
        const std::string title = localized("Login Items");
        auto loginItems = std::make_shared<InlinePicker>(title, title, localized("Allow Quillmoor in Login Items"));
        // Captures by value, since the picker outlives this call. Both functions are tested first
        // because calling an empty std::function throws, and done gets the same title back, so the
        // slot's text does not change.
        loginItems->choose = [turnOnAccess, title](QWidget*, InlinePicker::Completion done) {
            if (turnOnAccess) turnOnAccess();
            if (done) done(title);
        };
        return std::make_shared<InlineSentence>(localized(restoreWaitingTemplate), std::vector<InlineSlot>{InlineSlot::picker(loginItems)});
    }
    // The order of the options is the meaning of the index: 0 is lid and power, 1 is the lid only.
    // onChange below relies on it, so reordering them would store the opposite choice.
    auto choice = std::make_shared<InlineChoice>(std::vector<std::string>{localized("opening the lid or connecting power"), localized("opening the lid")},
                                                 defaults.value(StayOffWhenOpenedRuntime::lidOnlyKey) ? 1 : 0, localized("What stays off"));
    // Held weakly so that an open page does not keep the store alive; once the store is gone, a
    // click writes nothing.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    choice->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(StayOffWhenOpenedRuntime::lidOnlyKey, index == 1);
    };
    return std::make_shared<InlineSentence>(localized(stayOffWhenOpenedSummary), std::vector<InlineSlot>{InlineSlot::choice(choice)});
}
