// libFuzzer target: a URL handed to the application's own scheme.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillmoor/App/Automation/AutomationURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)AutomationURL::parse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
