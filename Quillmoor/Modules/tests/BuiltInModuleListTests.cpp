// The built-in list: a module whose descriptor forgets its runtime would
// never hear an event, and one the delegate drives must not run twice.

#include "Quillmoor/Modules/BuiltInModuleList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(BuiltInModuleList, OnlyTheModulesTheDelegateDrivesComeWithoutARuntime) {
    std::set<std::string> withoutRuntime;
    std::set<std::string> seen;
    for (const auto& descriptor : builtInModuleDescriptors()) {
        EXPECT_TRUE(seen.insert(descriptor.entry.id).second) << descriptor.entry.id << " is listed twice";
        if (!descriptor.makeRuntime) withoutRuntime.insert(descriptor.entry.id);
    }
    EXPECT_EQ(seen.size(), 31u);
    EXPECT_EQ(withoutRuntime, (std::set<std::string>{"agentScreen", "agentStatus", "finishWork", "agentNotifications", "capsLock",
                                                      "lidCloseSound", "quietClose", "lowPowerWhileClosed", "alwaysOnAtHome",
                                                      "keepAwake", "bagCheck"}));
}
