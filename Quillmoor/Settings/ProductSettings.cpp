/*
 * Returns three texts fixed at compile time through macros that the build may define; only the
 * site is reshaped on the way out.
 */
#include "Quillmoor/Settings/ProductSettings.h"

#ifndef QUILLMOOR_PRODUCT_SITE
#define QUILLMOOR_PRODUCT_SITE ""
#endif
#ifndef QUILLMOOR_SUPPORT_ADDRESS
#define QUILLMOOR_SUPPORT_ADDRESS ""
#endif
#ifndef QUILLMOOR_NOTICE_TEXT
#define QUILLMOOR_NOTICE_TEXT ""
#endif

namespace ProductSettings {

std::string website() {
    std::string site = QUILLMOOR_PRODUCT_SITE;
    for (const char* scheme : {"https://", "http://"}) {
        // Searching backwards from position 0 matches only at the start, so a scheme later in the
        // text stays.
        if (site.rfind(scheme, 0) == 0) site = site.substr(std::char_traits<char>::length(scheme));
    }
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

std::string supportAddress() { return QUILLMOOR_SUPPORT_ADDRESS; }
std::string noticeText() { return QUILLMOOR_NOTICE_TEXT; }

}  // namespace ProductSettings
