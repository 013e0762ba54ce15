// Every test over the modules and the layers above runs with the built-in
// catalog handed to the framework, as the application does at its start.
#include "Quillmoor/Modules/BuiltInModuleList.h"

#include <gtest/gtest.h>

namespace {

class BuiltInCatalogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { installBuiltInModuleCatalog(); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new BuiltInCatalogEnvironment);

}  // namespace
