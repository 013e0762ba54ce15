/*
 * Turns a path on the product's site into an address: an https URL when a host is given, otherwise
 * a file URL for an HTML page in the bundle's Site folder. The host goes through one normalisation
 * for both addresses and titles, so callers may pass a scheme or trailing slashes. The
 * one-argument lookup fills in the configured host and the application's bundle.
 */
#include "Quillmoor/Arming/Shared/ProductSite.h"

#include <QUrl>

#include "Platform/ServiceManagement/ServiceManagement.h"

#include <filesystem>

#ifndef QUILLMOOR_PRODUCT_SITE
#define QUILLMOOR_PRODUCT_SITE ""
#endif

namespace ProductSite {

namespace {

std::string normalized(std::string_view site) {
    for (std::string_view scheme : {"https://", "http://"})
        if (site.substr(0, scheme.size()) == scheme) site.remove_prefix(scheme.size());
    while (!site.empty() && site.back() == '/') site.remove_suffix(1);
    return std::string(site);
}

}  // namespace

std::string host() { return normalized(QUILLMOOR_PRODUCT_SITE); }

std::optional<std::string> page(const std::string& path, std::string_view siteHost, const Quill::Bundle& bundle) {
    const std::string host = normalized(siteHost);
    const auto hash = path.find('#');
    // For "/terms#use" the route is "/terms" and the anchor "#use"; without a '#', substr takes
    // the whole path.
    const std::string route = path.substr(0, hash);
    const std::string anchor = hash == std::string::npos ? std::string() : path.substr(hash);
    if (!host.empty()) {
        const QUrl url(QString::fromStdString("https://" + host + path), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
        return url.toString().toStdString();
    }
    if (!bundle.resourceURL || (!route.empty() && route.front() != '/')) return std::nullopt;
    const std::string name = route.size() <= 1 ? "index" : route.substr(1);
    // Only a file directly inside Site can be named.
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
    const auto file = *bundle.resourceURL / "Site" / (name + ".html");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    // The anchor is appended after the conversion, since fromLocalFile would take its '#' as part
    // of the file name.
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString() + anchor;
}

Quill::Bundle applicationBundle() {
    if (const auto path = ServiceManagement::mainBundlePath()) return Quill::Bundle::at(*path);
    return Quill::Bundle::main();
}

std::optional<std::string> page(const std::string& path) { return page(path, host(), applicationBundle()); }

std::string title(std::string_view siteHost) {
    const std::string host = normalized(siteHost);
    return host.empty() ? "Quillmoor website" : host;
}

}  // namespace ProductSite
