/*
 * Supplies the behaviour behind the manifest's plain structs: the name tables that the parser
 * reads and quotes in its messages, the splitting of a description into text and placeholders, and
 * equality. The comparison operators call each other from the manifest down to its values, rules
 * and condition trees, comparing text through canonicallyEqual and, where a struct has a kind or
 * type tag, looking only at the fields that tag gives a meaning. The tables are function-local
 * statics that are built on first use and not changed afterwards. Some of them must stay in step
 * with the declaration order of an enum or variant, because an index is turned into a name or
 * back.
 */
#include "QuillmoorModuleKit/Manifest/CustomModuleManifest.h"

#include "QuillmoorModuleKit/Text/UnicodeText.h"

using QuillModuleText::canonicallyEqual;

// Allows 1 to 24 ASCII letters, digits and underscores, starting with a letter: "limit_2" passes,
// "2nd" and "my-limit" do not. Counting bytes equals counting characters here, since a non-ASCII
// byte is refused anyway.
bool CustomModuleValue::isValidKey(std::string_view key) {
    if (key.empty() || key.size() > 24) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(key[0])) return false;
    for (char c : key)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

const std::vector<std::string>& CustomModuleValue::kindNames() {
    // The order must match the alternatives of the Kind variant, because name() uses the variant's
    // index as the position in this list: a Percent has index 2 and so reads "percent".
    static const std::vector<std::string> names{"duration", "minutes", "percent", "number", "choice", "apps"};
    return names;
}

std::string CustomModuleValue::name(const Kind& kind) { return kindNames()[kind.index()]; }

// Relies on variant order: Duration, Minutes, Percent and Number hold indexes 0 to 3. An
// alternative inserted before Choice shifts this test, isTime and name() together.
bool CustomModuleValue::isNumeric(const Kind& kind) { return kind.index() <= 3; }

bool CustomModuleValue::isTime(const Kind& kind) { return kind.index() <= 1; }

bool operator==(const CustomModuleValue& a, const CustomModuleValue& b) {
    if (!canonicallyEqual(a.key, b.key) || a.kind.index() != b.kind.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            // Cannot throw, because the indexes were found equal above and both variants therefore
            // hold the same alternative.
            const T& y = std::get<T>(b.kind);
            if constexpr (std::is_same_v<T, CustomModuleValue::Number>) {
                return x.defaultValue == y.defaultValue && x.min == y.min && x.max == y.max && x.step == y.step &&
                       canonicallyEqual(x.unit, y.unit) && canonicallyEqual(x.unitPlural, y.unitPlural);
            } else if constexpr (std::is_same_v<T, CustomModuleValue::Choice>) {
                return canonicallyEqual(x.options, y.options) && x.defaultValue == y.defaultValue;
            } else if constexpr (std::is_same_v<T, CustomModuleValue::Apps>) {
                return canonicallyEqual(x.defaultValue, y.defaultValue);
            } else {
                // Duration, Minutes and Percent share this branch, since they have the same three
                // fields. A new alternative with other fields needs its own branch.
                return x.defaultValue == y.defaultValue && x.min == y.min && x.max == y.max;
            }
        },
        a.kind);
}

bool operator==(const CustomModuleDescription::Piece& a, const CustomModuleDescription::Piece& b) {
    return a.type == b.type && canonicallyEqual(a.content, b.content);
}

