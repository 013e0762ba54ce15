/*
 * Joins a site address and a fixed path into a link; the overload without arguments does so once
 * and keeps the result.
 */
#include "Quillmoor/Analytics/AnalyticsPrivacy.h"

#ifndef QUILLMOOR_PRODUCT_SITE
#define QUILLMOOR_PRODUCT_SITE ""
#endif

std::optional<std::string> analyticsPrivacyURL(std::string_view siteAddress) {
    while (!siteAddress.empty() && siteAddress.back() == '/') siteAddress.remove_suffix(1);
    // Tested after the trailing slashes are gone, so an address of slashes alone also gives
    // nothing.
    if (siteAddress.empty()) return std::nullopt;
    return std::string(siteAddress) + "/privacy#app-analytics";
}

const std::optional<std::string>& analyticsPrivacyURL() {
    static const std::optional<std::string> url = analyticsPrivacyURL(QUILLMOOR_PRODUCT_SITE);
    return url;
}
