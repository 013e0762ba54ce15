#pragma once

// Settings of the product that the panes show: its web site, its support
// address and its notice text. Build settings, empty by default; an empty
// site shows no links.

#include <string>

namespace ProductSettings {
// The site's host name, without a scheme ("quillmoor.example").
std::string website();
std::string supportAddress();
std::string noticeText();
}  // namespace ProductSettings
