/*
 * Decodes JSON without exceptions and reads typed values out of it. Lookups and readers pass
 * pointers and accept null, so `member` calls can be nested and a reader put on top without checks
 * in between. A missing member and one of the wrong type both end as none.
 */
#include "AgentMonitor/Support/Json.h"

#include <cmath>
#include <limits>

namespace Json {

std::optional<nlohmann::json> decode(std::string_view bytes) {
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    // The result points into the object, so it lasts only as long as that object is alive and
    // unchanged. A member holding JSON null still gives a non-null pointer.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const nlohmann::json* member(const nlohmann::json* object, std::string_view key) {
    return object ? member(*object, key) : nullptr;
}

std::optional<double> number(const nlohmann::json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::int64_t> truncatedInt64(double value) {
    // NaN would pass both range comparisons below, and casting it to an integer is undefined.
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> integer(const nlohmann::json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    // The library's is_number_integer is also true for unsigned values, so those are excluded here
    // and get their own upper limit below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
    return truncatedInt64(value->get<double>());
}

std::optional<std::int32_t> integer32(const nlohmann::json* value) {
    auto v = integer(value);
    // The range is tested before narrowing, so 3000000000 gives none and does not wrap.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<std::string> string(const nlohmann::json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json* value) {
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

}  // namespace Json
