/*
 * Checks, on literal strings, the code that reads the output of nvram, pmset and bioutil into
 * typed values and the code that builds the arguments for those tools. The parser tests loop over
 * tables of named cases with EXPECT, so a failure prints the case name and the remaining rows
 * still run. The last test builds a property list in memory and checks which of its entries come
 * back as scheduled wakes. The tests share no state and can run in any order.
 */
#include "QuillmoorCore/Privileged/BootPreference.h"
#include "QuillmoorCore/Privileged/HelperWake.h"
#include "QuillmoorCore/Privileged/Pmset.h"
#include "QuillmoorCore/Privileged/SystemTouchIDUnlock.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// A missing line and an unreadable value are different answers: without a BootPreference line the
// result is absent, while a line whose value is not recognised gives nothing.
TEST(NvramPrint, BootPreference) {
    struct Case {
        const char* name;
        std::string print;
        std::optional<BootPreferenceState> expected;
    };
    // The name must be everything before the tab: "BootPreference %01" has no tab and is passed
    // over, so the next line supplies %00. The first line with the exact name decides, which is
    // why "bogus" hides the valid %00 below it. Trimming covers the no-break space (C2 A0) and the
    // em space (E2 80 83), and U+2028 (E2 80 A8) ends a line just as \r\n does.
    const Case cases[] = {
        {"empty", "", BootPreferenceState::absent},
        {"noSuchLine", "boot-args\t-v\nSystemAudioVolume\t%80\n", BootPreferenceState::absent},
        {"trailingBlanks", "BootPreference\t%01  \t\n", BootPreferenceState::preventLidOnly},
        {"noBreakSpaceTrimmed", "BootPreference\t\xC2\xA0%02\xE2\x80\x83\n", BootPreferenceState::preventPowerOnly},
        {"unknownValue", "BootPreference\t%03\n", std::nullopt},
        {"nothingAfterTab", "BootPreference\t\n", std::nullopt},
        {"lineWithoutTabSkipped", "BootPreference %01\nBootPreference\t%00\n", BootPreferenceState::preventLidAndPower},
        {"firstMatchCountsEvenWhenUnknown", "BootPreference\tbogus\nBootPreference\t%00\n", std::nullopt},
        {"otherLineBreaks", "a\tb\r\nBootPreference\t%00\xE2\x80\xA8x\ty", BootPreferenceState::preventLidAndPower},
        {"nameMustMatchExactly", "BootPreferenceX\t%01\n bootpreference\t%01\n", BootPreferenceState::absent},
    };
    for (const auto& c : cases) EXPECT_EQ(Nvram::bootPreference(c.print), c.expected) << c.name;
}

TEST(NvramPrint, WriteArguments) {
    // Absence has no value to write, so it becomes a deletion with -d; the other states become one
    // name=value argument.
    EXPECT_EQ(Nvram::writeArguments(BootPreferenceState::absent), (Strings{"-d", "BootPreference"}));
    EXPECT_EQ(Nvram::writeArguments(BootPreferenceState::preventPowerOnly), (Strings{"BootPreference=%02"}));
    // A state can be built from any text, so writeArguments has to refuse what it does not know,
    // including a known value with more words behind it.
    EXPECT_FALSE(Nvram::writeArguments(BootPreferenceState{"%03"}));
    EXPECT_FALSE(Nvram::writeArguments(BootPreferenceState{"%01 -d boot-args"}));
    EXPECT_EQ(Nvram::readArguments(), (Strings{"-p"}));
}

