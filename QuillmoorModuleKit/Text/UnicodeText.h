#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unicode services of the module kit (backed by ICU), on UTF-8 text.
namespace QuillModuleText {

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The user-perceived characters (extended grapheme clusters), each as UTF-8.
std::vector<std::string> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);

// Code points of the text (invalid bytes become U+FFFD).
std::vector<char32_t> codePoints(std::string_view text);
std::string fromCodePoint(char32_t c);
// The text with each ill-formed byte replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// Full lower-casing, locale-independent.
std::string lowercased(std::string_view text);

// True when the two texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool canonicallyEqual(const std::vector<std::string>& a, const std::vector<std::string>& b);
std::string nfc(std::string_view text);

// Trims Unicode space separators (Zs) and tabs from both ends.
std::string trimHorizontalSpace(std::string_view text);

// A control (Cc, Cf) or line-breaking code point.
bool isControlOrNewline(char32_t c);
bool isLowercaseLetter(char32_t c);
bool isWhitespace(char32_t c);
bool isDigit(char32_t c);

}  // namespace QuillModuleText
