#pragma once
// The lookup of the built-in module pictures (32 × 32) that the gallery
// lights, which each module's folder gives with its descriptor, over the
// module art kit's tones and group glyphs.
//
// Pictures follow conventions the light designs rely on: the lowest content
// row sits near row 29, a dithered u/n shadow lies under the object, small
// l-i-w-i-l sparkles float beside it as decoration, and the brightest letters
// (w, i) mark where the object's light comes from.

#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"
#include "Quillmoor/ModuleFramework/Art/ModuleTones.h"

#include <optional>
#include <string>
#include <vector>

namespace ModuleArt {

// The picture a built-in module gives the gallery (exact id), or nothing.
const PixelGlyph* glyph(const std::string& moduleID);
// The light design a built-in module gives with its picture, or nothing.
const ModuleLightDesign* lightDesign(const std::string& moduleID);
// The first module, in catalog order, whose picture equals the glyph.
std::optional<std::string> moduleID(const PixelGlyph& glyph);
// The ids of the modules that give one, in catalog order.
const std::vector<std::string>& moduleIDs();

}  // namespace ModuleArt