TEST(PmsetCustom, Sections) {
    using K = Pmset::BatteryKey;
    // powernap stands under both headers, so a reader that ignored them would return three
    // settings instead of two for battery and one for adapter.
    const std::string listing = "Battery Power:\n powernap 1\n womp 0\nAC Power:\n powernap 1\n";
    EXPECT_EQ(Pmset::batterySection(listing), (std::vector<Pmset::Setting>{{K::powernap, 1}, {K::womp, 0}}));
    EXPECT_EQ(Pmset::section(Pmset::Profile::adapter, listing), (std::vector<Pmset::Setting>{{K::powernap, 1}}));

    struct Case {
        const char* name;
        std::string listing;
        std::vector<Pmset::Setting> battery;
    };
    // A section opens at a header with its colon and lasts while lines are indented. In
    // firstColumnSettingClosesSection the unindented "powernap 1" ends it, so the indented
    // "powernap 0" after it is lost too and only womp 1 remains. A line needs a known key and
    // exactly one number that fits; a bad one is skipped without ending the section. A repeated
    // header appends and keeps duplicates in order, so womp yields 1 and then 0.
    const std::vector<Case> cases = {
        {"headerWithTrailingSpaces", "Battery Power:   \n\tpowernap 1\n", {{K::powernap, 1}}},
        {"headerWithoutColon", "Battery Power\n powernap 1\n", {}},
        {"badLinesSkippedLaterLinesRead",
         "Battery Power:\n powernap 1 extra\n powernap\n powernap one\n sleep 10\n womp 1\n",
         {{K::womp, 1}}},
        {"firstColumnSettingClosesSection", "Battery Power:\n womp 1\npowernap 1\n powernap 0\n", {{K::womp, 1}}},
        {"blocksOfTheSameProfileJoin", "Battery Power:\n womp 1\nAC Power:\n womp 0\nBattery Power:\n womp 0\n",
         {{K::womp, 1}, {K::womp, 0}}},
        {"signsAndCrLf", "Battery Power:\r\n lowpowermode +1\r\n powermode -2\r\n", {{K::lowpowermode, 1}, {K::powermode, -2}}},
        {"outOfRangeNumberSkipped", "Battery Power:\n womp 99999999999999999999\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pmset::batterySection(c.listing), c.battery) << c.name;
}

TEST(PmsetCustom, CurrentValues) {
    using WK = BatteryWakeSource::Key;
    using PK = BatteryPowerMode::Key;
    EXPECT_EQ(Pmset::batteryWakeSource(WK::powernap, "Battery Power:\n powernap 1\n"), (BatteryWakeSource{WK::powernap, 1}));
    // The section reader passes numbers through unjudged, such as powermode -2 above; the range
    // check comes at this level, so powernap 2 gives nothing instead of counting as on.
    EXPECT_FALSE(Pmset::batteryWakeSource(WK::powernap, "Battery Power:\n powernap 2\n"));
    EXPECT_FALSE(Pmset::batteryWakeSource(WK::womp, "AC Power:\n womp 1\n"));
    // Either key can carry the power mode, and the one listed first wins: lowpowermode 0 is
    // returned although powermode 1 follows.
    EXPECT_EQ(Pmset::batteryPowerMode("Battery Power:\n lowpowermode 0\n powermode 1\n"), (BatteryPowerMode{PK::lowpowermode, 0}));
    EXPECT_EQ(Pmset::powerMode(Pmset::Profile::adapter, "Battery Power:\n powermode 1\nAC Power:\n powermode 2\n"),
              (BatteryPowerMode{PK::powermode, 2}));
    // Only the first entry counts, even when invalid.
    EXPECT_FALSE(Pmset::batteryPowerMode("Battery Power:\n lowpowermode 2\n powermode 1\n"));
    EXPECT_FALSE(Pmset::batteryPowerMode("Battery Power:\n powernap 1\n"));
}

TEST(PmsetCustom, WriteArguments) {
    using WK = BatteryWakeSource::Key;
    using PK = BatteryPowerMode::Key;
    EXPECT_EQ(Pmset::writeArguments(BatteryWakeSource{WK::womp, 0}), (Strings{"-b", "womp", "0"}));
    EXPECT_FALSE(Pmset::writeArguments(BatteryWakeSource{WK::powernap, 2}));
    // The allowed range depends on the key: 2 is accepted for powermode but refused for
    // lowpowermode below. The profile picks the flag, -c for adapter and -b for battery.
    EXPECT_EQ(Pmset::writeArguments(BatteryPowerMode{PK::powermode, 2}, Pmset::Profile::adapter),
              (Strings{"-c", "powermode", "2"}));
    EXPECT_EQ(Pmset::writeArguments(BatteryPowerMode{PK::lowpowermode, 1}, Pmset::Profile::battery),
              (Strings{"-b", "lowpowermode", "1"}));
    EXPECT_FALSE(Pmset::writeArguments(BatteryPowerMode{PK::lowpowermode, 2}, Pmset::Profile::battery));
    EXPECT_FALSE(Pmset::writeArguments(BatteryPowerMode{PK::powermode, -1}, Pmset::Profile::battery));
    EXPECT_EQ(Pmset::readArguments(), (Strings{"-g", "custom"}));
}

TEST(BioutilRead, SystemUnlock) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<SystemTouchIDUnlock> expected;
    };
    // Here a missing line gives nothing, unlike the nvram reading, where it is a state of its own.
    // Only 0 and 1 are values, and the first matching line decides: "x" followed by a valid 1
    // gives nothing, not on.
    const Case cases[] = {
        {"enabledWithBlanks", "System biometric configuration:\n\t Biometrics for unlock:  1 \t\n", SystemTouchIDUnlock::on},
        {"disabled", "Biometrics for unlock: 0\nBiometrics for ApplePay: 1\n", SystemTouchIDUnlock::off},
        {"otherDigit", "Biometrics for unlock: 2\n", std::nullopt},
        {"otherText", "Biometrics for unlock: yes\n", std::nullopt},
        {"noSuchLine", "Biometrics for ApplePay: 1\n", std::nullopt},
        {"firstLineCounts", "Biometrics for unlock: x\nBiometrics for unlock: 1\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemBioutil::systemUnlock(c.output), c.expected) << c.name;
}

TEST(BioutilWrite, OutcomeAndRefusalWords) {
    // Exit status 0 settles the outcome whatever the text says. Otherwise the words decide,
    // regardless of case: a mention of a password, authentication or permission means refused,
    // other text means failed.
    EXPECT_EQ(SystemBioutil::writeOutcome(0, "Password required"), SystemBioutilWrite::done);
    EXPECT_EQ(SystemBioutil::writeOutcome(1, "PASSWORD needed"), SystemBioutilWrite::refused);
    EXPECT_EQ(SystemBioutil::writeOutcome(1, "Authentication failed"), SystemBioutilWrite::refused);
    // A missing exit status is handled like a nonzero one, so the text still separates refused
    // from failed.
    EXPECT_EQ(SystemBioutil::writeOutcome(std::nullopt, "permission denied"), SystemBioutilWrite::refused);
    EXPECT_EQ(SystemBioutil::writeOutcome(1, "no such device"), SystemBioutilWrite::failed);
    EXPECT_EQ(SystemBioutil::writeOutcome(std::nullopt, ""), SystemBioutilWrite::failed);
    EXPECT_EQ(SystemBioutil::writeArguments(SystemTouchIDUnlock::off), (Strings{"-w", "-s", "-u", "0"}));
    EXPECT_EQ(SystemBioutil::writeArguments(SystemTouchIDUnlock::on), (Strings{"-w", "-s", "-u", "1"}));
}

// Scheduled power events as the system lists them.
TEST(ScheduledPowerEvents, KeepsCompleteWakeEntriesInOrder) {
    auto list = PropertyList::array();
    // A null or empty argument leaves its key out, which is how the incomplete entries below are
    // made.
    auto event = [&](const char* type, std::optional<double> since2001, const char* owner) {
        auto dict = PropertyList::dictionary();
        if (type) PropertyList::set(dict, "eventtype", PropertyList::string(type));
        if (since2001) PropertyList::set(dict, "time", PropertyList::date(*since2001));
        if (owner) PropertyList::set(dict, "scheduledby", PropertyList::string(owner));
        PropertyList::append(list, std::move(dict));
    };
    // Ten entries go in and four come out. Dropped are the maintenance and poweron types, the wake
    // without an owner, the wake without a time, the bare string, and the wake whose time is a
    // real number instead of a date.
    event("wake", 800000000, "com.orvane.quillmoor.helper.wake");
    event("maintenance", 800000100, "com.apple.x");
    event("poweron", 800000200, "user");
    event("wake", 800000300, nullptr);
    event("wake", std::nullopt, "missing-time");
    PropertyList::append(list, PropertyList::string("not a dictionary"));
    event("wake", 800000400, "someone.else");
    auto notADate = PropertyList::dictionary();
    PropertyList::set(notADate, "eventtype", PropertyList::string("wake"));
    PropertyList::set(notADate, "time", PropertyList::real(800000500));
    PropertyList::set(notADate, "scheduledby", PropertyList::string("a.number"));
    PropertyList::append(list, std::move(notADate));
    // Past 32-bit seconds after 2001 (January 2069), with its fraction.
    event("wake", 3000000000.25, "far.future");
    // Dates before 2001 are negative. This one lies before 1970 as well (978307200 - 1000000000.5
    // = -21692800.5 Unix seconds), so both sign and fraction must survive.
    event("wake", -1000000000.5, "long.ago");

    auto wakes = HelperWake::scheduledWakes(list.get());
    // ASSERT stops the test on a wrong count, so the indexing below cannot run past the end.
    ASSERT_EQ(wakes.size(), 4u);
    EXPECT_EQ(wakes[0], (ScheduledWake{Time::Date{800000000}, "com.orvane.quillmoor.helper.wake"}));
    EXPECT_EQ(wakes[1], (ScheduledWake{Time::Date{800000400}, "someone.else"}));
    EXPECT_EQ(wakes[2], (ScheduledWake{Time::Date{3000000000.25}, "far.future"}));
    EXPECT_EQ(wakes[3], (ScheduledWake{Time::Date{-1000000000.5}, "long.ago"}));

    // A wrong top-level type and a null list both read as no wakes, so callers need no check of
    // their own.
    auto notAList = PropertyList::dictionary();
    EXPECT_TRUE(HelperWake::scheduledWakes(notAList.get()).empty());
    EXPECT_TRUE(HelperWake::scheduledWakes(nullptr).empty());
}

}  // namespace
