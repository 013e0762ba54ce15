#pragma once

// Byte, text, time and JSON helpers shared by the agent session readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ReaderText {

// Position of the first occurrence of `needle` in `hay` at or after `from`;
// npos when absent. An empty needle is never found.
std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0);

inline bool contains(std::string_view hay, std::string_view needle) {
    return find(hay, needle) != std::string_view::npos;
}

// The first `n` bytes of a line (all of it when shorter).
inline std::string_view prefix(std::string_view line, std::size_t n) {
    return line.substr(0, n < line.size() ? n : line.size());
}

// Bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// The text after the first `pattern` up to the next double quote, repaired
// as UTF-8; none when the pattern or the quote is missing or the text empty.
std::optional<std::string> stringValueAfter(std::string_view pattern, std::string_view bytes);

// Trims white space and line breaks (ASCII and the Unicode space and line
// separators) from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// ISO 8601 internet date-time (YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)),
// with or without fractional seconds, as a point in time (2001-based seconds).
std::optional<double> parseInternetDate(std::string_view text);

// Splits at every `separator` byte, leaving out empty pieces.
std::vector<std::string_view> splitBytes(std::string_view bytes, char separator = '\n');

// JSON decoded with default rules: a decode error (invalid UTF-8 included)
// gives none.
std::optional<nlohmann::json> decodeJson(std::string_view bytes);

// The JSON object `value[key]` when `value` is an object holding it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);

// A member that is a string; none for any other type.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key);

// A member that is a JSON number (not a boolean), as a double.
std::optional<double> numberMember(const nlohmann::json& object, std::string_view key);

// A member that is a JSON object.
const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key);

// A double converted to an integer type when it is finite and in range
// (the fraction dropped); none otherwise.
std::optional<std::int64_t> integerValue(double value);

} // namespace ReaderText
