/*
 * Defines the record in which checks report a problem, and the numeric limits that module files
 * are held to.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One problem of a module's files.
struct ModuleFinding {
    enum class Severity { error, warning };

    Severity severity = Severity::error;
    std::string file;
    // Absent when the problem belongs to no single line, as with a missing file.
    std::optional<int64_t> line;
    // The place inside the file, such as "id" for a manifest id that differs from its folder.
    std::optional<std::string> path;
    std::string message;

    // "file[:line][ path]: message"
    std::string description() const;

    static std::optional<Severity> severityFromRaw(std::string_view raw);
    static std::string rawValue(Severity severity);

    friend bool operator==(const ModuleFinding& a, const ModuleFinding& b);
};

// The one table of user-module limits. Ranges are closed.
namespace ModuleLimits {
// With nameLength{3, 30}, 3 and 30 are contained while 2 and 31 are not.
struct Range {
    int64_t lower;
    int64_t upper;
    constexpr bool contains(int64_t v) const { return v >= lower && v <= upper; }
};
// A file of exactly this many bytes still passes; 65537 is too large.
inline constexpr int64_t manifestBytes = 65536;
inline constexpr int64_t iconBytes = 8192;
inline constexpr Range nameLength{3, 30};
inline constexpr Range taglineLength{10, 90};
// Lies inside taglineLength, so 65 to 90 is beyond this value but still within the range.
inline constexpr int64_t taglineComfortable = 64;
inline constexpr Range descriptionLength{20, 480};
inline constexpr int64_t keywordCount = 12;
inline constexpr int64_t keywordLength = 30;
inline constexpr Range ruleCount{1, 12};
inline constexpr Range actionCount{1, 4};
inline constexpr int64_t lineLength = 60;
inline constexpr int64_t notifyTitleLength = 40;
inline constexpr int64_t notifyBodyLength = 140;
inline constexpr int64_t conditionDepth = 4;
inline constexpr int64_t appCount = 8;
inline constexpr int64_t valueCount = 6;
inline constexpr int64_t choiceWordLength = 24;
}  // namespace ModuleLimits
