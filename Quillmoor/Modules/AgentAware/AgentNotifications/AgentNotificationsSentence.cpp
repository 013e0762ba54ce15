/*
 * Builds the sentence shown in the module's settings and opens the system's notification pane. The
 * sound choice writes to the preferences, and the picker serves as a link: choosing it opens the
 * pane and reports its own title back.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSentence.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsModule.h"

#include <algorithm>

#include "Platform/LaunchServices/LaunchServices.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

const char* settingsTitle = "Notification Settings";
const char* paneAddress = "x-apple.systempreferences:com.apple.Notifications-Settings.extension";

// Printable ASCII that may stand in an address unescaped.
bool validAddress(const std::string& text) {
    // The unsigned copy keeps bytes above 0x7f from comparing as negative; they fail the upper
    // bound instead. The space, 0x20, is refused too.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
    });
}

}  // namespace

std::string notificationSettingsAddress(const std::string& bundleIdentifier) {
    const std::string address = std::string(paneAddress) + "?id=" + bundleIdentifier;
    // One unfit character, such as a space in the identifier, drops the whole query, so the pane
    // still opens but without a chosen application.
    return validAddress(address) ? address : paneAddress;
}

void openNotificationSettings() { LaunchServices::openURL(notificationSettingsAddress(QUILLMOOR_BUNDLE_ID)); }

std::shared_ptr<InlineSentence> agentNotificationsSentence(Preferences::Defaults& defaults) {
    // Index 0 is the choice with a sound; the starting index here and the comparison in `onChange`
    // both rely on that order.
    auto sound = std::make_shared<InlineChoice>(std::vector<std::string>{localized("with a sound"), localized("without a sound")},
                                                AgentNotificationsKeys::soundOn(defaults) ? 0 : 1, localized("Sound"));
    // `defaults` must already be owned by a shared pointer, or this throws. Holding it weakly
    // keeps the sentence from prolonging the store's life; once the store is gone, a change is
    // dropped.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    sound->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(AgentNotificationsKeys::sound, index == 0);
    };
    auto settings = std::make_shared<InlinePicker>(localized(settingsTitle), localized(settingsTitle),
                                                   localized("Open Notification Settings"));
    settings->choose = [](QWidget*, InlinePicker::Completion done) {
        openNotificationSettings();
        if (done) done(localized(settingsTitle));
    };
    return std::make_shared<InlineSentence>(localized(agentNotificationsSummary),
                                            std::vector<InlineSlot>{InlineSlot::choice(sound), InlineSlot::picker(settings)});
}
