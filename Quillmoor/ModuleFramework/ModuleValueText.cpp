/*
 * Turns the numbers of module sentences into localized text and typed text back into numbers. The
 * texts round first, then let ICU supply unit words or the percent sign, with a plain form when
 * ICU fails. parseMinutes and parseSecondsText clean the input, look for a clock form with a colon
 * and then for numbers with or without units; a failure at any step travels up as an empty
 * optional. Rounding goes through one range-checked helper, so texts and parsers agree on halves.
 */
#include "Quillmoor/ModuleFramework/ModuleValueText.h"

#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorTokens/Localize.h"

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Values beyond this cannot be rounded into 64 bits.
constexpr double roundingLimit = 9.2e18;

// The range is checked before the rounding, because llround gives no usable result for NaN,
// infinity or a value outside 64 bits. 2.5 becomes 3 and -2.5 becomes -3.
std::optional<long long> roundHalfAwayFromZero(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= roundingLimit) return std::nullopt;
    return static_cast<long long>(std::llround(value));
}

// Texts never fail: a value that cannot be rounded shows as 0.
long long wholeForText(double value) { return roundHalfAwayFromZero(value).value_or(0); }

// One UTF-8 code point at `at`; `length` gets its byte count. Malformed
// bytes read as U+FFFD, one byte long.
UChar32 codePointAt(const std::string& s, size_t at, size_t& length) {
    // Set first, so every malformed return below still moves the caller on by one byte.
    length = 1;
    auto byte = static_cast<unsigned char>(s[at]);
    // The lead byte tells how many bytes follow: 0xC3 gives 1, while a stray continuation byte
    // such as 0x80 matches no pattern and gives -1.
    int extra = byte < 0x80 ? 0 : (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : (byte & 0xF8) == 0xF0 ? 3 : -1;
    // This also catches a sequence cut off by the end of the string, before any byte past it is
    // read.
    if (extra < 0 || at + static_cast<size_t>(extra) >= s.size()) return extra == 0 ? byte : 0xFFFD;
    // The shifted mask keeps only the payload bits of the lead byte. For C3 A9 that is 0x03, and
    // the loop then makes (0x03 << 6) | 0x29 = 0xE9.
    UChar32 cp = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        auto next = static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (next & 0x3F);
    }
    length = static_cast<size_t>(extra) + 1;
    return cp;
}

// The code point that ends at `end` (exclusive); `length` gets its byte count.
UChar32 codePointBefore(const std::string& s, size_t end, size_t& length) {
    // `end` must be above 0. The walk goes back over at most three continuation bytes to find the
    // lead byte.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len = 0;
    UChar32 cp = codePointAt(s, start, len);
    // If the sequence found does not finish exactly at `end`, the last byte belongs to no
    // character and is taken alone.
    if (start + len != end) { length = 1; return 0xFFFD; }
    length = len;
    return cp;
}

// Strips from both ends by whole code points, so `drop` can name characters of several bytes, such
// as a no-break space. Text made only of dropped characters gives an empty string.
std::string trimmed(const std::string& s, const std::function<bool(UChar32)>& drop) {
    size_t begin = 0, end = s.size(), len = 0;
    while (begin < end && drop(codePointAt(s, begin, len))) begin += len;
    while (end > begin && drop(codePointBefore(s, end, len))) end -= len;
    return s.substr(begin, end - begin);
}

bool isWhitespaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85; }

std::string trimWhitespaceAndNewlines(const std::string& s) { return trimmed(s, isWhitespaceOrNewline); }
std::string trimSpaces(const std::string& s) { return trimmed(s, [](UChar32 c) { return c == ' '; }); }

// Touches A to Z only; the bytes of multi-byte UTF-8 characters pass through unchanged, whatever
// the locale.
std::string lowercasedAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Makes the comma a decimal sign, so "1,5" can be read as 1.5.
std::string commasAsPoints(std::string s) {
    for (char& c : s) {
        if (c == ',') c = '.';
    }
    return s;
}

