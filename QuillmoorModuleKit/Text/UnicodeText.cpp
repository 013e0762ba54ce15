/*
 * Implements UTF-8 checks, splitting, case folding, normalization and trimming on top of ICU. Most
 * text functions take a shortcut for pure ASCII and convert to ICU's UTF-16 strings only for the
 * rest. Ill-formed input does not fail: codePoints turns it into U+FFFD, and validUtf8 and the
 * fallback in graphemes build on that. The one piece of lasting state is a break iterator kept per
 * thread.
 */
#include "QuillmoorModuleKit/Text/UnicodeText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace QuillModuleText {

namespace {

// Creating a break iterator is costly and one instance must not be used by two threads at once, so
// each thread builds its own on first use and keeps it. The result is null if ICU could not create
// it, and callers have to check.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    // ICU indexes with int32_t. A size that does not survive the round trip is reported as invalid
    // instead of being scanned with a wrong length.
    if (static_cast<std::size_t>(length) != text.size()) return false;
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> out;
    // An empty view may have a null data pointer, so it is answered before any conversion.
    if (text.empty()) return out;
    // ASCII without CR LF pairs: every byte is its own cluster.
    if (isAscii(text) && text.find("\r\n") == std::string_view::npos) {
        out.reserve(text.size());
        for (char c : text) out.emplace_back(1, c);
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::BreakIterator* it = characterIterator();
    // Without an iterator the text is split by code point, so an accent written as a combining
    // mark becomes a piece of its own.
    if (!it) {
        for (char32_t c : codePoints(text)) out.push_back(fromCodePoint(c));
        return out;
    }
    // The iterator refers to u instead of owning a copy, so u must stay alive and unchanged until
    // the loop ends. Boundaries are UTF-16 offsets into u, not byte offsets into text.
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    // CR LF is the one ASCII pair that forms a single cluster: "a\r\n" is 3 bytes but 2
    // characters, so it takes the slow path.
    if (isAscii(text) && text.find("\r\n") == std::string_view::npos) return text.size();
    return graphemes(text).size();
}

std::string validUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    for (char32_t c : codePoints(text)) out += fromCodePoint(c);
    return out;
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence but still moves i forward, so
        // the loop always ends.
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromCodePoint(char32_t c) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString n = normalizer->normalize(u, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    n.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Normalization leaves ASCII unchanged, so two different ASCII texts can't be equivalent.
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

bool canonicallyEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!canonicallyEqual(a[i], b[i])) return false;
    return true;
}

static bool isHorizontalSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Moves begin and end inward over whole code points and stops at the first ill-formed sequence.
// Text made only of spaces drives begin to the end, so the second loop is skipped and the result
// is empty.
std::string trimHorizontalSpace(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isHorizontalSpace(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !isHorizontalSpace(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool isControlOrNewline(char32_t c) {
    // U+2028 and U+2029 have separator categories of their own, so the category test below would
    // miss them.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isLowercaseLetter(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_LOWERCASE_LETTER;
}

bool isWhitespace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isDigit(char32_t c) {
    // Accepts decimal digits of every script, such as U+0663, and not just 0 to 9.
    return u_isdigit(static_cast<UChar32>(c));
}

}  // namespace QuillModuleText
