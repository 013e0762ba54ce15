#pragma once

#include <optional>
#include <string>
#include <string_view>

// The page that explains the application's analytics: the product site's
// address (the build setting QUILLMOOR_PRODUCT_SITE) followed by
// "/privacy#app-analytics". Nothing while the setting is empty.
const std::optional<std::string>& analyticsPrivacyURL();

// The same link for a given site address; nothing for an empty one.
std::optional<std::string> analyticsPrivacyURL(std::string_view siteAddress);