// Returns one part more than there are separators: ":30" gives "" and "30", and an empty string
// gives one empty part. Callers rely on this when they test for exactly two parts.
std::vector<std::string> splitKeepingEmpty(const std::string& s, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        size_t at = s.find(separator, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return parts;
}

bool isLetterAt(const std::string& s, size_t at, size_t& length) {
    UChar32 cp = codePointAt(s, at, length);
    return u_isalpha(cp);
}

// Computes first * 60 + second, none on overflow. parseSecondsText uses it as well, with minutes
// and seconds.
std::optional<long long> checkedHoursAndMinutes(long long hours, long long minutes) {
    long long product = 0, sum = 0;
    if (__builtin_mul_overflow(hours, 60LL, &product)) return std::nullopt;
    if (__builtin_add_overflow(product, minutes, &sum)) return std::nullopt;
    return sum;
}

std::string fromUnicode(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// An amount with the ICU factory for its unit; the factory returns a new object that the caller
// owns.
struct UnitAmount {
    long long amount;
    icu::MeasureUnit* (*create)(UErrorCode&);
};

// A duration in full unit words, zero units dropped ("1 hour, 30 minutes").
std::optional<std::string> durationText(std::vector<UnitAmount> parts, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(locale, UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::vector<UnitAmount> shown;
    for (const auto& part : parts) {
        if (part.amount != 0) shown.push_back(part);
    }
    if (shown.empty()) shown.push_back(parts.back());  // nothing but zeros: the smallest unit
    std::vector<icu::Measure> measures;
    measures.reserve(shown.size());
    for (const auto& part : shown) {
        icu::MeasureUnit* unit = part.create(status);
        if (U_FAILURE(status) || !unit) return std::nullopt;
        // The Measure adopts `unit` and deletes it, so it must not be freed here.
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(part.amount)), unit, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    icu::UnicodeString result;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), result, position, status);
    if (U_FAILURE(status) || result.isEmpty()) return std::nullopt;
    return fromUnicode(result);
}

std::string minutesTextIn(long long minutes, const icu::Locale& locale) {
    // 90 splits into 1 and 30; 60 splits into 1 and 0, and the zero minutes are then dropped.
    auto text = durationText({{minutes / 60, &icu::MeasureUnit::createHour},
                              {minutes % 60, &icu::MeasureUnit::createMinute}},
                             locale);
    return text ? *text : std::to_string(minutes) + " min";
}

}  // namespace

std::string minutesText(double minutes) {
    return minutesTextIn(wholeForText(minutes), icu::Locale::getDefault());
}

std::string titleMinutesText(long long minutes, const std::string& localeIdentifier) {
    const icu::Locale locale(localeIdentifier.c_str());
    std::string text = minutesTextIn(minutes, locale);
    // Title case is applied to English only; other languages return with the capitals ICU gave
    // them.
    if (std::string(locale.getLanguage()) != "en") return text;
    icu::UnicodeString title = icu::UnicodeString::fromUTF8(text);
    title.toTitle(nullptr, locale);
    return fromUnicode(title);
}

std::string minutesEditText(double minutes) {
    long long whole = wholeForText(minutes);
    char buffer[48];
    // 90 gives "1:30" and 5 gives "0:05", a form that parseMinutes reads back to the same number.
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

std::string secondsText(double seconds) {
    long long whole = wholeForText(seconds);
    auto text = durationText({{whole / 60, &icu::MeasureUnit::createMinute},
                              {whole % 60, &icu::MeasureUnit::createSecond}},
                             icu::Locale::getDefault());
    return text ? *text : std::to_string(whole) + " s";
}

std::string shortSecondsText(double seconds) {
    long long whole = wholeForText(seconds);
    // With a single unit nothing is carried into minutes: 90 stays 90 seconds, where secondsText
    // would show 1 minute and 30 seconds.
    auto text = durationText({{whole, &icu::MeasureUnit::createSecond}}, icu::Locale::getDefault());
    return text ? *text : std::to_string(whole) + " s";
}

std::string percentText(double percent) {
    long long whole = wholeForText(percent);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return std::to_string(whole) + "%";
    icu::UnicodeString result;
    // ICU's percent format multiplies by 100, so 45 has to go in as 0.45.
    format->format(static_cast<double>(whole) / 100.0, result);
    if (result.isEmpty()) return std::to_string(whole) + "%";
    return fromUnicode(result);
}

std::string integerText(double value) { return std::to_string(wholeForText(value)); }

std::optional<long long> parseInteger(const std::string& text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Empty text and a lone sign both end here.
    if (at == text.size()) return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        if (__builtin_mul_overflow(value, 10LL, &value)) return std::nullopt;
        // Digits are subtracted for a negative number instead of negating at the end, so the
        // lowest 64-bit value, which has no positive twin, can still be read. "-12" runs 0, -1,
        // -12.
        if (__builtin_add_overflow(value, negative ? -digit : digit, &value)) return std::nullopt;
    }
    return value;
}

