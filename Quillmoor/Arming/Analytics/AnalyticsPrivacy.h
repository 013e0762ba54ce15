#pragma once

#include <optional>
#include <string>
#include <string_view>

// The part of the privacy statement that explains the application's
// analytics: the product site's "/privacy#app-analytics" (on the configured
// host, else the bundled page, looked up each time). Nothing without a site.
std::optional<std::string> analyticsPrivacyURL();

// The same link for a given site address; nothing for an empty one.
std::optional<std::string> analyticsPrivacyURL(std::string_view siteAddress);
