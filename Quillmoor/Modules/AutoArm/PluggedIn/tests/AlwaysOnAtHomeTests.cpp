/*
 * Tests the module's stored choices: the launch migration of the retired keys, the strict reading
 * of the battery choice, and the sentence that shows and changes it. Each test works on
 * preferences under a temporary home, so values stored by one case don't reach the next.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHome.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeModule.h"

#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

namespace {

using Preferences::Value;

// The descriptor's launch migration; a second launch changes nothing more.
TEST(AlwaysOnAtHome, TheRetiredChargerOnlyKeysMigrateOnce) {
    const auto migrate = alwaysOnAtHomeModule().migrateStoredKeys;
    ASSERT_TRUE(migrate);
    struct Case {
        const char* what;
        // An empty optional means the key isn't stored, which differs from a stored false both
        // before and after the migration.
        std::optional<Value> enabled, rearms, moduleBefore;
        std::optional<bool> moduleAfter;
    };
    // Only a retired true changes the module's switch, and it overrides a stored false. A retired
    // false leaves the switch as it was, whether true or unset.
    const std::vector<Case> cases = {
        {"nothing retired", std::nullopt, std::nullopt, Value(false), false},
        {"only the re-arm key", std::nullopt, Value("anything"), std::nullopt, std::nullopt},
        {"charger-only on, module off", Value(true), std::nullopt, Value(false), true},
        {"charger-only off never writes false", Value(false), Value(true), Value(true), true},
        {"charger-only off, module unset", Value(false), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TempHome home;
        auto d = Preferences::Defaults::standard();
        if (c.enabled) d->set(AlwaysOnAtHome::retiredEnabledKey.name, *c.enabled);
        if (c.rearms) d->set(AlwaysOnAtHome::retiredRearmsKey.name, *c.rearms);
        if (c.moduleBefore) d->set(AlwaysOnAtHome::enabledKey.name, *c.moduleBefore);
        // The first pass removes the retired keys, so the second finds nothing to migrate and must
        // leave the same result.
        for (int launch = 1; launch <= 2; ++launch) {
            migrate(*d);
            EXPECT_FALSE(d->persistedObjectForKey(AlwaysOnAtHome::retiredEnabledKey.name)) << c.what << ", launch " << launch;
            EXPECT_FALSE(d->persistedObjectForKey(AlwaysOnAtHome::retiredRearmsKey.name)) << c.what << ", launch " << launch;
            auto after = d->persistedObjectForKey(AlwaysOnAtHome::enabledKey.name);
            EXPECT_EQ(after ? std::optional<bool>(*after->get<bool>()) : std::nullopt, c.moduleAfter)
                << c.what << ", launch " << launch;
        }
    }
}

TEST(AlwaysOnAtHome, TheBatteryChoiceReadsTrueUnlessAFalseBooleanIsStored) {
    TempHome home;
    auto d = Preferences::Defaults::standard();
    EXPECT_TRUE(AlwaysOnAtHome::armsOnBattery(*d));
    d->set(AlwaysOnAtHome::armsOnBatteryKey.name, Value("NO"));
    EXPECT_TRUE(AlwaysOnAtHome::armsOnBattery(*d));
    // Zero, like "NO" above, could be converted to false by a lenient read; only a real Boolean
    // may turn arming off.
    d->set(AlwaysOnAtHome::armsOnBatteryKey.name, Value(0));
    EXPECT_TRUE(AlwaysOnAtHome::armsOnBattery(*d));
    d->set(AlwaysOnAtHome::armsOnBatteryKey.name, Value(false));
    EXPECT_FALSE(AlwaysOnAtHome::armsOnBattery(*d));
}

TEST(AlwaysOnAtHome, TheSentenceShowsWillArmUntilTheUserChoosesWontArm) {
    TempHome home;
    auto d = Preferences::Defaults::standard();
    // Starts from a stored string, so the sentence has to use the same strict reading and show the
    // default.
    d->set(AlwaysOnAtHome::armsOnBatteryKey.name, Value("a string"));
    auto sentence = AlwaysOnAtHome::sentence(*d);
    EXPECT_NE(sentence->plainText().find("On battery it will arm when you turn it on, and unplugging leaves it armed."),
              std::string::npos)
        << sentence->plainText();
    auto choice = std::dynamic_pointer_cast<InlineChoice>(sentence->values().at(0));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->accessibilityLabel(), "On battery");
    // Index 0 is the "won't arm" option. The same sentence object is read again afterwards, so its
    // text must follow the stored value without being rebuilt.
    choice->select(0, true);
    EXPECT_EQ(d->objectForKey(AlwaysOnAtHome::armsOnBatteryKey.name), Value(false));
    EXPECT_NE(sentence->plainText().find("On battery it won't arm, and if you unplug while it's armed, Quillmoor turns off"),
              std::string::npos)
        << sentence->plainText();
}

}  // namespace
