/*
 * Checks, repairs, trims and compares UTF-8 text, and prints doubles in plain decimal. One strict
 * sequence scanner sits under the validating, decoding and trimming code, so all three agree on
 * what is well formed; each walks forward by the length it reports. Comparison and number
 * formatting stand apart and rest on ICU's NFC and std::to_chars. No state is kept between calls.
 */
#include "QuillmoorCore/TextRepair.h"

#include <charconv>
#include <cmath>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace TextRepair {

namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to how
// many bytes form the maximal ill-formed subpart to replace.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t length;
    // These bounds apply to the second byte only. The narrowed ones shut out overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) { length = 3; low = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) length = 3;
    else if (c == 0xED) { length = 3; high = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) length = 3;
    else if (c == 0xF0) { length = 4; low = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    else if (c == 0xF4) { length = 4; high = 0x8F; }
    else return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) { bad = k; return 0; }
        const unsigned char next = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        // The k bytes before this one were acceptable and are replaced as one unit: E2 82 41 fails
        // at k = 2, so E2 82 becomes one U+FFFD and 41 is read afresh.
        if (next < lo || next > hi) { bad = k; return 0; }
    }
    return length;
}

bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point at `i` of valid UTF-8; sets `length`.
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t bad;
    length = sequenceAt(s, i, bad);
    // Advancing one byte even here keeps the trimming loops moving; U+FFFD is not white space, so
    // it is kept.
    if (length == 0) { length = 1; return 0xFFFD; }
    if (length == 1) return c;
    // The mask keeps the payload bits of the lead byte: E2 82 AC has length 3, so 0x0F leaves 2,
    // and two more groups of six bits make 0x20AC.
    char32_t value = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return value;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad;
        const std::size_t n = sequenceAt(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decodingUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad;
        const std::size_t n = sequenceAt(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string trimmingWhitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length;
        if (!isSpace(codePointAt(text, start, length))) break;
        start += length;
    }
    std::size_t end = start;
    // The end moves only past code points that are not white space, so inner spaces stay; text of
    // white space alone leaves end equal to start and gives an empty string.
    for (std::size_t i = start; i < text.size();) {
        std::size_t length;
        const char32_t c = codePointAt(text, i, length);
        i += length;
        if (!isSpace(c)) end = i;
    }
    return std::string(text.substr(start, end - start));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return false;
    const icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    const icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    const icu::UnicodeString na = nfc->normalize(ua, status);
    const icu::UnicodeString nb = nfc->normalize(ub, status);
    return U_SUCCESS(status) && na == nb;
}

std::string plainDecimal(double value) {
    if (!std::isfinite(value)) return value != value ? "nan" : value > 0 ? "inf" : "-inf";
    // Fixed notation needs at most 309 digits before the point or some 324 after it, so the result
    // always fits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Whole numbers come out of to_chars without a point.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace TextRepair
