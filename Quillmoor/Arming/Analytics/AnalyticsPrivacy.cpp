/*
 * Joins the fixed analytics path to a site address, given or the product site's own; an address of
 * nothing but slashes gives no link.
 */
#include "Quillmoor/Arming/Analytics/AnalyticsPrivacy.h"

#include "Quillmoor/Arming/Shared/ProductSite.h"

std::optional<std::string> analyticsPrivacyURL(std::string_view siteAddress) {
    while (!siteAddress.empty() && siteAddress.back() == '/') siteAddress.remove_suffix(1);
    if (siteAddress.empty()) return std::nullopt;
    return std::string(siteAddress) + "/privacy#app-analytics";
}

std::optional<std::string> analyticsPrivacyURL() { return ProductSite::page("/privacy#app-analytics"); }
