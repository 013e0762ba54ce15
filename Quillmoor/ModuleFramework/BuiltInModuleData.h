#pragma once

#include "Quillmoor/ModuleFramework/QuillModule.h"

#include <string>
#include <utility>
#include <vector>

// The texts of one built-in entry, in catalog order.
struct BuiltInModuleData {
    std::string id;
    ModuleGroup::ID group;
    std::string name;
    std::string enabledKey;
    std::string tagline;
    std::vector<std::string> keywords;
    std::string summary;
    std::vector<std::pair<std::string, std::string>> pages;  // title, lede
};

const std::vector<BuiltInModuleData>& builtInModuleData();
