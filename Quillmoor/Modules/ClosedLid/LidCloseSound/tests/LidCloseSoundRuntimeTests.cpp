// Lid-Close Sound's runtime with a fake player: it plays only at an armed
// close with the module on, and a runtime after it in the hub learns how
// long the sound still plays.

#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundRuntime.h"

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"

#include <gtest/gtest.h>

namespace {

// Remembers what the close looked like when its turn came.
class ClosingReader final : public ModuleRuntime {
public:
    void lidEdgeStep(LidEdgeStep& step) override { seen = step.soundPlaysFor; }
    std::optional<double> seen;
};

class LidCloseSoundRuntimeTest : public ::testing::Test {
protected:
    std::shared_ptr<LidCloseSoundRuntime> make() {
        LidCloseSoundRuntime::Environment environment;
        environment.defaults = defaults;
        environment.play = [this] {
            ++plays;
            return 0.8;
        };
        return std::make_shared<LidCloseSoundRuntime>(environment);
    }

    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    int plays = 0;
};

TEST_F(LidCloseSoundRuntimeTest, PlaysOnlyAtAnArmedCloseWithTheModuleOn) {
    struct Row {
        const char* name;
        bool on;
        bool armed;
        bool plays;
    };
    const Row rows[] = {
        {"armed, on", true, true, true},
        {"disarmed, on", true, false, false},
        {"armed, off", false, true, false},
        {"disarmed, off", false, false, false},
    };
    for (const auto& row : rows) {
        defaults->set(LidCloseSounds::enabledKey, row.on);
        plays = 0;
        auto reader = std::make_shared<ClosingReader>();
        ModuleRuntimeHub hub({make(), reader}, [] { return false; }, {});
        LidEdgeStep closing{.phase = LidEdgeStep::Phase::closing, .armed = row.armed};
        hub.step(closing);
        EXPECT_EQ(plays, row.plays ? 1 : 0) << row.name;
        EXPECT_EQ(closing.soundPlaysFor, row.plays ? std::optional<double>(0.8) : std::nullopt) << row.name;
        EXPECT_EQ(reader->seen, closing.soundPlaysFor) << row.name << ": the runtime after it sees the sound";
    }
}

}  // namespace
