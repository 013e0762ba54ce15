#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Other programs' JSON, decoded into generic values and checked member by
// member where it is read.
namespace Json {

// The decoded value, or none when the bytes are not valid JSON (invalid UTF-8 included).
std::optional<nlohmann::json> decode(std::string_view bytes);

// The member of an object, or null when the value is not an object or lacks it.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
const nlohmann::json* member(const nlohmann::json* object, std::string_view key);

// A JSON number (booleans excluded) as a double.
std::optional<double> number(const nlohmann::json* value);
// A JSON number as a whole number: the fraction is cut off; values outside
// the signed 64-bit range or not finite give none.
std::optional<std::int64_t> integer(const nlohmann::json* value);
// The same, limited to the signed 32-bit range.
std::optional<std::int32_t> integer32(const nlohmann::json* value);
// A JSON string.
std::optional<std::string> string(const nlohmann::json* value);
// A JSON boolean.
std::optional<bool> boolean(const nlohmann::json* value);

// A double as a whole number in range (fraction cut off), or none.
std::optional<std::int64_t> truncatedInt64(double value);

}  // namespace Json
