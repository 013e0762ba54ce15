#pragma once

// Settings of the product that the panes show: its web site, its support
// address and its notice text. Build settings; an empty site means the
// pages shipped in the bundle (ProductSite).

#include <string>

namespace ProductSettings {
// The site's host name, without a scheme ("quillmoor.example"); empty for
// the bundled pages.
std::string website();
std::string supportAddress();
std::string noticeText();
}  // namespace ProductSettings
