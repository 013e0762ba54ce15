/*
 * Declares the data model that the parser fills and the rest of the program reads: a manifest owns
 * a description with its adjustable values, and a list of rules built from conditions, events and
 * actions. Rules refer to values by key instead of by pointer, so a manifest can be copied freely,
 * and CustomModuleManifest::value turns a key back into its declaration. Most structs pair a kind
 * or type tag with fields that count just for some tags; set the tag and its fields together. The
 * structs do not check themselves, so the ranges noted here hold for manifests the parser
 * returned.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The in-memory form of a module.json (format 1). Plain values; text compares
// as canonically equivalent Unicode.

struct CustomModuleValue {
    // Minutes, with min below max and the default between them, both ends included. The parser
    // keeps all three within 15 to 720.
    struct Duration { int64_t defaultValue, min, max; };
    struct Minutes { int64_t defaultValue, min, max; };
    struct Percent { int64_t defaultValue, min, max; };
    struct Number {
        // After parsing, step is at least 1 and no larger than max minus min.
        int64_t defaultValue, min, max, step;
        // unitPlural repeats unit when the file does not give a plural.
        std::string unit, unitPlural;
    };
    struct Choice {
        std::vector<std::string> options;
        // Position in options, 0 or 1, as the parser insists on exactly two words.
        int64_t defaultValue;
    };
    // May be empty, which leaves the choice of apps to the user.
    struct Apps { std::vector<std::string> defaultValue; };

    using Kind = std::variant<Duration, Minutes, Percent, Number, Choice, Apps>;

    std::string key;
    // The order of the variant's alternatives is significant: kindNames, isNumeric and isTime work
    // from its index.
    Kind kind;

    static bool isValidKey(std::string_view key);
    static const std::vector<std::string>& kindNames();

    static std::string name(const Kind& kind);
    static bool isNumeric(const Kind& kind);
    static bool isTime(const Kind& kind);

    friend bool operator==(const CustomModuleValue& a, const CustomModuleValue& b);
};

struct CustomModuleDescription {
    struct Piece {
        enum class Type { text, value };
        Type type;
        std::string content;  // the literal text, or the key
        friend bool operator==(const Piece& a, const Piece& b);
    };

    // Kept as written, with placeholders and doubled braces unresolved; pieces() splits it afresh
    // on each call.
    std::string text;
    // In the order the text first shows them, not the order of the file.
    std::vector<CustomModuleValue> values;

    std::vector<Piece> pieces() const { return split(text); }
    std::vector<std::string> placeholderKeys() const;
    static std::vector<Piece> split(std::string_view text);

    friend bool operator==(const CustomModuleDescription& a, const CustomModuleDescription& b);
};

// A number written in the file, or the key of a numeric value.
struct CustomModuleNumber {
    enum class Type { literal, value };
    Type type = Type::literal;
    int64_t literal = 0;
    std::string key;

    // The braces fill the members by position, so reordering the fields of this struct breaks both
    // factories.
    static CustomModuleNumber ofLiteral(int64_t n) { return {Type::literal, n, {}}; }
    static CustomModuleNumber ofValue(std::string key) { return {Type::value, 0, std::move(key)}; }
    friend bool operator==(const CustomModuleNumber& a, const CustomModuleNumber& b);
};

// The key of an apps value, or bundle identifiers written in the file.
struct CustomModuleApps {
    enum class Type { value, bundleIDs };
    Type type = Type::value;
    std::string key;
    std::vector<std::string> bundleIDs;

    static CustomModuleApps ofValue(std::string key) { return {Type::value, std::move(key), {}}; }
    static CustomModuleApps ofBundleIDs(std::vector<std::string> ids) { return {Type::bundleIDs, {}, std::move(ids)}; }
    friend bool operator==(const CustomModuleApps& a, const CustomModuleApps& b);
};

// A condition tree; members are held by shared immutable reference.
struct CustomModuleCondition {
    enum class Kind {
        appRunning, batteryAbove, batteryBelow, timeBetween, choiceIs, all, any, not_,
        onCharger, onBattery, externalDisplay, lidClosed, sessionActive
    };
    using Ref = std::shared_ptr<const CustomModuleCondition>;

    Kind kind = Kind::onCharger;
    CustomModuleApps apps;         // appRunning
    CustomModuleNumber number;     // batteryAbove, batteryBelow
    // start may be later than end: 22:00 to 06:00 is stored as 1320 and 360.
    int64_t start = 0, end = 0;    // timeBetween, minutes after midnight
    std::string key;               // choiceIs
    // Position of the chosen word in the options of the choice named by key.
    int64_t index = 0;             // choiceIs
    std::vector<Ref> members;      // all, any; not holds exactly one

    // Sets the kind and leaves the other fields at their defaults; for a kind that takes data the
    // caller must fill them in.
    static CustomModuleCondition plain(Kind kind) { CustomModuleCondition c; c.kind = kind; return c; }

    static const std::vector<std::string>& names();
    static const std::map<std::string, std::string>& synonyms();
    static std::string keyword(Kind kind);

    friend bool operator==(const CustomModuleCondition& a, const CustomModuleCondition& b);
};

struct CustomModuleEvent {
    // Keep in the same order as names(), since the parser casts a list position to this enum.
    enum class Kind {
        lidClosed, lidOpened, sessionStarted, sessionEnded, closedSessionStarted, closedSessionEnded,
        wake, pluggedIn, unplugged, batteryBelow, closedFor, sessionFor
    };
    Kind kind = Kind::lidClosed;
    // Read it through number(), which returns nothing for the other events.
    CustomModuleNumber numberValue;  // batteryBelow, closedFor, sessionFor

    std::optional<CustomModuleNumber> number() const;
    static const std::vector<std::string>& names();
    friend bool operator==(const CustomModuleEvent& a, const CustomModuleEvent& b);
};

struct CustomModuleAction {
    enum class Kind { endSession, notify };
    Kind kind = Kind::endSession;
    std::string line;                  // endSession
    std::optional<std::string> title;  // notify
    std::string body;                  // notify

    static const std::vector<std::string>& names();
    static CustomModuleAction endSession(std::string line) { return {Kind::endSession, std::move(line), std::nullopt, {}}; }
    static CustomModuleAction notify(std::optional<std::string> title, std::string body) {
        return {Kind::notify, {}, std::move(title), std::move(body)};
    }
    friend bool operator==(const CustomModuleAction& a, const CustomModuleAction& b);
};

struct CustomModuleRule {
    enum class Kind { keepAwakeWhile, on };
    Kind kind = Kind::keepAwakeWhile;
    CustomModuleCondition::Ref condition;   // keepAwakeWhile
    CustomModuleEvent event;                // on
    // Null means the rule has no extra condition.
    CustomModuleCondition::Ref when;        // on, optional
    std::vector<CustomModuleAction> actions;

    friend bool operator==(const CustomModuleRule& a, const CustomModuleRule& b);
};

struct CustomModuleManifest {
    static constexpr int64_t currentFormat = 1;

    // The parser fills this struct by position, and id, name and tagline are all strings, so
    // swapping them would still compile but mix up the texts.
    int64_t format = currentFormat;
    std::string id;
    std::string name;
    std::string tagline;
    std::vector<std::string> keywords;
    CustomModuleDescription description;
    std::vector<CustomModuleRule> rules;

    const CustomModuleValue* value(std::string_view key) const;

    friend bool operator==(const CustomModuleManifest& a, const CustomModuleManifest& b);
};
