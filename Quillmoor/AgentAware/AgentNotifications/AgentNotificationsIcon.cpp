#include "Quillmoor/AgentAware/AgentNotifications/AgentNotificationsIcon.h"

#include "Quillmoor/Gallery/Art/ModuleArt.h"

// The picture lives in the module art table, where its light design is drawn against it.
const PixelGlyph& agentNotificationsIcon() { return *ModuleArt::glyph("agentNotifications"); }
