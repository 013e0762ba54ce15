// The built-in list: a module whose descriptor forgets its runtime would
// never hear an event.

#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// The launch runs the modules' migrations from a list of its own, before it
// makes the descriptors: one a descriptor declares and the list lacks would
// never run.
TEST(BuiltInModuleList, MigrationsAreTheDescriptorsOwn) {
    std::vector<void (*)(Preferences::Defaults&)> declared;
    for (const auto& descriptor : builtInModuleDescriptors())
        if (descriptor.migrateStoredKeys) declared.push_back(descriptor.migrateStoredKeys);
    EXPECT_FALSE(declared.empty());
    EXPECT_EQ(builtInStoredKeyMigrations(), declared);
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

namespace {

struct BuiltOrder {
    std::vector<HubOrderEntry> entries;
    HubOrderResult result;
    std::vector<std::string> names;

    BuiltOrder() : entries(builtInHubOrderEntries()), result(hubOrder(entries)) {
        for (size_t index : result.order) names.push_back(entries[index].moduleID);
    }
    size_t placeOf(const std::string& id) const {
        const auto found = std::find(names.begin(), names.end(), id);
        EXPECT_NE(found, names.end()) << id << " has no runtime in the hub";
        return found - names.begin();
    }
    // The runtimes not declared with the anchor.
    std::vector<std::string> without(HubOrder::Anchor anchor) const {
        std::vector<std::string> ids;
        for (const auto& e : entries) {
            if (e.order.anchor != anchor) ids.push_back(e.moduleID);
        }
        return ids;
    }
};

}  // namespace

// The launch logs a mistake in the declarations and goes on with what it can
// order; here it fails the suite instead.
TEST(BuiltInModuleList, TheHubOrderIsDeclaredWithoutCycleOrUnknownName) {
    const BuiltOrder built;
    for (const auto& error : built.result.errors) ADD_FAILURE() << "module order: " << error;
    EXPECT_EQ(built.names.size(), makeModuleRuntimes({}).size());
}

// The orders some runtime relies on, each kept by what the descriptors declare.
TEST(BuiltInModuleList, TheHubOrderKeepsWhatTheRuntimesRelyOn) {
    const BuiltOrder built;
    struct Before {
        const char* earlier;
        const char* later;
        const char* why;
    };
    const Before pairs[] = {
        {"lidCloseSound", "quietClose", "Quiet Close waits for the close's sound"},
        {"lidCloseSound", "finishWork", "Finish Work notes a close once Lid-Close Sound heard of it"},
        {"quietClose", "finishWork", "Finish Work notes a close once Quiet Close heard of it"},
        {"capsLock", "lowPowerWhileClosed",
         "at the launch the user's Caps Lock switch starts before Low Power While Closed hands back what the last run owes"},
        {"timeLimit", userModulesRuntimeID, "the original registration order"},
        {userModulesRuntimeID, "homeServer", "the original registration order"},
    };
    for (const auto& p : pairs) {
        EXPECT_LT(built.placeOf(p.earlier), built.placeOf(p.later)) << p.earlier << " before " << p.later << ": " << p.why;
    }

    struct Edge {
        const char* module;
        HubOrder::Anchor anchor;
        const char* why;
    };
    const char* const tookOver = "it took over what the core did once the runtimes had the event";
    const Edge edges[] = {
        {"agentNotifications", HubOrder::Anchor::first, "a click on an agent's notification is its own"},
        {"keepAwake", HubOrder::Anchor::first, "it ends an open-lid hold before any other runtime does"},
        {"agentStatus", HubOrder::Anchor::last, tookOver},
        {"bagCheck", HubOrder::Anchor::last, tookOver},
        {"capsLock", HubOrder::Anchor::last, tookOver},
        {"lidCloseSound", HubOrder::Anchor::last, tookOver},
        {"quietClose", HubOrder::Anchor::last, tookOver},
        {"lowPowerWhileClosed", HubOrder::Anchor::last, tookOver},
        {"finishWork", HubOrder::Anchor::last, tookOver},
        {"agentScreen", HubOrder::Anchor::last, tookOver},
    };
    for (const auto& e : edges) {
        const bool first = e.anchor == HubOrder::Anchor::first;
        for (const auto& other : built.without(e.anchor)) {
            EXPECT_TRUE(first ? built.placeOf(e.module) < built.placeOf(other) : built.placeOf(other) < built.placeOf(e.module))
                << e.module << (first ? " before " : " after ") << other << ": " << e.why;
        }
    }
}
