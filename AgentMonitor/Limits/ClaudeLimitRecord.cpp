/*
 * Recognises usage-limit records in Claude Code transcript lines and extracts the reset time, the
 * window and, where given, the moment the limit was reached. parse first searches the raw bytes
 * for markers, so ordinary lines are dismissed without decoding JSON. Lines with the rate-limit
 * marker are read from structured fields, while other API errors go to a text reader that computes
 * the reset from a clock time and a zone. Results separate lines that are no limit record from
 * those that claim to be one but lack usable data.
 */
#include "AgentMonitor/Limits/ClaudeLimitRecord.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/TimeBase.h"

namespace {

constexpr std::string_view kApiErrorMarker = "\"isApiErrorMessage\":true";

// "1pm", "1:30pm", "11am": the hour (0-23) and minute.
std::optional<std::pair<int, int>> clockTime(std::string_view text) {
    std::size_t i = 0;
    int hour = 0, minute = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 2) hour = hour * 10 + (text[i++] - '0'), ++digits;
    // At most two digits are taken, so "130pm" yields hour 13 and is refused here.
    if (digits == 0 || hour < 1 || hour > 12) return std::nullopt;
    if (i < text.size() && text[i] == ':') {
        // The colon needs two digits after it; "1:5pm" fails because the second character is a
        // letter.
        if (i + 3 > text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        minute = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        if (minute > 59) return std::nullopt;
        i += 3;
    }
    const std::string_view suffix = text.substr(i);
    // The remainder 12 % 12 is 0, so 12am becomes 0 and 12pm becomes 12, while 1pm becomes 13. The
    // suffix must match exactly, which refuses capitals and trailing text.
    if (suffix == "am") return std::pair{hour % 12, minute};
    if (suffix == "pm") return std::pair{hour % 12 + 12, minute};
    return std::nullopt;
}

// The first moment after `after` (seconds since 1970) at which the clock in
// `zone` shows hour:minute.
std::optional<double> nextClockTime(double after, int hour, int minute, const std::string& zone) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    // ICU answers an unrecognised name with its unknown zone rather than null, so that has to be
    // tested as well.
    if (!tz || *tz == icu::TimeZone::getUnknown()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, hence the release.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(tz.release(), status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    // ICU counts in milliseconds, while this function takes and returns seconds.
    calendar->setTime(after * 1000.0, status);
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    double at = calendar->getTime(status) / 1000.0;
    // If the zone's clock shows 14:00 and the target is 13:00, today's moment has gone and
    // tomorrow's is used. An exact match also moves on a day. Adding a calendar day instead of
    // 86400 seconds keeps the clock time across daylight-saving changes.
    if (U_SUCCESS(status) && at <= after) {
        calendar->add(UCAL_DATE, 1, status);
        at = calendar->getTime(status) / 1000.0;
    }
    if (U_FAILURE(status)) return std::nullopt;
    return at;
}

// Older versions write the limit as text only, on an API error record:
// "You've hit your weekly limit · resets 1pm (Asia/Saigon)". The reset is the
// next time the named zone's clock shows that time after the record was written.
ClaudeLimitRecord::Result textOnlyRecord(const nlohmann::json& value) {
    if (Json::string(Json::member(value, "type")) != "assistant" || Json::member(value, "error"))
        return ClaudeLimitRecord::Result::none();
    const nlohmann::json* content = Json::member(Json::member(value, "message"), "content");
    if (!content || !content->is_array()) return ClaudeLimitRecord::Result::none();
    std::optional<std::string> text;
    for (const auto& item : *content)
        if (item.is_object() && Json::string(Json::member(item, "type")) == "text") {
            text = Json::string(Json::member(item, "text"));
            break;
        }
    // Another API error message is simply not a limit. Past this check the line claims to be one,
    // so any missing part makes it unreadable.
    if (!text || !text->starts_with("You've hit your ") || text->find(" limit") == std::string::npos)
        return ClaudeLimitRecord::Result::none();
    const std::size_t resets = text->find("resets ");
    auto stamp = Json::string(Json::member(value, "timestamp"));
    const std::optional<double> reachedAt = stamp ? Iso8601::parse(*stamp) : std::nullopt;
    if (resets == std::string::npos || !reachedAt) return ClaudeLimitRecord::Result::unreadable();
    const std::string_view rest = std::string_view(*text).substr(resets + 7);
    const std::size_t open = rest.find(" (");
    const std::size_t close = rest.rfind(')');
    // Ensures that the zone length computed below cannot wrap around. For "1pm (Asia/Saigon)" open
    // is 3 and close is 16, so the zone is the 11 characters from position 5.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2)
        return ClaudeLimitRecord::Result::unreadable();
    const auto time = clockTime(rest.substr(0, open));
    if (!time) return ClaudeLimitRecord::Result::unreadable();
    const auto reset = nextClockTime(AgentTime::toUnix(*reachedAt), time->first, time->second,
                                     std::string(rest.substr(open + 2, close - open - 2)));
    if (!reset) return ClaudeLimitRecord::Result::unreadable();
    ClaudeLimitRecord record;
    record.resetsAt = AgentTime::fromUnix(*reset);
    // Only the words before "resets " decide the window, which keeps the time and zone out of the
    // match.
    record.window = AgentLimit::windowFromClaudeRateLimitType(std::string_view(*text).substr(0, resets));
    record.reachedAt = reachedAt;
    return ClaudeLimitRecord::Result::limit(record);
}

}  // namespace

std::string_view ClaudeLimitRecord::marker() { return "\"error\":\"rate_limit\""; }

ClaudeLimitRecord::Result ClaudeLimitRecord::parse(std::string_view line) {
    // The searchers keep iterators into the marker text. That works for static objects because the
    // markers are string literals.
    static const std::boyer_moore_horspool_searcher searcher(marker().begin(), marker().end());
    static const std::boyer_moore_horspool_searcher apiError(kApiErrorMarker.begin(), kApiErrorMarker.end());
    const std::string_view prefix = line.substr(0, 16384);
    if (std::search(prefix.begin(), prefix.end(), searcher) == prefix.end()) {
        if (std::search(prefix.begin(), prefix.end(), apiError) == prefix.end()) return Result::none();
        auto value = Json::decode(line);
        if (!value || !value->is_object()) return Result::none();
        return textOnlyRecord(*value);
    }
    auto value = Json::decode(line);
    // The marker was found, so a line that does not decode is reported as unreadable, whereas the
    // branch above treats the same failure as no record.
    if (!value || !value->is_object()) return Result::unreadable();
    // The marker may have matched inside a nested object, so the top-level member is checked
    // again.
    if (Json::string(Json::member(*value, "error")) != "rate_limit") return Result::none();
    if (Json::string(Json::member(*value, "type")) != "assistant") return Result::none();
    const nlohmann::json* details = Json::member(*value, "quotaLimits");
    // The second location is used when quotaLimits is absent or is not an object.
    if (!details || !details->is_object()) details = Json::member(Json::member(*value, "apiErrorParams"), "rate_limit_info");
    if (!details || !details->is_object()) return Result::unreadable();
    auto resetsAt = limitDate(Json::member(*details, "resetsAt"));
    // The date is checked before the status, so even an "allowed" record without a usable date is
    // unreadable.
    if (!resetsAt) return Result::unreadable();
    if (Json::string(Json::member(*details, "status")) == "allowed") return Result::none();
    ClaudeLimitRecord record;
    record.resetsAt = *resetsAt;
    auto type = Json::string(Json::member(*details, "rateLimitType"));
    record.window = AgentLimit::windowFromClaudeRateLimitType(type ? std::optional<std::string_view>(*type) : std::nullopt);
    // A missing timestamp is accepted here because the reset is given directly; the text form
    // needs it to compute the reset.
    if (auto stamp = Json::string(Json::member(*value, "timestamp"))) record.reachedAt = Iso8601::parse(*stamp);
    return Result::limit(record);
}
