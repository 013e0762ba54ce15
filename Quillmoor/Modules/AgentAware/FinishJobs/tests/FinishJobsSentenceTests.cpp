/*
 * Checks the settings sentence against a temporary home: what it shows for stored times, what its
 * numbers write back, and how they step. Edits go in through the numbers and are read from the
 * preferences, so limits and rounding are tested along the whole path. The live lookup of an
 * application's name is checked here too, with simulated launches.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <gtest/gtest.h>

#include "Platform/Workspace/RunningApplications.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsSentence.h"
#include "Quillmoor/Modules/AgentAware/FinishJobsSource.h"
#include "Quillmoor/Modules/AgentAware/tests/ScaleSteps.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace {

class FinishJobsSentenceTest : public ::testing::Test {
protected:
    // Declared before the defaults, so that the temporary home is set up before the standard store
    // is opened and torn down after it is let go.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
};

TEST_F(FinishJobsSentenceTest, ShowsTheStoredTimesAndWritesThemBackWhole) {
    auto sentence = finishJobsSentence(*defaults);
    auto grace = sentence->slotList()[0].asNumber();
    auto hold = sentence->slotList()[1].asNumber();
    ASSERT_TRUE(grace && hold);
    EXPECT_EQ(grace->value(), 2) << "the defaults";
    EXPECT_EQ(hold->value(), 480);
    EXPECT_NE(sentence->plainText().find("then sleeps 2 minutes after the last one. After 8 hours at most"), std::string::npos)
        << sentence->plainText();
    EXPECT_EQ(grace->editText()(7), "7");
    EXPECT_EQ(hold->editText()(90), "1:30");
    // A comma works as the decimal sign, and 12.6 becomes a whole 13.
    EXPECT_EQ(grace->parse()("12,6"), std::optional<double>(13));
    EXPECT_EQ(hold->parse()("2h"), std::optional<double>(120));

    grace->set(7.4, true);
    EXPECT_EQ(defaults->integerForKey(FinishJobsKeys::graceMinutes.name), 7);
    // 1000 lies above the scale's end of 720, and the 0 below lies under its start of 1; both are
    // stored as the nearer end.
    hold->set(1000, true);
    EXPECT_EQ(defaults->integerForKey(FinishJobsKeys::maxHoldMinutes.name), 720) << "limited to the scale";
    grace->set(0, true);
    EXPECT_EQ(defaults->integerForKey(FinishJobsKeys::graceMinutes.name), 1);

    defaults->set(FinishJobsKeys::graceMinutes, std::int64_t{45});
    defaults->set(FinishJobsKeys::maxHoldMinutes, std::int64_t{10});
    // The numbers read the store when they are built, so a new sentence is needed to see the
    // values set directly.
    sentence = finishJobsSentence(*defaults);
    EXPECT_EQ(sentence->slotList()[0].asNumber()->value(), 30) << "a stored 45 reads as 30";
    EXPECT_EQ(sentence->slotList()[1].asNumber()->value(), 30) << "a stored 10 reads as 30";

    const auto entry = ModuleCatalog::module("finishJobs");
    ASSERT_TRUE(entry && entry->sentence);
    EXPECT_EQ(entry->sentence(*defaults)->slotList().size(), 2u);
}

TEST_F(FinishJobsSentenceTest, StepsFollowTheBands) {
    auto sentence = finishJobsSentence(*defaults);
    const auto& grace = sentence->slotList()[0].asNumber()->scale();
    const auto& hold = sentence->slotList()[1].asNumber()->scale();
    // The rows at 10 and 240 sit on the border of two bands and expect the step of the band above.
    expectSteps({
        {&grace, 5, true, 1},      {&grace, 10, true, 5},    {&grace, 15, false, 5},
        {&hold, 120, true, 30},    {&hold, 240, true, 60},   {&hold, 300, false, 60},
    });
}

TEST_F(FinishJobsSentenceTest, AppsAreNamedByTheirApplicationNames) {
    Workspace::LaunchRequest r;
    r.name = "Final Cut Pro";
    r.bundleIdentifier = "com.example.finalcut";
    r.activate = false;
    const auto pid = Workspace::launch(r);
    ASSERT_TRUE(pid);
    EXPECT_EQ(FinishJobsSource::liveAppName(*pid, "Final Cut Pro X"), "Final Cut Pro");
    EXPECT_EQ(FinishJobsSource::liveAppName(12345, "backupd"), "backupd") << "no application runs as that process";
    // An application that runs without a name must fall back to the process name, just like a pid
    // with no application.
    r.name = "";
    const auto nameless = Workspace::launch(r);
    ASSERT_TRUE(nameless);
    EXPECT_EQ(FinishJobsSource::liveAppName(*nameless, "Compressor"), "Compressor");
}

}  // namespace
