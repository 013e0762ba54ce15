/*
 * Reads and writes a user module's settings in the preferences, under keys that start with the
 * module's slug. Writes store what they are given without checking it against the manifest; the
 * reads apply bounds, defaults and validity, and do not write the corrected value back. A manifest
 * whose limits change therefore takes effect at the next read.
 */
#include "Quillmoor/Modules/UserModules/CustomModuleStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "QuillmoorModuleKit/Manifest/ManifestParser.h"

namespace {

// Brings the numeric types a preference may hold to one integer, with true as 1 and false as 0.
// Anything else, such as a string, gives none, which the caller turns into the default.
std::optional<int64_t> storedNumber(const std::optional<Preferences::Value>& value) {
    if (!value) return std::nullopt;
    if (const auto* n = value->get<std::int64_t>()) return *n;
    if (const auto* b = value->get<bool>()) return *b ? 1 : 0;
    if (const auto* d = value->get<double>()) {
        // A number too large for an integer reads as its nearest end.
        if (std::isnan(*d)) return std::nullopt;
        // The limit lies just below 2^63, about 9.22e18, because casting a double beyond the
        // integer's range is undefined. Below it the cast drops the fraction: 7.9 reads as 7.
        if (*d >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (*d <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

int64_t bounded(int64_t n, int64_t min, int64_t max) { return std::min(std::max(n, min), max); }

}  // namespace

int64_t CustomModuleStore::integer(const CustomModuleValue& value) const {
    const auto stored = storedNumber(defaults->objectForKey(key(value)));
    return std::visit(
        [&](const auto& kind) -> int64_t {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, CustomModuleValue::Apps>) {
                return 0;
            } else if constexpr (std::is_same_v<K, CustomModuleValue::Choice>) {
                // An index out of range gives the default, not the nearest end: a stored 2 does
                // not become 1.
                return stored && (*stored == 0 || *stored == 1) ? *stored : kind.defaultValue;
            } else {
                // The default is bounded as well. With bounds of 5 to 60, a stored 200 reads as
                // 60, and so does a missing value whose default is 90.
                return bounded(stored.value_or(kind.defaultValue), kind.min, kind.max);
            }
        },
        value.kind);
}

std::vector<std::string> CustomModuleStore::apps(const CustomModuleValue& value) const {
    const auto* kind = std::get_if<CustomModuleValue::Apps>(&value.kind);
    if (!kind) return {};
    std::vector<std::string> list = kind->defaultValue;
    if (const auto stored = defaults->objectForKey(key(value))) {
        if (const auto* array = stored->get<Preferences::Array>()) {
            std::vector<std::string> strings;
            // One element that is not a string rejects the whole array, and the default list
            // stands. An empty array passes, so a list the user emptied stays empty.
            const bool allStrings = std::all_of(array->begin(), array->end(), [&](const Preferences::Value& v) {
                const auto* s = v.get<std::string>();
                if (s) strings.push_back(*s);
                return s != nullptr;
            });
            if (allStrings) list = std::move(strings);
        }
    }
    std::vector<std::string> valid;
    for (auto& id : list) {
        // Counts only valid identifiers, so invalid ones ahead in the list take no place from
        // later ones. The default list goes through the same filter.
        if (valid.size() == static_cast<size_t>(ModuleLimits::appCount)) break;
        if (ManifestParser::isBundleID(id)) valid.push_back(std::move(id));
    }
    return valid;
}

void CustomModuleStore::setInteger(int64_t number, const CustomModuleValue& value) const {
    defaults->set(key(value), static_cast<long long>(number));
}

void CustomModuleStore::setRounded(double number, const CustomModuleValue& value) const {
    // NaN has no integer to stand for it, so the stored value is left as it was.
    if (std::isnan(number)) return;
    const double rounded = std::round(number);  // halves away from zero
    const int64_t n = rounded >= 9.2e18    ? std::numeric_limits<int64_t>::max()
                      : rounded <= -9.2e18 ? std::numeric_limits<int64_t>::min()
                                           : static_cast<int64_t>(rounded);
    setInteger(n, value);
}

void CustomModuleStore::setApps(const std::vector<std::string>& bundleIDs, const CustomModuleValue& value) const {
    Preferences::Array array(bundleIDs.begin(), bundleIDs.end());
    defaults->set(key(value), std::move(array));
}

void CustomModuleStore::removeAll(const std::string& slug, Preferences::Defaults& defaults) {
    // The prefix ends in a dot, so removing "timer" leaves the keys of "timer2" alone.
    const std::string start = prefix(slug);
    for (const auto& [key, value] : defaults.dictionaryRepresentation())
        if (key.compare(0, start.size(), start) == 0) defaults.removeObject(key);
}

std::vector<ModuleValue> customModuleValues(const CustomModuleManifest& manifest, const std::string& slug) {
    std::vector<ModuleValue> values;
    for (const auto& value : manifest.description.values) {
        ModuleValue entry{CustomModuleStore::valueKey(slug, value.key), std::nullopt};
        std::visit(
            [&](const auto& kind) {
                using K = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<K, CustomModuleValue::Apps>) {
                    entry.defaultValue = Preferences::Value(Preferences::Array(kind.defaultValue.begin(), kind.defaultValue.end()));
                } else {
                    // The same integer type that setInteger writes; for a choice it is the index
                    // of the default option.
                    entry.defaultValue = Preferences::Value(static_cast<long long>(kind.defaultValue));
                }
            },
            value.kind);
        values.push_back(std::move(entry));
    }
    return values;
}
