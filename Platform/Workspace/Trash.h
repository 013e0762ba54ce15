#pragma once

// Moving a file or folder to the user's Trash: the home trash of the
// freedesktop.org trash layout, $XDG_DATA_HOME/Trash (~/.local/share/Trash),
// with the item under files/ and a ".trashinfo" record of where it came from
// and when under info/. A name already in the Trash gets a number
// ("render-watch.2", "render-watch.3", …). A link is moved as a link, never
// followed.

#include <filesystem>
#include <optional>
#include <string>

namespace Workspace {

std::filesystem::path trashDirectory();

// The item's new path inside files/, or none with the reason in `error`
// (a missing item, a Trash that cannot be made, an item on another file
// system). A failed move leaves the item where it was and no record behind.
std::optional<std::filesystem::path> recycle(const std::filesystem::path& item, std::string* error = nullptr);

}  // namespace Workspace
