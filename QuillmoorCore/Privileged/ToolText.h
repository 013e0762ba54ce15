#pragma once

// Line and blank handling shared by the parsers of the system tools' output
// (UTF-8 text).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolText {

// Splits at LF, CR, VT, FF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR
// (so CR LF too); empty lines are dropped.
std::vector<std::string_view> lines(std::string_view text);

// Trims spaces and tabs only.
std::string_view trimSpacesAndTabs(std::string_view text);

// Trims every space separator (space, tab, no-break space, the Unicode
// space separators), but no line break.
std::string_view trimBlanks(std::string_view text);

// Length in bytes of the blank (space separator or tab) starting at `at`, 0 when none.
size_t blankLength(std::string_view text, size_t at);

// Splits at runs of blanks, empty fields dropped.
std::vector<std::string_view> fields(std::string_view line);

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<int64_t> decimalInteger(std::string_view text);

}  // namespace ToolText
