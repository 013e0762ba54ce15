#pragma once

#include "QuillmoorDesign/Type/QuillBundle.h"

#include <QFont>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The bundled Geist faces, registered for this process, and a cached font
// factory that falls back to the system fonts. Needs a QGuiApplication.
namespace Quill::Font {

enum class Family { sans, mono };
enum class Weight { regular, medium, semibold, bold };

// PostScript face names; mono has no bold and uses its semibold face.
std::string faceName(Family family, Weight weight);
// The seven faces, sans first.
const std::vector<std::string>& bundledFaces();

// The resource face of that size, else the system (or monospaced system)
// font of that size and weight; cached by "<face>@<size>" until a
// registration empties the cache.
QFont make(Family family, double size, Weight weight);
inline QFont sans(double size, Weight weight) { return make(Family::sans, size, weight); }
inline QFont mono(double size, Weight weight) { return make(Family::mono, size, weight); }

// Registers "Fonts" inside the bundle's resource folder.
bool registerBundle(const Quill::Bundle& bundle);
// Registers them when the first font is asked for (make(), isGeistAvailable()),
// not now: a process pays for its faces when it first sets text, not before
// its first window. A bundle without a resource folder is logged now.
void registerBundleOnFirstUse(const Quill::Bundle& bundle);
// Whether a folder given to registerBundleOnFirstUse() still waits.
bool hasPendingRegistration();
// Registers every .ttf/.otf of the folder (extension in any case); a file
// registered before counts as success. Empties the font cache.
bool registerDirectory(const std::filesystem::path& directory);
// For development and tests: the nearest "Resources/Fonts" holding "OFL.txt"
// above the given file.
bool registerFromSourceTree(const std::string& filePath);

// Whether "Geist-Regular" at 13 comes from a registered file.
bool isGeistAvailable();

// The cache key of a face and size: "Geist-Regular@13.0".
std::string cacheKey(const std::string& face, double size);
// The keys cached at the moment, sorted.
std::vector<std::string> cachedKeys();
// Whether the cached font under that key is the resource face (not a fallback).
std::optional<bool> cachedIsResourceFace(const std::string& key);

// The PostScript name of the font file a QFont resolves to, read from its name table.
std::optional<std::string> postScriptName(const QFont& font);

// Where the registration's error lines go (subsystem "com.orvane.quillmoor",
// category "design").
extern std::function<void(const std::string& line)> errorLog;

}  // namespace Quill::Font
