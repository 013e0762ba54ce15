#pragma once

// The product's own web pages: the site, its licence agreement ("/terms")
// and its privacy statement ("/privacy"). Their address is a setting of the
// product, the build setting QUILLMOOR_PRODUCT_SITE (a host name); without
// one, the copies shipped in the bundle (Contents/Resources/Site) are the
// site, each page its own file.

#include <optional>
#include <string>
#include <string_view>

#include "QuillmoorDesign/Type/QuillBundle.h"

namespace ProductSite {

// The configured host without scheme or trailing slash; empty when the
// bundled pages stand in.
std::string host();

// A page by its path on the site, "" for the site itself, with an optional
// "#anchor": on a host "https://<host><path>"; in the bundle the page's file
// as a file URL ("index.html", "terms.html", "privacy.html"). Nothing when
// the host makes no address, or there is no host and the bundle has no
// such page.
std::optional<std::string> page(const std::string& path, std::string_view host, const Quill::Bundle& bundle);
// The same for the configured host and the application's bundle.
std::optional<std::string> page(const std::string& path);
// The bundle the application runs from (QUILLMOOR_BUNDLE_PATH names it for
// a program that runs outside it).
Quill::Bundle applicationBundle();

// What a link to the site itself reads: the host, or the bundled site's name.
std::string title(std::string_view host);

}  // namespace ProductSite
