/*
 * Splits and trims tool output by looking at UTF-8 bytes directly, without decoding or locale.
 * Lines and fields share one splitter, which asks a width function whether a separator starts at
 * each position. The pieces returned are views into the caller's text, so that text must outlive
 * them.
 */
#include "QuillmoorCore/Privileged/ToolText.h"

#include <charconv>

namespace ToolText {
namespace {

// Byte length of the line break starting at `at`, 0 when none.
size_t lineBreakLength(std::string_view text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    // Yields 0 past the end, so a sequence cut off by the end of the text matches no line break.
    auto next = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    if (c == 0xC2 && next(1) == 0x85) return 2;                                   // NEL
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 3;  // LS, PS
    return 0;
}

size_t trailingBlankLength(std::string_view text) {
    // Checks the last one, two or three bytes for a blank.
    for (size_t width = 1; width <= 3 && width <= text.size(); ++width) {
        // The width must match exactly, so that a blank further left is not taken for a trailing
        // one: in "x ab" the last three bytes start with a space, but its length is 1, not 3. A
        // final C2 A0 is found at width 2.
        if (blankLength(text, text.size() - width) == width) return width;
    }
    return 0;
}

// The non-empty pieces between separators; `separator` gives the byte width
// of a separator starting at a position, or 0.
template <typename Separator>
std::vector<std::string_view> splitAt(std::string_view text, Separator separator) {
    std::vector<std::string_view> result;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (size_t width = separator(text, i)) {
            // Adjacent separators leave i equal to start, so no empty piece is added. In CR LF,
            // the LF directly follows the CR and adds nothing.
            if (i > start) result.push_back(text.substr(start, i - start));
            i += width;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) result.push_back(text.substr(start));
    return result;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text) { return splitAt(text, lineBreakLength); }

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

size_t blankLength(std::string_view text, size_t at) {
    // Returning 0 at the end is what stops the loop in trimBlanks once the text is used up.
    if (at >= text.size()) return 0;
    auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    const unsigned char c = byte(0);
    if (c == ' ' || c == '\t') return 1;
    if (c == 0xC2 && byte(1) == 0xA0) return 2;                      // U+00A0
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;   // U+1680
    if (c == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xAF)) return 3;  // U+2000-200A, U+202F
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;   // U+205F
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;   // U+3000
    return 0;
}

std::string_view trimBlanks(std::string_view text) {
    while (size_t width = blankLength(text, 0)) text.remove_prefix(width);
    while (size_t width = trailingBlankLength(text)) text.remove_suffix(width);
    return text;
}

std::vector<std::string_view> fields(std::string_view line) {
    return splitAt(line, [](std::string_view text, size_t at) { return blankLength(text, at); });
}

std::optional<int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    // The sign is taken off by hand because from_chars rejects a leading plus. The digit check
    // below then refuses a second sign, as in "+-5", and a sign with nothing after it is refused
    // too.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign so that INT64_MIN fits.
    std::string signedText = (negative ? "-" : "") + std::string(text);
    int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Overflow is reported as an error, not clamped: 9223372036854775808 gives nothing, while the
    // same digits with a minus sign are accepted.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

}  // namespace ToolText
