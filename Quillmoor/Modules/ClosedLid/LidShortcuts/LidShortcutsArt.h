#pragma once

// Lid Shortcuts' walkthrough picture: a laptop that closes and opens on an
// 8-second loop, and two shortcut tiles that light up as their edge comes.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

namespace LidShortcutsArt {

struct Phase {
    bool lidClosed = true;
    int closedLight = 2;
    int openedLight = 0;
    bool operator==(const Phase&) const = default;
};
// No time: the still picture (closed lid, closed tile lit).
Phase phase(std::optional<double> time);
SolidScene::Canvas canvas(std::optional<double> time);

}  // namespace LidShortcutsArt

std::vector<std::uint32_t> paintLidShortcutsScene(std::optional<double> time);