std::optional<double> parseDouble(const std::string& text) {
    // Plain decimals only: sign, digits with an optional point, an optional
    // exponent. "inf", "nan" and hex forms are not numbers a person types.
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') { ++at; ++digits; }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') { ++at; ++digits; }
    }
    // Digits on either side of the point are enough: ".5" and "5." pass, a lone "." does not.
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        size_t exponentDigits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') { ++at; ++exponentDigits; }
        if (exponentDigits == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a leading minus but not a plus. The text is known to hold a digit by now,
    // so reading `*first` is valid.
    if (*first == '+') ++first;
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // A number with valid spelling can still be too large for a double, such as "1e999";
    // from_chars reports that as an error.
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Tries three forms in turn: hours and minutes around a colon, a bare number, then a sum of
// numbers with units. Exactly one colon commits to the first form, so a bad clock time is refused
// and not tried as something else.
std::optional<long long> parseMinutes(const std::string& typed) {
    const std::string text = commasAsPoints(lowercasedAscii(trimWhitespaceAndNewlines(typed)));
    if (text.empty()) return std::nullopt;

    auto parts = splitKeepingEmpty(text, ':');
    if (parts.size() == 2) {
        const std::string hoursText = trimSpaces(parts[0]);
        const std::string minutesPart = trimSpaces(parts[1]);
        long long hours = 0;
        // Missing hours count as 0, so ":30" is 30 minutes; missing minutes, as in "1:", are
        // refused below.
        if (!hoursText.empty()) {
            auto h = parseInteger(hoursText);
            if (!h) return std::nullopt;
            hours = *h;
        }
        if (minutesPart.empty()) return std::nullopt;
        auto minutes = parseInteger(minutesPart);
        // Minutes stop at 59, so "1:75" is refused and not carried over to 2:15.
        if (!minutes || hours < 0 || *minutes < 0 || *minutes > 59) return std::nullopt;
        return checkedHoursAndMinutes(hours, *minutes);
    }

    if (auto n = parseDouble(text)) {
        if (*n < 0) return std::nullopt;
        // "1.5" gives 90 and "12" gives 720, while "13" stays 13 minutes.
        return roundHalfAwayFromZero(*n <= 12 ? *n * 60 : *n);
    }

    // Each pass reads a number, its unit and then any points after the unit. Commas have become
    // points by now, so "1h, 30m" reads as 60 + 30 = 90.
    double sum = 0;
    size_t at = 0;
    auto skipSpaces = [&] { while (at < text.size() && text[at] == ' ') ++at; };
    skipSpaces();
    while (at < text.size()) {
        size_t numberStart = at;
        while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
        // The slice may be empty or hold several points; parseDouble refuses both, which ends the
        // whole parse.
        auto number = parseDouble(text.substr(numberStart, at - numberStart));
        if (!number) return std::nullopt;
        skipSpaces();
        size_t unitStart = at, length = 0;
        while (at < text.size() && isLetterAt(text, at, length)) at += length;
        // Each number needs a unit in this form, so "1h 30" is refused.
        if (at == unitStart) return std::nullopt;
        // Only the first byte of the unit decides: one starting with h or s multiplies by 60, and
        // other units add the number as it is.
        const char unit = text[unitStart];
        sum += (unit == 'h' || unit == 's') ? *number * 60 : *number;
        if (!std::isfinite(sum)) return std::nullopt;
        while (at < text.size() && (text[at] == '.' || text[at] == ',')) ++at;
        skipSpaces();
    }
    // Rounded once at the end, so fractions of several parts add up first: "0.5m 0.5m" gives 1.
    return roundHalfAwayFromZero(sum);
}

std::optional<double> minutesFromText(const std::string& text) {
    auto minutes = parseMinutes(text);
    if (!minutes) return std::nullopt;
    return static_cast<double>(*minutes);
}

std::optional<double> minutesValueFromText(const std::string& typed) {
    const std::string text = commasAsPoints(trimWhitespaceAndNewlines(typed));
    // The bare number is tried before parseMinutes, which would turn it into hours: "5" gives 5
    // here, not 300. Other forms, such as "1:30", go on to the shared parser with the text as
    // typed.
    if (auto n = parseDouble(text)) {
        if (*n < 0) return std::nullopt;
        auto whole = roundHalfAwayFromZero(*n);
        if (!whole) return std::nullopt;
        return static_cast<double>(*whole);
    }
    return minutesFromText(typed);
}

std::optional<double> parseSecondsText(const std::string& typed) {
    const std::string text = commasAsPoints(lowercasedAscii(trimWhitespaceAndNewlines(typed)));
    auto parts = splitKeepingEmpty(text, ':');
    // "1:30" gives 90. A clock form that fails these checks falls through and is refused below,
    // because the text left after its number starts with a colon.
    if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty()) {
        auto minutes = parseInteger(parts[0]);
        auto seconds = parseInteger(parts[1]);
        if (minutes && seconds && *minutes >= 0 && *seconds >= 0 && *seconds <= 59) {
            if (auto total = checkedHoursAndMinutes(*minutes, *seconds)) return static_cast<double>(*total);
            return std::nullopt;
        }
    }
    size_t at = 0;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
    // Takes the leading number only; text that starts with anything but a digit or point leaves an
    // empty slice and is refused.
    auto number = parseDouble(text.substr(0, at));
    if (!number) return std::nullopt;
    const std::string rest = trimSpaces(text.substr(at));
    std::optional<long long> whole;
    // The first letter after the number decides and the rest is not looked at: "45" and "45 sec"
    // give 45, "2 min" gives 120.
    if (rest.empty() || rest[0] == 's') whole = roundHalfAwayFromZero(*number);
    else if (rest[0] == 'm') whole = roundHalfAwayFromZero(*number * 60);
    else return std::nullopt;
    if (!whole) return std::nullopt;
    return static_cast<double>(*whole);
}

