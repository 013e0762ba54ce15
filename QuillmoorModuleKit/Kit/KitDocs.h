#pragma once

#include <string>
#include <vector>

// The texts of the module kit: documents, schema, template, examples and the
// wrapper's place in the kit.
namespace KitDocs {

inline constexpr int version = 3;
inline constexpr const char* toolPath = "sdk/bin/quillmoor-module";

struct Example {
    std::string id;
    std::string manifest;
    std::string iconFrom;
};

const std::string& agents();
const std::string& claude();
const std::string& readme();
const std::string& reference();
const std::string& iconStyle();
const std::string& templateManifest();
const std::string& templateIcon();
const std::vector<Example>& examples();
const std::string& schema();

}  // namespace KitDocs