// Walks the text by grapheme and gathers literal text in a buffer that is flushed when a
// placeholder or the end is reached, so neighbouring literal parts become one piece. "After
// {limit}, {{x}}" gives text "After ", value "limit" and text ", {x}". Empty text gives no pieces.
std::vector<CustomModuleDescription::Piece> CustomModuleDescription::split(std::string_view text) {
    using Piece = CustomModuleDescription::Piece;
    std::vector<Piece> pieces;
    std::vector<std::string> chars = QuillModuleText::graphemes(text);
    std::string buffer;
    std::size_t i = 0;
    while (i < chars.size()) {
        const std::string& c = chars[i];
        bool hasNext = i + 1 < chars.size();
        // Doubled braces must be tested before a single one; otherwise "{{limit}}" would be read
        // as a placeholder instead of the literal "{limit}".
        if (c == "{" && hasNext && chars[i + 1] == "{") {
            buffer += "{";
            i += 2;
        } else if (c == "}" && hasNext && chars[i + 1] == "}") {
            buffer += "}";
            i += 2;
        } else if (c == "{") {
            // Looks for the nearest closing brace. In "{a {b}" that yields the key "a {b", which
            // is not valid, so the first brace stays literal and scanning resumes right after it;
            // the later {b} is then still found as a placeholder.
            std::size_t close = i + 1;
            while (close < chars.size() && chars[close] != "}") ++close;
            std::string key;
            if (close < chars.size())
                for (std::size_t k = i + 1; k < close; ++k) key += chars[k];
            if (close < chars.size() && CustomModuleValue::isValidKey(key)) {
                if (!buffer.empty()) {
                    pieces.push_back({Piece::Type::text, buffer});
                    buffer.clear();
                }
                pieces.push_back({Piece::Type::value, key});
                i = close + 1;
            } else {
                buffer += "{";
                i += 1;
            }
        } else {
            // A lone closing brace also ends up here and is kept as ordinary text.
            buffer += c;
            i += 1;
        }
    }
    if (!buffer.empty()) pieces.push_back({Piece::Type::text, buffer});
    return pieces;
}

// Keeps the order of the text and any repeats; the parser needs both, to order the values and to
// report a key shown twice.
std::vector<std::string> CustomModuleDescription::placeholderKeys() const {
    std::vector<std::string> keys;
    for (const Piece& p : split(text))
        if (p.type == Piece::Type::value) keys.push_back(p.content);
    return keys;
}

bool operator==(const CustomModuleDescription& a, const CustomModuleDescription& b) {
    return canonicallyEqual(a.text, b.text) && a.values == b.values;
}

// Compares just the field the type selects, so a leftover key in a literal does not make two equal
// numbers differ.
bool operator==(const CustomModuleNumber& a, const CustomModuleNumber& b) {
    if (a.type != b.type) return false;
    return a.type == CustomModuleNumber::Type::literal ? a.literal == b.literal : canonicallyEqual(a.key, b.key);
}

bool operator==(const CustomModuleApps& a, const CustomModuleApps& b) {
    if (a.type != b.type) return false;
    return a.type == CustomModuleApps::Type::value ? canonicallyEqual(a.key, b.key)
                                                   : canonicallyEqual(a.bundleIDs, b.bundleIDs);
}

const std::vector<std::string>& CustomModuleCondition::names() {
    // This order differs from the Kind enum, so a position in the list must not be cast to a Kind,
    // unlike the event names below.
    static const std::vector<std::string> list{"appRunning", "onCharger", "onBattery", "batteryAbove", "batteryBelow",
                                               "externalDisplay", "lidClosed", "sessionActive", "timeBetween",
                                               "choiceIs", "all", "any", "not"};
    return list;
}

const std::map<std::string, std::string>& CustomModuleCondition::synonyms() {
    // Wrong words mapped to the right name, used for suggestions. They are not accepted as
    // conditions: a rule that says "charging" is an error whose message proposes "onCharger".
    static const std::map<std::string, std::string> table{
        {"charging", "onCharger"},       {"pluggedIn", "onCharger"},   {"plugged", "onCharger"},
        {"onAC", "onCharger"},           {"ac", "onCharger"},          {"charger", "onCharger"},
        {"battery", "onBattery"},        {"unplugged", "onBattery"},   {"display", "externalDisplay"},
        {"monitor", "externalDisplay"},  {"externalMonitor", "externalDisplay"},
        {"app", "appRunning"},           {"appRuns", "appRunning"},    {"running", "appRunning"},
        {"time", "timeBetween"},         {"lidIsClosed", "lidClosed"}, {"closed", "lidClosed"},
        {"armed", "sessionActive"},      {"inSession", "sessionActive"},
        {"and", "all"},                  {"or", "any"},
    };
    return table;
}

std::string CustomModuleCondition::keyword(Kind kind) {
    switch (kind) {
    case Kind::appRunning: return "appRunning";
    case Kind::batteryAbove: return "batteryAbove";
    case Kind::batteryBelow: return "batteryBelow";
    case Kind::timeBetween: return "timeBetween";
    case Kind::choiceIs: return "choiceIs";
    case Kind::all: return "all";
    case Kind::any: return "any";
    case Kind::not_: return "not";
    case Kind::onCharger: return "onCharger";
    case Kind::onBattery: return "onBattery";
    case Kind::externalDisplay: return "externalDisplay";
    case Kind::lidClosed: return "lidClosed";
    case Kind::sessionActive: return "sessionActive";
    }
    // Reached just for a value outside the enum. The switch has no default, so a compiler that
    // checks enum coverage can point out a newly added kind.
    return {};
}

