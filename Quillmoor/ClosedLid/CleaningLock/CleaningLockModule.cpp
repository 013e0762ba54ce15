/*
 * Links two stored durations to the number controls of a settings sentence, and holds the module's
 * icon. Reading goes through limitedInteger, which limits what is stored; each control then starts
 * from that value and writes back through its own onChange. The limits stand both in the readers
 * and in the scales, and the two must agree.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/ClosedLid/CleaningLock/CleaningLockModule.h"

#include <algorithm>
#include <cmath>

#include "Quillmoor/ModuleFramework/BuiltInModuleData.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Shared/Localized.h"

namespace {

std::string summarySource() {
    for (const auto& data : builtInModuleData())
        if (data.id == "cleaningLock") return data.summary;
    return {};
}

double limitedInteger(const Preferences::Defaults& defaults, const char* key, long long fallback, long long low, long long high) {
    // Absent differs from zero: no value gives the fallback, while a stored 0 is raised to the low
    // limit.
    if (!defaults.objectForKey(key)) return double(fallback);
    // With limits 10 and 180, a stored 500 reads as 180 and a stored 3 as 10. The stored value
    // itself is not corrected.
    return double(std::clamp<long long>(defaults.integerForKey(key), low, high));
}

const InlineScale& coverScale() {
    // The range 10 to 180 repeats the limits in cleaningLockSeconds. A wider range here would let
    // the user pick a value that reads back changed.
    static const InlineScale scale({10, 180}, std::vector<InlineScale::Band>{{60, 5}, {180, 15}});
    return scale;
}

const InlineScale& holdScale() {
    // Repeats the limits 2 and 10 of cleaningLockEscHoldSeconds, for the same reason.
    static const InlineScale scale({2, 10}, 1);
    return scale;
}

std::shared_ptr<InlineNumber> secondsNumber(double value, const InlineScale& scale, const char* label,
                                            std::weak_ptr<Preferences::Defaults> weakDefaults, const char* key) {
    auto number = std::make_shared<InlineNumber>(
        std::trunc(value), scale, localized(label), [](double seconds) { return shortSecondsText(seconds); },
        [](double seconds) { return integerText(seconds); }, [](const std::string& text) { return parseSecondsText(text); });
    // The key is captured as a bare pointer, so it must outlive the control. The callers pass
    // constants that last as long as the program.
    number->onChange = [weakDefaults, key](double seconds) {
        // Rounded to a whole number because limitedInteger reads an integer back: 59.6 is stored
        // as 60.
        if (auto store = weakDefaults.lock()) store->set(key, static_cast<long long>(std::llround(seconds)));
    };
    return number;
}

}  // namespace

const PixelGlyph& cleaningLockIcon() {
    // A picture of 32 rows, one letter per cell, in the same eight letters as ModuleArt's tones.
    // It is built on the first call and kept, so the returned reference stays valid.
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
    return limitedInteger(defaults, cleaningLockSecondsKey, 60, 10, 180);
}

double cleaningLockEscHoldSeconds(const Preferences::Defaults& defaults) {
    return limitedInteger(defaults, cleaningLockEscHoldSecondsKey, 3, 2, 10);
}

std::shared_ptr<InlineSentence> cleaningLockSentence(Preferences::Defaults& defaults) {
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    auto cover = secondsNumber(cleaningLockSeconds(defaults), coverScale(), "Cover length", weakDefaults, cleaningLockSecondsKey);
    auto hold = secondsNumber(cleaningLockEscHoldSeconds(defaults), holdScale(), "Esc hold", weakDefaults,
                              cleaningLockEscHoldSecondsKey);
    // The text is given as a function, so the summary is looked up and localised when that runs,
    // not once here.
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::number(cover), InlineSlot::number(hold)},
                                            [] { return localized(summarySource()); });
}
