#pragma once

#include <functional>
#include <string>

namespace Quill {

// The text hook: every design-system text that comes from a key passes through
// it when its view is built. The application installs its table lookup at
// start-up; until then keys come back unchanged.
extern std::function<std::string(const std::string&)> localize;

}  // namespace Quill
