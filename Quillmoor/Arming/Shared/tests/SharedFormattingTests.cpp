/*
 * Pins the exact text users read: filled-in message formats, the low-battery notice and the time
 * of day.
 */
#include <gtest/gtest.h>

#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

TEST(LocalizedFormat, FillsPlainAndPositionalArguments) {
    struct Case {
        const char* key;
        std::vector<FormatArgument> args;
        const char* expected;
    };
    // Positions count from 1, so %0$@ is left as written, as is a placeholder with no argument
    // left: one argument for two %@ fills only the first.
    const std::vector<Case> cases = {
        {"Quillmoor is %@.", {"armed"}, "Quillmoor is armed."},
        {"%d%% left", {7}, "7% left"},
        {"%2$@ before %1$@", {"one", "two"}, "two before one"},
        {"%1$d and %1$d", {3}, "3 and 3"},
        {"missing %@ and %@", {"a"}, "missing a and %@"},
        {"trailing %", {}, "trailing %"},
        {"%0$@ stays", {"x"}, "%0$@ stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedFormat(c.key, c.args), c.expected) << c.key;
}

TEST(LowBatteryNotice, BodyNamesThePercentOnce) {
    // Finding the prefix at position 0 means the body starts with it; the rest is left open.
    EXPECT_EQ(lowBatteryDisarmBody(7, false).rfind("Battery dropped to 7%. ", 0), 0u);
    EXPECT_EQ(lowBatteryDisarmBody(12, true), "Your charger is not keeping up. Quillmoor turned off at 12% so your Mac can sleep.");
}

TEST(TimeOfDay, LocaleDecidesTheClockAndTheZoneDecidesTheHour) {
    // 2026-06-01 21:41 UTC
    const Time::Date at = Time::Date::fromUnix(1780350060);
    // The hour and PM are looked for separately, so the separator between them does not matter.
    const std::string us = formatTimeOfDay(at, "en_US", "UTC");
    EXPECT_NE(us.find("9:41"), std::string::npos) << us;
    EXPECT_NE(us.find("PM"), std::string::npos) << us;
    EXPECT_EQ(formatTimeOfDay(at, "de_DE", "UTC"), "21:41");
    // Berlin is two hours ahead of UTC in June.
    EXPECT_EQ(formatTimeOfDay(at, "de_DE", "Europe/Berlin"), "23:41");
}

}  // namespace
