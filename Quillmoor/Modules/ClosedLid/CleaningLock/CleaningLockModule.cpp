/*
 * Describes the lock to the rest of the application: the descriptor the catalog lists, the icon,
 * and the settings sentence with its two editable numbers. Stored settings are clamped whenever
 * they are read, and edits in the sentence are rounded and written back under the same keys, so
 * the next lock picks them up. The descriptor also carries the factory that makes the runtime for
 * a module host.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"

#include <algorithm>
#include <cmath>

#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

// Clamps on reading, because the store can hold any integer. With the cover's limits of 10 and
// 180, a stored 500 reads as 180 and a stored 3 as 10.
double limitedInteger(const Preferences::Defaults& defaults, const Preferences::Key<std::int64_t>& key, std::int64_t low,
                      std::int64_t high) {
    return double(std::clamp(defaults.value(key), low, high));
}

// The ends must match the limits in cleaningLockSeconds. A wider scale would let the user pick a
// length that the next read cuts back.
const InlineScale& coverScale() {
    static const InlineScale scale({10, 180}, std::vector<InlineScale::Band>{{60, 5}, {180, 15}});
    return scale;
}

// Has the same tie to the limits in cleaningLockEscHoldSeconds.
const InlineScale& holdScale() {
    static const InlineScale scale({2, 10}, 1);
    return scale;
}

std::shared_ptr<InlineNumber> secondsNumber(double value, const InlineScale& scale, const char* label,
                                            std::weak_ptr<Preferences::Defaults> weakDefaults,
                                            const Preferences::Key<std::int64_t>& key) {
    auto number = std::make_shared<InlineNumber>(
        std::trunc(value), scale, localized(label), [](double seconds) { return shortSecondsText(seconds); },
        [](double seconds) { return integerText(seconds); }, [](const std::string& text) { return parseSecondsText(text); });
    // The handler outlives this call, so it copies the key and holds the store weakly. An edit
    // made after the store is gone is dropped.
    number->onChange = [weakDefaults, key](double seconds) {
        // Rounding comes before the cast because the cast alone cuts: 59.9999 would be stored as
        // 59 instead of 60.
        if (auto store = weakDefaults.lock()) store->set(key, static_cast<std::int64_t>(std::llround(seconds)));
    };
    return number;
}

}  // namespace

const PixelGlyph& cleaningLockIcon() {
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        "....................uuuuuu......",
        "...................usssssdu.....",
        "..................usu....udu....",
        "..................sl......ld....",
        "..................sl......ld....",
        "..................sl......ld....",
        "................ssssssssssssss..",
        "................slllllllllllld..",
        "................slbbbbbbbbbbbd..",
        "................slbbbbbbbbbbbd..",
        "................slbbbiwwibbbbd..",
        "................slbbbiwwibbbbd..",
        "..ssssssssssssssslbbbbiibbbbbd..",
        "..sllllllllllllllbbbbbiibbbbbd..",
        "..slbbbdbbbdbbbdbbbbbbbbbbbbbd..",
        "..slbbbdbbbdbbbdbdddddddddddddu.",
        "..slddddddddddddddddddddddddddu.",
        "..slbbdbbbdbbbdbbbdbbbdbbbdbbdu.",
        "..slbbdbbbdbbbdbbbdbbbdbbbdbbdu.",
        "..sldddddddddddddddddddddddddd..",
        "..slbbbbbdbbbbbbbbbbbbbbdbbbbd..",
        "..slbbbbbdbbbbbbbbbbbbbbdbbbbd..",
        "..sldddddddddddddddddddddddddd..",
        "...sdddddddddddddddddddddddddu..",
        "....uuuuuuuuuuuuuuuuuuuuuuuuu...",
        "...nnnnnnnnnnnnnnnnnnnnnnnnnnn..",
        "................................",
        "................................",
    });
    return glyph;
}

double cleaningLockSeconds(const Preferences::Defaults& defaults) {
    return limitedInteger(defaults, cleaningLockSecondsKey, 10, 180);
}

double cleaningLockEscHoldSeconds(const Preferences::Defaults& defaults) {
    return limitedInteger(defaults, cleaningLockEscHoldSecondsKey, 2, 10);
}

std::shared_ptr<InlineSentence> cleaningLockSentence(Preferences::Defaults& defaults) {
    // Works only while a shared_ptr owns the store; for any other object shared_from_this throws.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    auto cover = secondsNumber(cleaningLockSeconds(defaults), coverScale(), "Cover length", weakDefaults, cleaningLockSecondsKey);
    auto hold = secondsNumber(cleaningLockEscHoldSeconds(defaults), holdScale(), "Esc hold", weakDefaults,
                              cleaningLockEscHoldSecondsKey);
    // The order of the slots matters: the cover length fills the first marker of the summary and
    // the Esc hold the second. The template is looked up anew on each call.
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(cover), InlineSlot::number(hold)},
                                            [] { return localized(cleaningLockSummary); });
}

#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockRuntime.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// Has external linkage only because the header declares it extern first; a plain const at this
// level would be private to its source file.
const char* const cleaningLockSummary =
    "Choose Lock for Cleaning in the menu bar and a black cover fills every screen for %1$@ with a countdown. Keys and clicks do nothing while it is up. Hold Esc for %2$@ to end it early; it always ends when the countdown runs out, or sooner if another app stays in front for 2 seconds. If Quillmoor arms while it is up, the cover ends at once so the menu bar can show it.";

ModuleDescriptor cleaningLockModule() {
    const ModuleNeed need = accessibilityNeed("So the cleaning cover also blocks the media, volume and brightness keys and Caps Lock.");
    QuillModule m;
    // The runtime looks the module up in the catalog by this same string, so a change here alone
    // would keep the lock from ever starting.
    m.id = "cleaningLock";
    m.group = ModuleGroup::ID::keyboard;
    m.name = "Cleaning Lock";
    m.enabledKey = cleaningLockEnabledKey.name;
    m.taglineSource = "Lock the keyboard and trackpad while you wipe them.";
    m.keywords = {"clean", "cleaning", "wipe", "dust", "keyboard", "trackpad", "lock", "cover", "kiosk"};
    m.summarySource = cleaningLockSummary;
    m.icon = cleaningLockIcon();
    // The text names 60 and 3 seconds outright. These are the fallback values of the two keys and
    // do not follow the user's settings, so a new default has to be carried over by hand.
    m.walkthrough = {
        {"Wipe without typing",
         "Choose Lock for Cleaning in the menu bar. A cover fills every screen for 60 seconds while keys and clicks do nothing. Hold Esc for 3 seconds to end it early.",
         {108, 72},
         cleaningLockPage},
    };
    m.sentence = cleaningLockSentence;
    m.values = {cleaningLockSecondsKey, cleaningLockEscHoldSecondsKey};
    m.didTurnOn = [need] { guideWhileMissing(need); };
    m.access = accessWhileMissing(need);
    // Passes only the host, so the runtime takes the live environment and the standard defaults.
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return CleaningLockRuntime::make(host); }};
}
