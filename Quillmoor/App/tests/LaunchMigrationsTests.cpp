// Retired settings carried over at launch: what each migration kept here
// keeps, what it drops, that the modules' own migrations run with them, and
// that a second launch changes nothing more.

#include "Quillmoor/App/LaunchMigrations.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorCore/AppSupport.h"

#include <gtest/gtest.h>

namespace {

using Preferences::Value;

struct Case {
    const char* name;
    Preferences::Dictionary before;
    Preferences::Dictionary after;  // every key the domain holds afterwards
};

TEST(LaunchMigrations, CarryRetiredSettingsOverOnce) {
    const std::vector<Case> cases = {
        {"nothing stored", {}, {}},
        // The modules' own migrations run too; their cases are in the modules' tests.
        {"a module's retired keys are carried over",
         {{"chargerOnlyEnabled", true}, {"lidCloseSoundVolume", 0.0}, {"lidCloseSoundEnabled", true}},
         {{"alwaysOnAtHomeEnabled", true}, {"lidCloseSoundEnabled", false}}},
        {"an hour limit becomes idle minutes", {{"timeLimitDuration", "1h"}}, {{"sleepWhenIdleMinutes", 60}}},
        {"short minutes are held to 15", {{"timeLimitDuration", "5m"}}, {{"sleepWhenIdleMinutes", 15}}},
        {"more than an hour is not carried over", {{"timeLimitDuration", "2h"}}, {}},
        {"an until-limit is not carried over", {{"timeLimitDuration", "30m"}, {"timeLimitUntil", "22:00"}}, {}},
        {"no limit is not carried over", {{"timeLimitDuration", "30m"}, {"timeLimitNone", true}}, {}},
        {"idle minutes already set win", {{"timeLimitDuration", "30m"}, {"sleepWhenIdleMinutes", 45}}, {{"sleepWhenIdleMinutes", 45}}},
        {"an unreadable limit is dropped", {{"timeLimitDuration", "soon"}}, {}},
        {"the return summary is retired", {{"returnSummaryEnabled", true}, {"keepAwakeEnabled", true}}, {{"keepAwakeEnabled", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        AppSupport::resetForTesting();
        auto defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.migrations");
        for (const auto& [key, value] : c.before) defaults->set(key, value);
        runLaunchMigrations(*defaults);
        EXPECT_EQ(defaults->dictionaryRepresentation(), c.after);
        runLaunchMigrations(*defaults);
        EXPECT_EQ(defaults->dictionaryRepresentation(), c.after) << "a second launch changes nothing";
    }
}

}  // namespace
