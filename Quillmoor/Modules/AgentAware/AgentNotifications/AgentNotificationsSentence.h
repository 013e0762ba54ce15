#pragma once

// The Agent Notifications module's settings sentence: whether first
// postings play a sound (`AgentNotificationsKeys::sound`), and a link to the
// system's notification settings for Quillmoor.

#include <memory>
#include <string>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> agentNotificationsSentence(Preferences::Defaults& defaults);

// The notification settings pane for the application with this bundle
// identifier; the plain pane when the text would not be a valid address.
std::string notificationSettingsAddress(const std::string& bundleIdentifier);
// Opens that pane for this application; the outcome is not reported.
void openNotificationSettings();
