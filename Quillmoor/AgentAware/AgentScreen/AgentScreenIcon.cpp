#include "Quillmoor/AgentAware/AgentScreen/AgentScreenIcon.h"

#include "Quillmoor/Gallery/Art/ModuleArt.h"

// The picture lives in the module art table, where its light design is drawn against it.
const PixelGlyph& agentScreenIcon() { return *ModuleArt::glyph("agentScreen"); }
