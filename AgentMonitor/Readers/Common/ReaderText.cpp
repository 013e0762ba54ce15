#include "AgentMonitor/Readers/Common/ReaderText.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"

#include <cmath>
#include <cstring>

namespace ReaderText {

std::size_t find(std::string_view hay, std::string_view needle, std::size_t from) {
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

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = validSequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.data() + i, n);
            i += n;
        }
    }
    return out;
}

std::optional<std::string> stringValueAfter(std::string_view pattern, std::string_view bytes) {
    std::size_t at = find(bytes, pattern);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t start = at + pattern.size();
    std::size_t quote = bytes.find('"', start);
    if (quote == std::string_view::npos || quote == start) return std::nullopt;
    return repairUtf8(bytes.substr(start, quote - start));
}

namespace {

// Length of a white-space or line-break character at the end or start.
bool isSpaceAt(std::string_view t, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        len = 1;
        return true;
    }
    if (c == 0xC2 && i + 1 < t.size()) {
        const auto c1 = static_cast<unsigned char>(t[i + 1]);
        if (c1 == 0x85 || c1 == 0xA0) { len = 2; return true; }
    }
    if (c == 0xE1 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x9A &&
        static_cast<unsigned char>(t[i + 2]) == 0x80) { len = 3; return true; }
    if (c == 0xE2 && i + 2 < t.size()) {
        const auto c1 = static_cast<unsigned char>(t[i + 1]);
        const auto c2 = static_cast<unsigned char>(t[i + 2]);
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
            len = 3;
            return true;
        }
        if (c1 == 0x81 && c2 == 0x9F) { len = 3; return true; }
    }
    if (c == 0xE3 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
        static_cast<unsigned char>(t[i + 2]) == 0x80) { len = 3; return true; }
    return false;
}

} // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    std::size_t b = 0;
    std::size_t len = 0;
    while (b < text.size() && isSpaceAt(text, b, len)) b += len;
    std::size_t e = text.size();
    while (e > b) {
        // Try the longest space encodings ending at e.
        bool trimmed = false;
        for (std::size_t n : {std::size_t{3}, std::size_t{2}, std::size_t{1}}) {
            if (e - b >= n && isSpaceAt(text, e - n, len) && len == n) {
                e -= n;
                trimmed = true;
                break;
            }
        }
        if (!trimmed) break;
    }
    return std::string(text.substr(b, e - b));
}

namespace {

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool digits(std::string_view t, std::size_t at, std::size_t n, int& value) {
    if (at + n > t.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = t[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

unsigned daysInMonth(int y, int m) {
    static const unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return table[m - 1];
}

} // namespace

std::optional<double> parseInternetDate(std::string_view t) {
    int y, mo, d, h, mi, s;
    if (!digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' ||
        !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > daysInMonth(y, mo) || h > 23 ||
        mi > 59 || s > 60)
        return std::nullopt;
    std::size_t i = 19;
    double fraction = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        std::size_t start = i;
        double scale = 0.1;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            fraction += (t[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    if (i >= t.size()) return std::nullopt;
    int offsetSeconds = 0;
    if (t[i] == 'Z') {
        ++i;
    } else if (t[i] == '+' || t[i] == '-') {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' ||
            !digits(t, i + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    const double unix = static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s - offsetSeconds) + fraction;
    return ReaderFiles::dateFromUnix(unix);
}

std::vector<std::string_view> splitBytes(std::string_view bytes, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + start, separator, bytes.size() - start);
        std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data())
                              : bytes.size();
        if (end > start) out.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<nlohmann::json> decodeJson(std::string_view bytes) {
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end()) return nullptr;
    return &*it;
}

std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
    const auto* m = member(object, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<double> numberMember(const nlohmann::json& object, std::string_view key) {
    const auto* m = member(object, key);
    if (!m || !m->is_number()) return std::nullopt;
    return m->get<double>();
}

const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key) {
    const auto* m = member(object, key);
    if (!m || !m->is_object()) return nullptr;
    return m;
}

std::optional<std::int64_t> integerValue(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

} // namespace ReaderText
