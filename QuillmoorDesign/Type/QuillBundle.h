#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quill {

// The application bundle as the design system needs it: its resource folder
// and its preferred localisation.
struct Bundle {
  std::optional<std::filesystem::path> resourceURL;

  // The bundle holding the running executable (in Contents/MacOS or
  // Contents/Helpers); without one there is no resource folder.
  static const Bundle& main();
  // A bundle folder ("X.app"); the resource folder is X.app/Contents/Resources when it exists.
  static Bundle at(const std::filesystem::path& bundleRoot);

  // The localisations the bundle has ("<name>.lproj" folders) in the user's
  // order of languages; empty when it has none.
  std::vector<std::string> preferredLocalizations() const;
};

}  // namespace Quill
