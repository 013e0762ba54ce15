/*
 * Gives the panes the product's texts: the host name comes from ProductSite, the other two from
 * macros that a build can define ahead of the values supplied here.
 */
#include "Quillmoor/Interface/Settings/ProductSettings.h"

#include "Quillmoor/Arming/Shared/ProductSite.h"

#ifndef QUILLMOOR_SUPPORT_ADDRESS
#define QUILLMOOR_SUPPORT_ADDRESS ""
#endif
#ifndef QUILLMOOR_NOTICE_TEXT
#define QUILLMOOR_NOTICE_TEXT ""
#endif

namespace ProductSettings {

std::string website() { return ProductSite::host(); }

std::string supportAddress() { return QUILLMOOR_SUPPORT_ADDRESS; }
std::string noticeText() {
    const std::string notice = QUILLMOOR_NOTICE_TEXT;
    // An empty notice falls back to the built-in wording.
    return notice.empty() ? "Quillmoor is provided as is, without warranty. Set in Geist and Geist Mono, under the SIL Open Font License."
                          : notice;
}

}  // namespace ProductSettings
