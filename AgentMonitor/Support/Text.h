#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the agent monitor's readers.
namespace Text {

// ASCII letters lower-cased; every other byte unchanged.
std::string asciiLowercased(std::string_view text);
// The bytes decoded as UTF-8, invalid sequences replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);
// Text up to its first NUL byte, repaired as UTF-8.
std::string fromCString(const char* bytes, std::size_t capacity);
// Without leading and trailing white space and line breaks (ASCII space, tab,
// line feed, vertical tab, form feed, carriage return, NEL, NBSP and the
// Unicode space and line/paragraph separators).
std::string trimmed(std::string_view text);
// The same, as a view into `text`.
std::string_view trimmedView(std::string_view text);
// Non-empty and every character a decimal digit.
bool isAsciiDigits(std::string_view text);
// Whole decimal number with an optional leading sign, in range of int64.
bool parseInt64(std::string_view text, long long& out);

}  // namespace Text

// Splits bytes at every occurrence of a separator byte, leaving out empty pieces.
std::vector<std::string_view> splitBytes(std::string_view bytes, char separator);
