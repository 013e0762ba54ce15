#pragma once

// The value type of property lists and descriptions the platform hands out.

#include <nlohmann/json.hpp>

namespace Foundation {

using Json = nlohmann::json;

}  // namespace Foundation
