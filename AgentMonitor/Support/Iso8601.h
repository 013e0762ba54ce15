#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Iso8601 {

// The internet date-time form YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
// as a point in time (seconds since 2001). A space instead of "T", a missing
// zone or out-of-range fields give none. Both the form with fractional seconds
// and the one without are accepted, as the two formatters are tried in turn.
std::optional<double> parse(std::string_view text);

// Days from 1970-01-01 of a proleptic Gregorian date; month and day may lie
// outside their ranges and carry over.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace Iso8601
