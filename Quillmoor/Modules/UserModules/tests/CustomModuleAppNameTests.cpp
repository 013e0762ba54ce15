// A user module's app token names the application the user chose, as the
// live services find it on the simulated Mac, not its bundle identifier.

#include <gtest/gtest.h>

#include "Platform/tests/BundleFixture.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/UserModules/CustomModuleSentence.h"

namespace {

TEST(CustomModuleAppName, AChosenApplicationIsNamedByItsIdentifierFromThenOn) {
    TempHome home;
    const auto services = CustomModuleSentenceServices::live();
    EXPECT_EQ(services.displayName("com.example.renderfarm"), std::nullopt);
    const auto bundle = SimTest::makeBundle(home.root(), "Render Farm", "com.example.renderfarm", {});
    ASSERT_EQ(services.bundleIdentifier(bundle.string()), std::optional<std::string>("com.example.renderfarm"));
    EXPECT_EQ(services.displayName("com.example.renderfarm"), std::optional<std::string>("Render Farm"));
    // A folder that is no bundle names nothing.
    EXPECT_EQ(services.bundleIdentifier(home.root().string()), std::nullopt);
}

}  // namespace