// Two null references are equal and a null differs from a condition. Otherwise a shared pointer
// settles it at once, and separate trees are compared in depth.
static bool sameRef(const CustomModuleCondition::Ref& a, const CustomModuleCondition::Ref& b) {
    if (!a || !b) return !a && !b;
    return a == b || *a == *b;
}

bool operator==(const CustomModuleCondition& a, const CustomModuleCondition& b) {
    using K = CustomModuleCondition::Kind;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case K::appRunning: return a.apps == b.apps;
    case K::batteryAbove:
    case K::batteryBelow: return a.number == b.number;
    case K::timeBetween: return a.start == b.start && a.end == b.end;
    case K::choiceIs: return canonicallyEqual(a.key, b.key) && a.index == b.index;
    case K::all:
    case K::any:
    case K::not_:
        // Members are compared in order, so "all" of A and B differs from "all" of B and A even
        // though they mean the same.
        if (a.members.size() != b.members.size()) return false;
        for (std::size_t i = 0; i < a.members.size(); ++i)
            if (!sameRef(a.members[i], b.members[i])) return false;
        return true;
    // The remaining kinds carry no data, so an equal kind is enough.
    default: return true;
    }
}

// Hides numberValue for events that take no number, which also keeps a leftover value there out of
// the equality test below.
std::optional<CustomModuleNumber> CustomModuleEvent::number() const {
    if (kind == Kind::batteryBelow || kind == Kind::closedFor || kind == Kind::sessionFor) return numberValue;
    return std::nullopt;
}

const std::vector<std::string>& CustomModuleEvent::names() {
    // Must keep exactly the order of CustomModuleEvent::Kind: the parser finds a name's position
    // here and casts it to the enum.
    static const std::vector<std::string> list{"lidClosed", "lidOpened", "sessionStarted", "sessionEnded",
                                               "closedSessionStarted", "closedSessionEnded", "wake", "pluggedIn",
                                               "unplugged", "batteryBelow", "closedFor", "sessionFor"};
    return list;
}

bool operator==(const CustomModuleEvent& a, const CustomModuleEvent& b) {
    return a.kind == b.kind && a.number() == b.number();
}

const std::vector<std::string>& CustomModuleAction::names() {
    static const std::vector<std::string> list{"endSession", "notify"};
    return list;
}

bool operator==(const CustomModuleAction& a, const CustomModuleAction& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == CustomModuleAction::Kind::endSession) return canonicallyEqual(a.line, b.line);
    // An absent title is not the same as an empty one, so presence is compared before the text is
    // dereferenced.
    if (a.title.has_value() != b.title.has_value()) return false;
    if (a.title && !canonicallyEqual(*a.title, *b.title)) return false;
    return canonicallyEqual(a.body, b.body);
}

bool operator==(const CustomModuleRule& a, const CustomModuleRule& b) {
    if (a.kind != b.kind) return false;
    // The event, when and actions are ignored for this kind, as they have no meaning in it.
    if (a.kind == CustomModuleRule::Kind::keepAwakeWhile) return sameRef(a.condition, b.condition);
    return a.event == b.event && sameRef(a.when, b.when) && a.actions == b.actions;
}

// Matches bytes exactly and returns the first hit, or null when no value has the key. The pointer
// refers into description.values, so changing that vector can invalidate it.
const CustomModuleValue* CustomModuleManifest::value(std::string_view key) const {
    for (const CustomModuleValue& v : description.values)
        if (v.key == key) return &v;
    return nullptr;
}

bool operator==(const CustomModuleManifest& a, const CustomModuleManifest& b) {
    return a.format == b.format && canonicallyEqual(a.id, b.id) && canonicallyEqual(a.name, b.name) &&
           canonicallyEqual(a.tagline, b.tagline) && canonicallyEqual(a.keywords, b.keywords) &&
           a.description == b.description && a.rules == b.rules;
}
