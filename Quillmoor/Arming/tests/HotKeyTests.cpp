/*
 * Feeds sequences of modifier-flag words to a fresh OptionChordDetector for each row and compares
 * the summed results of observe with the expected number of fires.
 */
#include <gtest/gtest.h>

#include "Quillmoor/Arming/HotKeyController.h"

namespace {

constexpr uint64_t L = 0x20, R = 0x40, shift = 1ull << 17, caps = 1ull << 16, fn = 1ull << 23;

TEST(OptionChordDetector, FiresOncePerHoldOfBothOptionKeys) {
    struct Row { const char* name; std::vector<uint64_t> flags; int fires; };
    // In "held after firing" the step from L | R to R and back stays at one fire, since a key is
    // held throughout; a 0 in between allows the second.
    const std::vector<Row> rows = {
        {"left then right", {L, L | R}, 1},
        {"right then left", {R, L | R}, 1},
        {"one key alone", {L, 0, R, 0}, 0},
        {"held after firing", {L, L | R, L | R, R, L | R}, 1},
        {"released both and pressed again", {L, L | R, 0, L, L | R}, 2},
        {"shift suppresses until released", {L | R | shift, L | R}, 1},
        {"fn suppresses", {L | R | fn}, 0},
        {"caps lock does not count", {L | R | caps}, 1},
    };
    for (const auto& row : rows) {
        OptionChordDetector chord;
        int fires = 0;
        for (auto f : row.flags) fires += chord.observe(f);
        EXPECT_EQ(fires, row.fires) << row.name;
    }
}

}  // namespace
