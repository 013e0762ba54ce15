/*
 * Cleans and takes apart byte strings that may not be valid UTF-8. The work is done on bytes with
 * fixed ranges, so the results do not depend on the locale. Trimming and splitting return views
 * into the caller's buffer, which must outlive them, while the functions returning std::string
 * make copies.
 */
#include "AgentMonitor/Support/Text.h"

#include <charconv>
#include <cstring>

namespace Text {

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string repairUtf8(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        int len = 0;
        // Limits for the second byte only. The special cases below shut out overlong forms (E0,
        // F0), surrogates (ED) and code points above U+10FFFF (F4).
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) { len = 3; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }
        // Reached by stray continuation bytes and by C0, C1 and F5 to FF, none of which can start
        // a character.
        if (len == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // Replace the longest valid prefix of a broken sequence once, as decoders do.
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < len; ++k, ++j) {
            const unsigned lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
            if (j >= n || s[j] < lower || s[j] > upper) {
                ok = false;
                break;
            }
        }
        if (ok) {
            out.append(bytes.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            out += replacement;
            // The byte that broke the sequence is not consumed but examined again: E2 82 41 gives
            // one U+FFFD followed by "A".
            i = j;
        }
    }
    return out;
}

std::string fromCString(const char* bytes, std::size_t capacity) {
    const void* nul = std::memchr(bytes, 0, capacity);
    // A buffer filled to the end without a NUL is used whole, and the search never reads beyond
    // capacity. A character cut off at the end becomes U+FFFD.
    const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : capacity;
    return repairUtf8(std::string_view(bytes, len));
}

namespace {
// Length of the white space or line break at the front (or 0).
std::size_t spaceAtFront(std::string_view t) {
    if (t.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(t[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (t.starts_with("\xC2\x85") || t.starts_with("\xC2\xA0")) return 2;
    if (t.size() >= 3 && c == 0xE1 && t.substr(0, 3) == "\xE1\x9A\x80") return 3;
    if (t.size() >= 3 && c == 0xE2) {
        const unsigned char b1 = static_cast<unsigned char>(t[1]), b2 = static_cast<unsigned char>(t[2]);
        // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F. The zero-width space U+200B is not
        // counted.
        if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
        if (b1 == 0x81 && b2 == 0x9F) return 3;
    }
    if (t.size() >= 3 && t.substr(0, 3) == "\xE3\x80\x80") return 3;
    return 0;
}
std::size_t spaceAtBack(std::string_view t) {
    for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (t.size() < len) break;
        // The whole tail must be one space character. For "a b" the 2-byte tail " b" reports
        // length 1, not 2, and so is not cut.
        if (spaceAtFront(t.substr(t.size() - len)) == len) return len;
    }
    return 0;
}
}  // namespace

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

std::string_view trimmedView(std::string_view text) {
    while (std::size_t n = spaceAtFront(text)) text.remove_prefix(n);
    while (std::size_t n = spaceAtBack(text)) text.remove_suffix(n);
    return text;
}

bool isAsciiDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool parseInt64(std::string_view text, long long& out) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // One sign has been removed by now, so "", "-" and "+-5" all fail here. `out` is written only
    // on success.
    if (!isAsciiDigits(text)) return false;
    unsigned long long magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    if (negative) {
        if (magnitude > 9223372036854775808ULL) return false;
        // 2^63 has no positive counterpart in a signed 64-bit integer, so the minimum is written
        // out as a constant and not reached by negation.
        out = magnitude == 9223372036854775808ULL ? static_cast<long long>(-9223372036854775807LL - 1)
                                                  : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > 9223372036854775807ULL) return false;
        out = static_cast<long long>(magnitude);
    }
    return true;
}

}  // namespace Text

std::vector<std::string_view> splitBytes(std::string_view bytes, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // A start equal to the size is allowed, which ends the loop normally after a trailing
    // separator: "a\n\nb\n" gives "a" and "b".
    while (start <= bytes.size()) {
        const auto at = bytes.find(separator, start);
        const auto end = at == std::string_view::npos ? bytes.size() : at;
        if (end > start) out.push_back(bytes.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}
