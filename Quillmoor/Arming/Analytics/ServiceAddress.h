#pragma once

// The address of the maker's service, shared by the analytics transport and
// the survey sender: the preference "serviceBaseURL" in the standard domain,
// empty by default. With no address nothing leaves the Mac; an address that
// is not a valid https URL turns sending off and says so in the log.

#include <optional>
#include <string>

inline constexpr const char* serviceBaseURLKey = "serviceBaseURL";

// The configured address when it is a usable https URL. `feature` starts the
// log line written for an unusable one ("analytics", "survey").
std::optional<std::string> configuredServiceBaseURL(const std::string& feature);

// `base` with `path` appended as path components: one slash between them,
// whatever slashes either side brings; the base's query is kept.
std::string appendingPathComponents(const std::string& base, const std::string& path);
