/*
 * Builds an app folder with symlinks to the shipped sounds, points QUILLMOOR_BUNDLE_PATH at it and
 * puts the earlier value back on destruction. Nested bundles have to end in reverse order, or the
 * wrong path is restored.
 */
#pragma once

// An application bundle that holds the lid-close sounds, or none of them,
// named as the running bundle for as long as it lives.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"

class SoundBundle {
public:
    SoundBundle(const std::filesystem::path& folder, bool withSounds) : root_(folder / "Quillmoor.app") {
        const auto resources = root_ / "Contents" / "Resources";
        std::filesystem::create_directories(resources);
        const std::filesystem::path shipped = std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "Quillmoor/Resources";
        if (withSounds)
            for (auto sound : LidCloseSounds::all) {
                const auto name = LidCloseSounds::resourceName(sound) + ".m4a";
                std::filesystem::create_symlink(shipped / name, resources / name);
            }
        // Copied into a string, since the setenv below may invalidate the pointer getenv gave.
        if (const char* old = std::getenv(variable)) saved_ = old;
        ::setenv(variable, root_.c_str(), 1);
    }
    // A variable that wasn't set before is removed, not left empty.
    ~SoundBundle() {
        if (saved_) ::setenv(variable, saved_->c_str(), 1);
        else ::unsetenv(variable);
    }
    // A copy would restore the variable a second time.
    SoundBundle(const SoundBundle&) = delete;
    SoundBundle& operator=(const SoundBundle&) = delete;

private:
    static constexpr const char* variable = "QUILLMOOR_BUNDLE_PATH";
    std::filesystem::path root_;
    std::optional<std::string> saved_;
};
