// libFuzzer target: the bytes of a user module's module.json.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "QuillmoorModuleKit/Manifest/ManifestParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ManifestParser::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
