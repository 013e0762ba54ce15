/*
 * Finds a module's picture, light design or id by searching the built-in descriptors. The picture
 * table is filled on first use and keeps pointers into those descriptors, so they have to stay in
 * place for as long as the table does. Light designs are read from the descriptors on each call
 * instead.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"

#include "Quillmoor/Modules/BuiltInModuleList.h"

#include <utility>

namespace ModuleArt {
namespace {

// The built-in modules whose folders give the gallery a picture to light, in
// catalog order, with their pictures.
const std::vector<std::pair<std::string, const PixelGlyph*>>& pictures() {
    static const std::vector<std::pair<std::string, const PixelGlyph*>> table = [] {
        std::vector<std::pair<std::string, const PixelGlyph*>> t;
        for (const auto& descriptor : builtInModuleDescriptors()) {
            if (descriptor.galleryArt) t.emplace_back(descriptor.entry.id, &*descriptor.galleryArt);
        }
        return t;
    }();
    return table;
}

}  // namespace

const PixelGlyph* glyph(const std::string& moduleID) {
    for (const auto& [id, picture] : pictures()) {
        if (id == moduleID) return picture;
    }
    return nullptr;
}

const ModuleLightDesign* lightDesign(const std::string& moduleID) {
    for (const auto& descriptor : builtInModuleDescriptors()) {
        // The search stops at the first matching id, so a descriptor without a light gives null at
        // once.
        if (descriptor.entry.id == moduleID) return descriptor.galleryLight ? &*descriptor.galleryLight : nullptr;
    }
    return nullptr;
}

std::optional<std::string> moduleID(const PixelGlyph& candidate) {
    for (const auto& [id, picture] : pictures()) {
        // Compares the glyphs themselves rather than their addresses, so an equal copy matches.
        if (*picture == candidate) return id;
    }
    return std::nullopt;
}

const std::vector<std::string>& moduleIDs() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> v;
        for (const auto& entry : pictures()) v.push_back(entry.first);
        return v;
    }();
    return ids;
}

}  // namespace ModuleArt
