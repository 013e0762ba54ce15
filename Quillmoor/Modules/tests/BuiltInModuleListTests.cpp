// The built-in list: a module whose descriptor forgets its runtime would
// never hear an event.

#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

TEST(BuiltInModuleList, EveryModuleIsListedOnceWithARuntime) {
    std::set<std::string> withoutRuntime;
    std::set<std::string> seen;
    for (const auto& descriptor : builtInModuleDescriptors()) {
        EXPECT_TRUE(seen.insert(descriptor.entry.id).second) << descriptor.entry.id << " is listed twice";
        if (!descriptor.makeRuntime) withoutRuntime.insert(descriptor.entry.id);
    }
    // One runtime each, the user-defined modules' one among them.
    EXPECT_EQ(makeModuleRuntimes({}).size(), seen.size() - withoutRuntime.size() + 1);
    EXPECT_TRUE(withoutRuntime.empty()) << "every built-in module has a runtime";
}

// The self-arm arbiter knows a built-in trigger only by what its descriptor
// declares: a trigger that declares nothing would never arm, and two that
// share a rank would be considered in an order nobody chose.
TEST(BuiltInModuleList, EveryTriggerDeclaresHowItSelfArms) {
    std::map<int, std::string> ranks;
    for (const auto& descriptor : builtInModuleDescriptors()) {
        SCOPED_TRACE(descriptor.entry.id);
        if (descriptor.entry.group == ModuleGroup::ID::triggers) {
            EXPECT_TRUE(descriptor.selfArm) << "a trigger without its traits";
        }
        if (!descriptor.selfArm) continue;
        EXPECT_FALSE(descriptor.entry.id.starts_with("custom.")) << "a built-in identifier in the user modules' space";
        const auto [it, fresh] = ranks.emplace(descriptor.selfArm->rank, descriptor.entry.id);
        EXPECT_TRUE(fresh) << "shares rank " << descriptor.selfArm->rank << " with " << it->second;
    }
}

// The modules introduction shows the cards the entries declare: three in
// distinct places and one that the user switches there.
TEST(BuiltInModuleList, TheIntroductionsCardsAreDeclaredOnce) {
    std::set<int> places;
    int liveCards = 0;
    for (const auto& descriptor : builtInModuleDescriptors()) {
        if (descriptor.entry.introShowcasePlace) {
            EXPECT_TRUE(places.insert(*descriptor.entry.introShowcasePlace).second) << descriptor.entry.id << " shares its place";
        }
        if (descriptor.entry.introLiveCard) ++liveCards;
    }
    EXPECT_EQ(places, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(liveCards, 1);
}
