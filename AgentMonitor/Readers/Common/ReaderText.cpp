/*
 * Finds byte patterns in session log lines and checks or extracts text without decoding JSON. The
 * search underlies the extraction, which cuts the bytes between a pattern and the next quote and
 * repairs them as UTF-8. The validity check walks the input one sequence at a time. No function
 * keeps state.
 */
#include "AgentMonitor/Readers/Common/ReaderText.h"
#include "AgentMonitor/Support/Text.h"

#include "AgentMonitor/Support/Text.h"

#include <cstring>

namespace ReaderText {

std::size_t find(std::string_view hay, std::string_view needle, std::size_t from) {
    // Testing `from` before subtracting keeps the unsigned difference from wrapping. With 5 bytes,
    // `from` 3 and a 3-byte needle, 3 > 2 gives npos.
    if (needle.empty() || from > hay.size() || needle.size() > hay.size() - from)
        return std::string_view::npos;
    const void* hit = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    if (!hit) return std::string_view::npos;
    return static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data());
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // The narrowed second-byte ranges reject overlong forms, surrogates and values above
        // U+10FFFF: ED A0 80 fails because A0 exceeds 9F.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = validSequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::optional<std::string> stringValueAfter(std::string_view pattern, std::string_view bytes) {
    std::size_t at = find(bytes, pattern);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t start = at + pattern.size();
    std::size_t quote = bytes.find('"', start);
    // For pattern `"id":"` in `{"id":"abc"}`, start is 7 and quote is 10, giving `abc`.
    if (quote == std::string_view::npos || quote == start) return std::nullopt;
    return Text::repairUtf8(bytes.substr(start, quote - start));
}

} // namespace ReaderText
