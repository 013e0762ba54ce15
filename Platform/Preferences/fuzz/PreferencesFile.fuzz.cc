// libFuzzer target: the text of a preferences file. What reads must write
// back to text that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Preferences/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto values = Preferences::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (values && !Preferences::decode(Preferences::encode(*values))) std::abort();
    return 0;
}
