/*
 * Keeps the catalog of modules and answers questions about its entries: their texts, whether
 * stored values differ from the defaults, and which entries match a search. One process-wide
 * catalog is installed whole or made at its first reading, and module() looks entries up in it
 * through shared(). matching() passes each entry through availability, the filter and then the
 * search, where query and entry text are folded alike so that case and accents do not matter.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/ModuleFramework/QuillModule.h"

#include "Quillmoor/ModuleFramework/Art/ModuleTones.h"
#include "QuillmoorTokens/Localize.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// The order matters: assemble() pairs this list with its names by index and fills the groups in
// this order. fromRaw() knows only the groups listed here.
const ModuleGroup::ID allGroupIDs[] = {
    ModuleGroup::ID::agents, ModuleGroup::ID::keyboard, ModuleGroup::ID::sound, ModuleGroup::ID::power,
    ModuleGroup::ID::time, ModuleGroup::ID::awake, ModuleGroup::ID::sessions, ModuleGroup::ID::security,
    ModuleGroup::ID::triggers, ModuleGroup::ID::custom};

// Preference values compare as the platform's objects do: numbers by value,
// whatever their storage, so a stored 15 equals the default 15.
bool sameObject(const Preferences::Value& a, const Preferences::Value& b) {
    auto number = [](const Preferences::Value& v) -> std::optional<double> {
        // A bool counts as 1 or 0, so a stored true equals a default of 1.
        if (auto x = v.get<bool>()) return *x ? 1.0 : 0.0;
        if (auto x = v.get<std::int64_t>()) return static_cast<double>(*x);
        if (auto x = v.get<double>()) return *x;
        return std::nullopt;
    };
    auto na = number(a), nb = number(b);
    // Once one side is a number the other must be one too; a number never equals a string.
    if (na || nb) return na && nb && *na == *nb;
    auto arrayA = a.get<Preferences::Array>(), arrayB = b.get<Preferences::Array>();
    if (arrayA || arrayB) {
        if (!arrayA || !arrayB || arrayA->size() != arrayB->size()) return false;
        for (size_t i = 0; i < arrayA->size(); ++i) {
            // Elements follow the same number rule, so an array holding the integer 15 equals one
            // holding 15.0.
            if (!sameObject((*arrayA)[i], (*arrayB)[i])) return false;
        }
        return true;
    }
    return a == b;
}

// Case-, diacritic- and width-insensitive form, without a locale.
std::string folded(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The decomposition splits an accented letter into base and mark and turns full-width forms
    // into plain ones; the loop then drops the marks, so "É" ends as "e". ICU owns the instance,
    // so it is not deleted. Without it the text is still case-folded.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfkd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // Advances by one or two UTF-16 units, so a surrogate pair is read as one character.
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    std::string out;
    stripped.toUTF8String(out);
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString current;
    auto flush = [&] {
        // Runs of white space add no empty words, so a blank search gives an empty list. The flush
        // after the loop keeps the last word, which has no space behind it.
        if (current.isEmpty()) return;
        std::string word;
        current.toUTF8String(word);
        out.push_back(word);
        current.remove();
    };
    for (int32_t i = 0; i < source.length();) {
        UChar32 c = source.char32At(i);
        if (u_isUWhiteSpace(c)) flush();
        else current.append(c);
        i += U16_LENGTH(c);
    }
    flush();
    return out;
}

}  // namespace

std::string ModuleGroup::rawValue(ID id) {
    switch (id) {
    case ID::agents: return "agents";
    case ID::keyboard: return "keyboard";
    case ID::sound: return "sound";
    case ID::power: return "power";
    case ID::time: return "time";
    case ID::awake: return "awake";
    case ID::sessions: return "sessions";
    case ID::security: return "security";
    case ID::triggers: return "triggers";
    case ID::custom: return "custom";
    }
    return "custom";
}

std::optional<ModuleGroup::ID> ModuleGroup::fromRaw(const std::string& raw) {
    for (auto id : allGroupIDs) {
        // Searches through rawValue(), so the two directions cannot drift apart.
        if (rawValue(id) == raw) return id;
    }
    return std::nullopt;
}

// A custom module's own texts are shown as they stand and are not looked up for translation.
std::string QuillModule::localizedName() const { return role == Role::custom ? name : Quill::localize(name); }

std::string QuillModule::localizedTagline() const {
    return role == Role::custom ? taglineSource : Quill::localize(taglineSource);
}

std::string QuillModule::summary() const {
    if (sentence) {
        // The sentence is built from the standard store, so the summary shows current values. The
        // fixed text serves when there is no builder or it returns null.
        if (auto built = sentence(*Preferences::Defaults::standard())) return built->plainText();
    }
    return role == Role::custom ? summarySource : Quill::localize(summarySource);
}

std::optional<std::string> QuillModule::releaseBadge() const {
    if (release == ModuleRelease::beta) return Quill::localize("Beta");
    return std::nullopt;
}

bool QuillModule::hasNonDefaultValues(const Preferences::Defaults& defaults) const {
    for (const auto& value : values) {
        auto stored = defaults.objectForKey(value.key);
        if (!stored) continue;
        // A key with nothing stored counts as unchanged, but a stored value without a declared
        // default counts as changed.
        if (!value.defaultValue) return true;
        if (!sameObject(*stored, *value.defaultValue)) return true;
    }
    return false;
}

void QuillModule::resetValues(Preferences::Defaults& defaults) const {
    for (const auto& value : values) defaults.removeObject(value.key);
}

std::string QuillModule::searchText(const std::vector<ModuleGroup>& groups) const {
    // The source name goes in beside the localized one, as does the group's below, so a search
    // finds either.
    std::vector<std::string> parts = {localizedName(), localizedTagline(), summary(), name};
    parts.insert(parts.end(), keywords.begin(), keywords.end());
    if (auto found = ModuleCatalog::group(group, groups)) {
        parts.push_back(Quill::localize(found->name));
        parts.push_back(found->name);
    }
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

std::vector<ModuleFilter::Segment> ModuleFilter::chipItems(int onCount) {
    return {{Quill::localize("All"), std::nullopt}, {Quill::localize("On"), std::to_string(onCount)}};
}

namespace {

// `make` and the writes to `catalog` are guarded by `making`; `pending` lets a reader skip the
// lock once the catalog is there.
struct InstalledCatalog {
    ModuleCatalog catalog;
    // Set while the catalog is still to be made at its first reading.
    std::function<ModuleCatalog()> make;
    std::atomic<bool> pending{false};
    std::mutex making;
};

InstalledCatalog& installedCatalog() {
    // Allocated once and never deleted, so it can still be read while other static objects are
    // destroyed at exit.
    static InstalledCatalog* installed = new InstalledCatalog();
    return *installed;
}

}  // namespace

void ModuleCatalog::install(ModuleCatalog catalog) {
    auto& installed = installedCatalog();
    std::lock_guard lock(installed.making);
    installed.make = nullptr;
    installed.catalog = std::move(catalog);
    // Stored last with release order, so a reader that sees false also sees the finished catalog.
    installed.pending.store(false, std::memory_order_release);
}

void ModuleCatalog::installOnFirstRead(std::function<ModuleCatalog()> make) {
    auto& installed = installedCatalog();
    std::lock_guard lock(installed.making);
    installed.make = std::move(make);
    installed.catalog = {};
    // An empty `make` leaves nothing pending; shared() then returns the empty catalog and does not
    // call an empty function.
    installed.pending.store(static_cast<bool>(installed.make), std::memory_order_release);
}

const ModuleCatalog& ModuleCatalog::shared() {
    auto& installed = installedCatalog();
    if (installed.pending.load(std::memory_order_acquire)) {
        std::lock_guard lock(installed.making);
        // Asked again under the lock, because another thread may have made the catalog while this
        // one waited.
        if (installed.pending.load(std::memory_order_relaxed)) {
            // `make` runs with the lock held, so it must not call shared() or an install function
            // itself. The exchange lets go of the stored function and what it captured.
            installed.catalog = std::exchange(installed.make, nullptr)();
            installed.pending.store(false, std::memory_order_release);
        }
    }
    return installed.catalog;
}

std::optional<QuillModule> ModuleCatalog::module(const std::string& id) {
    for (const auto& entry : shared().modules) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

ModuleCatalog ModuleCatalog::assemble(std::vector<QuillModule> entries) {
    ModuleCatalog catalog;
    // Must stay in step with `allGroupIDs`, entry by entry. These are source names, translated
    // where they are used.
    const char* names[] = {"Agents", "Keyboard", "Sound", "Power", "Time", "Awake", "Sessions", "Security",
                           "Triggers", "Custom"};
    for (size_t i = 0; i < std::size(allGroupIDs); ++i) {
        catalog.groups.push_back({allGroupIDs[i], names[i], ModuleArt::groupGlyph(allGroupIDs[i])});
    }
    for (auto& entry : entries) {
        // Entries marked devOnly are left out; the rest keep their given order.
        if (entry.release != ModuleRelease::devOnly) catalog.modules.push_back(std::move(entry));
    }
    return catalog;
}

std::optional<ModuleGroup> ModuleCatalog::group(ModuleGroup::ID id, const std::vector<ModuleGroup>& groups) {
    for (const auto& group : groups) {
        if (group.id == id) return group;
    }
    return std::nullopt;
}

std::vector<QuillModule> ModuleCatalog::matching(const std::vector<ModuleGroup>& groups,
                                                 const std::vector<QuillModule>& entries,
                                                 const std::string& searchText, const ModuleFilter& filter,
                                                 const Preferences::Defaults& defaults,
                                                 const std::map<std::string, bool>& pendingSwitches) {
    std::vector<std::string> query;
    // Folded once here, not again for every entry.
    for (const auto& word : words(searchText)) query.push_back(folded(word));

    std::vector<QuillModule> kept;
    for (const auto& entry : entries) {
        // An entry without an availability check counts as available.
        if (entry.isAvailable && !entry.isAvailable()) continue;
        bool passes = true;
        switch (filter.kind) {
        case ModuleFilter::Kind::all: break;
        case ModuleFilter::Kind::on:
            // A switch still pending wins over the stored setting, whether it turns the module on
            // or off.
            if (auto pending = pendingSwitches.find(entry.id); pending != pendingSwitches.end()) {
                passes = pending->second;
            } else {
                // A maker entry does not count as on through its stored key; only a pending switch
                // can let it pass.
                passes = entry.role != QuillModule::Role::maker && defaults.boolForKey(entry.enabledKey);
            }
            break;
        case ModuleFilter::Kind::group: passes = entry.group == filter.groupID; break;
        }
        if (!passes) continue;
        if (!query.empty()) {
            const std::string haystack = folded(entry.searchText(groups));
            // Every word must occur somewhere in the text, in any order and also inside longer
            // words: "ound key" fits an entry with both "Sound" and "Keyboard".
            bool all = true;
            for (const auto& word : query) {
                if (haystack.find(word) == std::string::npos) { all = false; break; }
            }
            if (!all) continue;
        }
        kept.push_back(entry);
    }
    return kept;
}
