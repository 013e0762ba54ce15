/*
 * Declares a reader that turns the bytes of a module manifest into an optional model plus a list
 * of findings. Callers enter through the static parse, while the private readers work on the
 * findings and path held by one instance. The rule and condition readers take the values of the
 * description as an argument, so the description has to be read before the rules.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuillmoorModuleKit/Check/ModuleFinding.h"
#include "QuillmoorModuleKit/Manifest/CustomModuleManifest.h"

// The strict reader of module.json. It never stops at the first problem:
// every problem becomes a finding, and a manifest results only when no
// finding is an error.
class ManifestParser {
public:
    struct Result {
        // Callers must test this before use, since a refused manifest is reported through findings
        // and leaves it empty.
        std::optional<CustomModuleManifest> manifest;
        std::vector<ModuleFinding> findings;
    };

    // Input of exactly 65536 bytes is still read; one byte more is refused with a single finding.
    static Result parse(std::string_view bytes);

    static bool isValidID(std::string_view text);
    static bool isBundleID(std::string_view text);
    // Gives no value when nothing is near enough: "nmae" finds "name" among the top-level fields,
    // but "foo" finds nothing.
    static std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates);

    const std::vector<ModuleFinding>& findings() const { return findings_; }

private:
    using Json = nlohmann::json;
    using Values = std::vector<CustomModuleValue>;
    enum class Unit { minutes, percent };

    std::vector<ModuleFinding> findings_;
    std::string file_ = "module.json";
    std::vector<std::string> path_;

    void record(const std::optional<std::string>& key, std::string message,
                ModuleFinding::Severity severity = ModuleFinding::Severity::error);
    void warn(const std::optional<std::string>& key, std::string message) {
        record(key, std::move(message), ModuleFinding::Severity::warning);
    }
    void checkKeys(const Json& object, const std::vector<std::string>& allowed,
                   const std::vector<std::string>& required, const std::optional<std::string>& prefix);
    std::optional<std::string> textField(const Json* value, const std::string& key, int64_t min, int64_t max);
    std::optional<int64_t> wholeNumber(const Json& value, const std::optional<std::string>& key);

    std::optional<CustomModuleDescription> readDescription(const Json* value);
    std::optional<CustomModuleValue> readValue(const Json& value, const std::string& key);
    // The default has to lie within min and max. A duration of 10 that declares no bounds is
    // reported as outside 15 to 720.
    struct Bounds { int64_t defaultValue, min, max; };
    std::optional<Bounds> numericBounds(const Json& object, int64_t lowest, int64_t highest, int64_t absentMin,
                                        int64_t absentMax, const std::string& unitWord, const std::string& kindName,
                                        const std::string& valuePath);

    std::optional<CustomModuleRule> readRule(const Json& value, const Values& values);
    std::optional<CustomModuleNumber> readNumber(const Json* value, const std::optional<std::string>& key,
                                                 const Values& values, Unit unit, const std::string& example);
    std::optional<CustomModuleAction> readAction(const Json& value);
    CustomModuleCondition::Ref readCondition(const Json& value, const Values& values, int level);
};

// Helpers shared with the engine and the tests.
namespace ManifestRules {
// Counts minutes from midnight, so "9:30" gives 9 * 60 + 30 = 570; text that is not a 24-hour time
// gives no value.
std::optional<int64_t> timeOfDay(std::string_view text);
std::optional<std::string> lidNameWithin(const CustomModuleCondition& condition);
std::vector<std::string> keysOf(const CustomModuleCondition& condition);
std::vector<std::string> keysUsed(const CustomModuleRule& rule);
std::string conditionSuggestion(std::string_view word);
}  // namespace ManifestRules
