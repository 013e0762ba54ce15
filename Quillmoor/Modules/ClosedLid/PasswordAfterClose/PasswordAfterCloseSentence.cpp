/*
 * Builds the settings sentence with its two inline choices and keeps it in step with the stored
 * settings. Picking an option writes its setting through onChange, a closure works out the
 * template from the current indexes, and reload copies the stored values back into the choices. In
 * both choices index 1 stands for a stored true and index 0 for false. The callbacks hold the
 * preferences and the choices weakly, so they keep neither alive.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseSentence.h"

#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseRuntime.h"
#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

// What the templates share after their opening sentence.
constexpr const char* unlockText =
    " The next unlock needs your password or your Apple Watch, and Touch ID comes back on right after it.";
constexpr const char* displayText = " With an external display connected, closing the lid changes nothing.";
constexpr const char* tailText =
    " If Touch ID for unlocking is already off for this Mac, it stays as it is. If Quillmoor quits first, Touch ID comes back "
    "on then. macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.";

}  // namespace

// Both indexes are compared with 1, so another value reads like 0. With (0, 0) the text is the
// second opening, the unlock part, the display part and the tail. With (1, 0) the display part
// drops out, because closing the lid then does have an effect with a display connected.
std::string passwordAfterCloseTemplate(int externalDisplayIndex, int delayIndex) {
    std::string text = delayIndex == 1
                           ? "When you close the lid %1$@, your Mac locks %2$@ and Quillmoor turns off Touch ID for unlocking, for "
                             "everyone who uses this Mac."
                           : "When you close the lid %1$@, Quillmoor locks your Mac %2$@ and turns off Touch ID for unlocking, for "
                             "everyone who uses this Mac, even if your Mac normally waits before asking for the password.";
    text += unlockText;
    if (externalDisplayIndex != 1) text += displayText;
    text += tailText;
    return text;
}

std::shared_ptr<InlineSentence> passwordAfterCloseSentence(Preferences::Defaults& defaults) {
    auto display = std::make_shared<InlineChoice>(
        std::vector<std::string>{localized("with no external display connected"), localized("even with an external display connected")},
        defaults.value(PasswordAfterCloseRuntime::withExternalDisplayKey) ? 1 : 0, localized("External display"));
    auto delay = std::make_shared<InlineChoice>(std::vector<std::string>{localized("at once"), localized("after your usual delay")},
                                                defaults.value(PasswordAfterCloseRuntime::usualDelayKey) ? 1 : 0,
                                                localized("When it locks"));
    // shared_from_this needs defaults to be owned by a shared_ptr already.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    display->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(PasswordAfterCloseRuntime::withExternalDisplayKey, index == 1);
    };
    delay->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(PasswordAfterCloseRuntime::usualDelayKey, index == 1);
    };
    std::weak_ptr<InlineChoice> weakDisplay = display, weakDelay = delay;
    // Slot order matters: slot 0 fills %1$@ and slot 1 fills %2$@ in both openings.
    auto sentence = std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::choice(display), InlineSlot::choice(delay)},
                                                     [weakDisplay, weakDelay] {
                                                         const auto d = weakDisplay.lock();
                                                         const auto l = weakDelay.lock();
                                                         // A choice that is gone counts as index 0, its first
                                                         // option.
                                                         return localized(passwordAfterCloseTemplate(d ? d->index() : 0, l ? l->index() : 0));
                                                     });
    sentence->reload = [weakDefaults, weakDisplay, weakDelay] {
        auto store = weakDefaults.lock();
        // Without a store there is nothing to read, and the choices keep their indexes.
        if (!store) return;
        if (auto d = weakDisplay.lock()) d->select(store->value(PasswordAfterCloseRuntime::withExternalDisplayKey) ? 1 : 0, false);
        if (auto l = weakDelay.lock()) l->select(store->value(PasswordAfterCloseRuntime::usualDelayKey) ? 1 : 0, false);
    };
    return sentence;
}
