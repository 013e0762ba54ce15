#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One online display as the window server lists it.
struct OnlineDisplay {
    uint32_t id = 0;
    bool isBuiltIn = false;
    uint32_t mirrors = 0;  // the display this one mirrors, 0 for none
    uint32_t vendor = 0;
    uint32_t model = 0;

    bool operator==(const OnlineDisplay&) const = default;

    // "unkn"/"virt": a stand-in entry the system lists when no real display exists.
    bool isPlaceholder() const;
    uint32_t mirrorRoot() const { return mirrors != 0 ? mirrors : id; }
    std::string logDescription() const;

    // None when the list cannot be read or is empty.
    static std::optional<std::vector<OnlineDisplay>> current();
    // Where current() reads the system's online display list (none when unreadable).
    using Reader = std::function<std::optional<std::vector<OnlineDisplay>>()>;
    static void setReader(Reader reader);
    static bool externalDisplayOnline();
    static bool externalDisplayIn(const std::vector<OnlineDisplay>& displays);
    static bool isSingleMirrorSet(const std::vector<OnlineDisplay>& displays);
    static std::string summary(const std::vector<OnlineDisplay>& displays);
};
