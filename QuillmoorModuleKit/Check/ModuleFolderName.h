#pragma once
// Which names in modules/ can be a module's folder. The application scans
// every folder of modules/ that is not hidden, and the SDK tool accepts the
// same names, so a folder the application reports on can always be checked,
// previewed and inspected by name; a name that is no module id gets the
// checker's own finding in both.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ModuleFolderName {

// Why the name cannot be a module folder's (the one message the application
// and the tool give), or none when it can.
std::optional<std::string> problem(std::string_view name);

// Folder names in the order of a scan: ascending by code point, canonically
// equivalent names side by side, in a stable order.
void sortForScan(std::vector<std::string>& names);

}  // namespace ModuleFolderName
