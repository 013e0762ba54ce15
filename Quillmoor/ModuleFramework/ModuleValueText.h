#pragma once
// The texts and parsers of the numbers in module sentences: durations in
// minutes and seconds, percentages and whole numbers. Every parser answers
// none for text it cannot read, including non-finite or out-of-range numbers.

#include "QuillmoorDesign/Inline/InlineList.h"
#include "QuillmoorDesign/Inline/InlineValue.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Texts; each first takes the nearest whole number, halves away from zero.
std::string minutesText(double minutes);
// In the given locale (an ICU identifier such as "en_US"); capitalized by words for English.
std::string titleMinutesText(long long minutes, const std::string& localeIdentifier);
std::string minutesEditText(double minutes);
std::string secondsText(double seconds);
std::string shortSecondsText(double seconds);
std::string percentText(double percent);
std::string integerText(double value);

// Parsers.
std::optional<long long> parseMinutes(const std::string& text);
std::optional<double> minutesFromText(const std::string& text);       // a bare number up to 12 is hours
std::optional<double> minutesValueFromText(const std::string& text);  // a bare number is minutes
std::optional<double> parseSecondsText(const std::string& text);
std::optional<double> parsePercentText(const std::string& text);
// A plain decimal number in the C locale, the whole text, finite.
std::optional<double> parseDouble(const std::string& text);
// Optional sign and base-10 digits, within 64 bits.
std::optional<long long> parseInteger(const std::string& text);

// The literal between the two slots of a localized two-slot pattern such as
// "%1$@, %2$@", or the fallback when the pattern has another shape.
std::string templateSeparator(const std::string& pattern, const std::string& fallback);

// Joiners of pick lists: "a, b and c" (Arm on a Schedule's hours) and "a, b or c".
InlinePickList::Join listJoinersAnd();
InlinePickList::Join listJoinersOr();

// The shared scale of long minute values: 15 to 720 minutes, in steps of 15
// up to 60, of 30 up to 240 and of 60 up to 720.
const InlineScale& moduleMinutesScale();

// Keeps pick-list items stable between rebuilds: the same key gets the same
// item object back; items of keys no longer present are let go.
template <class Key, class Item = InlinePickList::Item>
class ModulePickItems {
public:
    std::vector<std::shared_ptr<Item>> items(const std::vector<Key>& keys,
                                             const std::function<std::shared_ptr<Item>(const Key&)>& make) {
        std::map<Key, std::shared_ptr<Item>> fresh;
        std::vector<std::shared_ptr<Item>> result;
        result.reserve(keys.size());
        for (const auto& key : keys) {
            std::shared_ptr<Item> item;
            if (auto placed = fresh.find(key); placed != fresh.end()) item = placed->second;
            else if (auto cached = cache.find(key); cached != cache.end()) item = cached->second;
            else item = make(key);
            fresh[key] = item;
            result.push_back(item);
        }
        cache = std::move(fresh);
        return result;
    }

    std::map<Key, std::shared_ptr<Item>> cache;
};
