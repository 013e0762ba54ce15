/*
 * Points the process environment at a private folder tree on construction and undoes that on
 * destruction. The environment belongs to the whole process, so overlapping objects must nest, the
 * inner one ending first.
 */
#pragma once

// A fresh HOME, XDG folders and simulated Mac for one test; the old
// environment comes back afterwards. Whatever the simulated Mac's launchd or
// `open` started on it (agents, daemons, relaunched applications) is stopped
// with it.

#include "Platform/ServiceManagement/ServiceManagement.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable string.
        root_ = ::mkdtemp(pattern.data());
        set("HOME", root_ / "home");
        set("XDG_DATA_HOME", root_ / "home/.local/share");
        set("XDG_CONFIG_HOME", root_ / "home/.config");
        set("XDG_STATE_HOME", root_ / "home/.local/state");
        set("XDG_CACHE_HOME", root_ / "home/.cache");
        set("QUILLMOOR_SIM_DIR", root_ / "sim");
        std::filesystem::create_directories(root_ / "home");
    }
    ~TempHome() {
        std::error_code exists;
        // Must come before the variables are restored, while QUILLMOOR_SIM_DIR still names this
        // machine's folder.
        if (std::filesystem::exists(root_ / "sim/machine.json", exists)) Launchd::shutDown();
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ec;
        // A test may have taken permissions away from the root. The error codes keep both calls
        // from throwing inside a destructor.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    void set(const std::string& name, const std::filesystem::path& value) {
        // Only the first value is saved, so setting a name twice still restores the original.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::path root_;
    // nullopt marks a variable that was unset, which is removed again rather than left empty.
    std::map<std::string, std::optional<std::string>> saved_;
};
