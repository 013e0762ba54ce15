#pragma once

// Small text helpers for files the system reads back.

#include <string>
#include <string_view>

namespace TextRepair {

bool isValidUTF8(std::string_view bytes);
// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD (maximal
// subparts, as the platform decodes).
std::string decodingUTF8(std::string_view bytes);
// Without white space and line breaks at both ends (ASCII and Unicode
// white space: the Z categories, U+0009–U+000D and U+0085). Valid UTF-8 in.
std::string trimmingWhitespace(std::string_view text);
// Whether two UTF-8 texts are canonically equivalent (equal after NFC).
bool canonicallyEqual(std::string_view a, std::string_view b);
// Shortest decimal text that reads back to the same double, in plain
// notation with at least one digit after the point ("1700000000.0").
std::string plainDecimal(double value);

}  // namespace TextRepair
