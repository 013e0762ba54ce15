#include <gtest/gtest.h>

#include "Quillmoor/App/Automation/AutomationURL.h"

namespace {

using E = AutomationConfigurationError;
using R = AutomationRequest;
using V = AutomationURL::Verb;

// The key may be left out for a case that names no setting, such as noValues.
R invalid(E::Case c, std::string key = {}) { return R::ofInvalid(E::of(c, std::move(key))); }
R lowBattery(bool on) { return R::ofConfigure(AutomationConfiguration{on}); }

// An empty `expected` means the text is no request at all. That differs from an invalid request,
// which parse does return, with its error inside.
struct Case {
    const char* url;
    std::optional<R> expected;
};

TEST(AutomationURL, ParsesEveryShapeOfRequest) {
    // Letter case is ignored in the scheme, host and path but not in a setting's key or value:
    // "Settings" opens the settings, while "LowBatteryDisarm" is unknown and "TRUE" is no boolean.
    // With "a=1&lowBatteryThreshold=5" the error names "a", not the retired key after it.
    const std::vector<Case> cases = {
        // verbs: host first, then the trimmed path, in any case; the rest is ignored
        {"quillmoor:disarm", R::ofVerb(V::disarm)},
        {"quillmoor:///toggle/", R::ofVerb(V::toggle)},
        {"QUILLMOOR://ARM", R::ofVerb(V::arm)},
        {"quillmoor://arm?x=1#top", R::ofVerb(V::arm)},
        {"quillmoor://Disarm/", R::ofVerb(V::disarm)},
        {"quillmoor://settings/arm", R::ofVerb(V::arm)},
        {"quillmoor://user@toggle:99", R::ofVerb(V::toggle)},
        // settings
        {"quillmoor://settings", R::settings()},
        {"quillmoor://Settings/", R::settings()},
        {"quillmoor:///settings", R::settings()},
        {"quillmoor://settings?", R::settings()},
        {"quillmoor://settings?x=1", invalid(E::Case::unknownKey, "x")},
        {"quillmoor://settings#top", invalid(E::Case::unknownKey, "fragment")},
        {"quillmoor://settings/extra", invalid(E::Case::unknownKey, "fragment")},
        // configure and its boolean setting
        {"quillmoor://configure", invalid(E::Case::noValues)},
        {"quillmoor://configure?", invalid(E::Case::noValues)},
        {"quillmoor://configure?lowBatteryDisarm=false", lowBattery(false)},
        {"quillmoor:///configure?lowBatteryDisarm=true", lowBattery(true)},
        {"quillmoor://configure?lowBatteryDisarm=TRUE", invalid(E::Case::invalidBoolean, "lowBatteryDisarm")},
        {"quillmoor://configure?lowBatteryDisarm=1", invalid(E::Case::invalidBoolean, "lowBatteryDisarm")},
        {"quillmoor://configure?lowBatteryDisarm", invalid(E::Case::missingValue, "lowBatteryDisarm")},
        {"quillmoor://configure?lowBatteryDisarm=", invalid(E::Case::missingValue, "lowBatteryDisarm")},
        {"quillmoor://configure?lowBatteryDisarm=true&lowBatteryDisarm=false", invalid(E::Case::duplicateKey, "lowBatteryDisarm")},
        {"quillmoor://configure?lowBatteryThreshold=20", invalid(E::Case::retiredKey, "lowBatteryThreshold")},
        {"quillmoor://configure?LowBatteryDisarm=true", invalid(E::Case::unknownKey, "LowBatteryDisarm")},
        {"quillmoor://configure?a=1&lowBatteryThreshold=5", invalid(E::Case::unknownKey, "a")},
        {"quillmoor://configure:8080?lowBatteryDisarm=true", invalid(E::Case::unknownKey, "URL component")},
        {"quillmoor://me@configure?lowBatteryDisarm=true", invalid(E::Case::unknownKey, "URL component")},
        {"quillmoor://me:pw@configure?lowBatteryDisarm=true", invalid(E::Case::unknownKey, "URL component")},
        {"quillmoor://configure?lowBatteryDisarm=true#x", invalid(E::Case::unknownKey, "URL component")},
        {"quillmoor://configure/more?lowBatteryDisarm=true", invalid(E::Case::unknownKey, "URL component")},
        // not requests
        {"quillmoor://other", std::nullopt},
        {"quillmoor:", std::nullopt},
        {"quillmoor:///", std::nullopt},
        {"https://arm", std::nullopt},
        {"arm", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = AutomationURL::parse(std::string(c.url));
        // Stops the whole test at the first row that disagrees, because the lines below would
        // otherwise read through an empty optional.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.url;
        if (!got) continue;
        // Compared as numbers so that a failure prints both kinds; the full comparison below can
        // only say that the two differ.
        EXPECT_EQ(static_cast<int>(got->kind), static_cast<int>(c.expected->kind)) << c.url;
        EXPECT_TRUE(*got == *c.expected) << c.url << " key " << got->error.key;
    }
}

TEST(AutomationURL, ErrorMessagesNameTheKey) {
    EXPECT_EQ(E::of(E::Case::unknownKey, "x").errorDescription(), "Quillmoor does not recognize the setting \u201Cx\u201D.");
    EXPECT_EQ(E::of(E::Case::retiredKey, "k").errorDescription(),
              "\u201Ck\u201D is no longer a Quillmoor setting. Update the app or extension that sent it.");
    EXPECT_EQ(E::of(E::Case::noValues).errorDescription(), "Choose at least one Quillmoor setting to change.");
}

// Starts at true, so applying false leaves a visible change.
class RecordingHost : public AutomationConfigurationHost {
public:
    bool lowBatteryDisarm() const override { return value; }
    void setLowBatteryDisarm(bool on) override { value = on; }
    bool value = true;
};

TEST(AutomationConfiguration, AppliesOnlyAValueThatIsThere) {
    RecordingHost host;
    EXPECT_EQ(AutomationConfiguration{false}.apply(host), std::nullopt);
    EXPECT_FALSE(host.value);
    // With no value to apply, the call answers with an error and must leave the host alone. The
    // host still holds false from the step above, so a write of true would show.
    EXPECT_EQ(AutomationConfiguration{}.apply(host), E::of(E::Case::noValues));
    EXPECT_FALSE(host.value);
}

}  // namespace
