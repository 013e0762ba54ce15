/*
 * Turns a timestamp text into seconds on the monitor's own time scale. `parse` checks the fixed
 * 19-character part, then an optional fraction, then the required zone, and gives none at the
 * first mismatch. The date goes through `daysFromCivil`, and the total is shifted from the Unix
 * epoch at the end.
 */
#include "AgentMonitor/Support/Iso8601.h"

#include "AgentMonitor/Support/TimeBase.h"

namespace Iso8601 {

std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Normalise the month first so that months beyond 12 or below 1 carry into the year.
    std::int64_t m0 = m - 1;
    // Rounds down for negative months as well: month 14 of 2023 becomes February 2024, and month 0
    // becomes December of the year before.
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    const std::int64_t mm = m0 + 1;
    // Years are counted from March, so that a leap day falls at the end of the year.
    y -= mm <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + 1 - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 traces as year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // - 719468 is 0. The day is added last, so a value outside the month simply carries.
    return era * 146097 + doe - 719468 + (d - 1);
}

namespace {
bool digits(std::string_view t, std::size_t at, std::size_t count, int& out) {
    if (at + count > t.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = t[at + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}
}  // namespace

std::optional<double> parse(std::string_view t) {
    int year, month, day, hour, minute, second;
    // The length test must come before the direct reads of t[4] and later; `digits` checks its own
    // bounds.
    if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
        !digits(t, 8, 2, day) || t[10] != 'T' || !digits(t, 11, 2, hour) || t[13] != ':' ||
        !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second))
        return std::nullopt;
    // The month is checked before `daysInMonth` uses it as an array index. Second 60 is accepted
    // and runs into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    std::size_t i = 19;
    double fraction = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        const std::size_t start = i;
        double scale = 0.1;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            fraction += (t[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    if (i >= t.size()) return std::nullopt;
    int offset = 0;
    if (t[i] == 'Z') {
        ++i;
    } else if (t[i] == '+' || t[i] == '-') {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    const std::int64_t days = daysFromCivil(year, month, day);
    // Local time minus its offset gives UTC: 12:00 at +02:00 has offset 7200 and becomes 10:00.
    const double unix = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset) + fraction;
    return AgentTime::fromUnix(unix);
}

}  // namespace Iso8601
