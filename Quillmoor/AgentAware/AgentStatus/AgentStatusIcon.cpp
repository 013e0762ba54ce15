#include "Quillmoor/AgentAware/AgentStatus/AgentStatusIcon.h"

#include "Quillmoor/Gallery/Art/ModuleArt.h"

// The picture lives in the module art table, where its light design is drawn against it.
const PixelGlyph& agentStatusIcon() { return *ModuleArt::glyph("agentStatus"); }
