#include "QuillmoorTokens/Localize.h"

namespace Quill {

std::function<std::string(const std::string&)> localize = [](const std::string& key) { return key; };

}  // namespace Quill
