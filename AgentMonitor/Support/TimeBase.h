#pragma once

// Points in time throughout the agent monitor are 64-bit floating seconds since
// 2001-01-01 00:00:00 UTC; Unix times read from other programs' files are
// converted on reading.
namespace AgentTime {

inline constexpr double unixToReference = 978307200.0;

inline constexpr double fromUnix(double unixSeconds) { return unixSeconds - unixToReference; }
inline constexpr double toUnix(double date) { return date + unixToReference; }

// The platform's extreme dates, used where a missing time must sort first or last.
inline constexpr double distantPast = -63114076800.0;
inline constexpr double distantFuture = 63113904000.0;

}  // namespace AgentTime