std::optional<double> parsePercentText(const std::string& text) {
    // Besides the plain space this drops the no-break and narrow no-break spaces that some locales
    // put before the sign. "50 %" gives 50, not 0.5.
    auto drop = [](UChar32 c) { return c == ' ' || c == '%' || c == 0x00A0 || c == 0x202F; };
    return parseDouble(trimmed(text, drop));
}

std::string templateSeparator(const std::string& pattern, const std::string& fallback) {
    auto pieces = InlineSentence::parse(pattern, 2);
    using Kind = InlineSentence::Piece::Kind;
    // The pattern must be exactly first slot, text, second slot. A translation that swaps the
    // slots or adds text around them has no single separator to take, so the fallback is used.
    if (pieces.size() == 3 && pieces[0].kind == Kind::slot && pieces[0].slot == 0 &&
        pieces[1].kind == Kind::text && pieces[2].kind == Kind::slot && pieces[2].slot == 1) {
        return pieces[1].text;
    }
    return fallback;
}

namespace {
std::string localizedSeparator(const std::string& pattern, const std::string& fallback) {
    return templateSeparator(Quill::localize(pattern), fallback);
}
}  // namespace

InlinePickList::Join listJoinersAnd() {
    // The separators come from whole translated patterns, so a language brings its own word and
    // spacing: "%1$@ and %2$@" yields " and ".
    return {localizedSeparator("%1$@, %2$@", ", "), localizedSeparator("%1$@ and %2$@", " and "),
            localizedSeparator("%1$@ or %2$@", " or ")};
}

InlinePickList::Join listJoinersOr() {
    return {localizedSeparator("%1$@, %2$@", ", "), localizedSeparator("%1$@ or %2$@", " or "), std::nullopt};
}

const InlineScale& moduleMinutesScale() {
    // Built once at the first call and kept for the rest of the run, so callers may hold the
    // reference.
    static const InlineScale scale({15, 720}, {{60, 15}, {240, 30}, {720, 60}});
    return scale;
}
