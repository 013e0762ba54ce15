#include "AgentMonitor/Limits/ClaudeLimitRecord.h"

#include <functional>

#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Json.h"

std::string_view ClaudeLimitRecord::marker() { return "\"error\":\"rate_limit\""; }

ClaudeLimitRecord::Result ClaudeLimitRecord::parse(std::string_view line) {
    static const std::boyer_moore_horspool_searcher searcher(marker().begin(), marker().end());
    const std::string_view prefix = line.substr(0, 16384);
    if (std::search(prefix.begin(), prefix.end(), searcher) == prefix.end()) return Result::none();
    auto value = Json::decode(line);
    if (!value || !value->is_object()) return Result::unreadable();
    if (Json::string(Json::member(*value, "error")) != "rate_limit") return Result::none();
    if (Json::string(Json::member(*value, "type")) != "assistant") return Result::none();
    const nlohmann::json* details = Json::member(*value, "quotaLimits");
    if (!details || !details->is_object()) details = Json::member(Json::member(*value, "apiErrorParams"), "rate_limit_info");
    if (!details || !details->is_object()) return Result::unreadable();
    auto resetsAt = limitDate(Json::member(*details, "resetsAt"));
    if (!resetsAt) return Result::unreadable();
    if (Json::string(Json::member(*details, "status")) == "allowed") return Result::none();
    ClaudeLimitRecord record;
    record.resetsAt = *resetsAt;
    auto type = Json::string(Json::member(*details, "rateLimitType"));
    record.window = AgentLimit::windowFromClaudeRateLimitType(type ? std::optional<std::string_view>(*type) : std::nullopt);
    if (auto stamp = Json::string(Json::member(*value, "timestamp"))) record.reachedAt = Iso8601::parse(*stamp);
    return Result::limit(record);
}
