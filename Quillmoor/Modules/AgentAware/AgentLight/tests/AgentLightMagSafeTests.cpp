/*
 * Drives AgentLightMagSafe with a fake helper and a restore journal, and checks the written
 * values, the lease and the journal entry against each other. want sets the target and syncs; the
 * fake replies at once, or through answerNext while holdReplies is set. A second make over the
 * same journal and helper plays the next launch.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightMagSafe.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/tests/AgentLightTestSupport.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace AgentLightTest;
using R = HelperSettingResult;

namespace {

class AgentLightMagSafeTest : public ::testing::Test {
public:
    void SetUp() override {
        defaults = Preferences::Defaults::standard();
        journal = RestoreJournal::make(defaults);
        helper = std::make_shared<FakeHelper>();
        light = make();
    }

    // The clock is read at each call, so a test moves time by assigning it. Lights made here share
    // helper, journal and lines, so counts run on across a relaunch.
    std::shared_ptr<AgentLightMagSafe> make() {
        return AgentLightMagSafe::make(helper, journal, [this] { return Time::Date{clock}; },
                                       [this](const std::string& line) { lines.push_back(line); });
    }

    void want(std::optional<std::int64_t> value) {
        light->target = value;
        light->sync();
    }

    size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }

    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<FakeHelper> helper;
    std::shared_ptr<AgentLightMagSafe> light;
    double clock = 500;
    std::vector<std::string> lines;
};

}  // namespace

TEST_F(AgentLightMagSafeTest, TakesTheLightWithTheHandBackOnRecordAndGivesItBack) {
    want(4);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(journal->storedValue<AgentLightJournalEntry>("agentLight"), AgentLightJournalEntry{Time::Date{500}});
    EXPECT_EQ(light->written, 4);
    EXPECT_EQ(count("agent light: LED 4 written"), 1u);
    light->sync();  // already shown
    EXPECT_EQ(helper->writes.size(), 1u);

    // Time moves on so that a rewritten entry would show: it must still say 500, when the light
    // was first taken, and not 900.
    clock = 900;
    want(7);  // same lease, the first entry kept
    EXPECT_EQ(helper->leases.size(), 1u);
    EXPECT_EQ(journal->storedValue<AgentLightJournalEntry>("agentLight"), AgentLightJournalEntry{Time::Date{500}});

    // Hooked up only now, so the count of 1 belongs to the hand-back and not to the earlier
    // writes.
    int settled = 0;
    light->onSettled = [&] { ++settled; };
    want(std::nullopt);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4, 7, 0}));
    EXPECT_FALSE(journal->contains("agentLight"));
    EXPECT_TRUE(helper->leases[0]->ended);
    EXPECT_EQ(light->lease, nullptr);
    EXPECT_EQ(light->written, std::nullopt);
    EXPECT_EQ(count("agent light: LED 0 written"), 1u);
    EXPECT_EQ(settled, 1);
}

TEST_F(AgentLightMagSafeTest, ATargetChangedInFlightIsWrittenAfterTheReply) {
    // With replies held, one write is in flight at a time: 7 waits for the answer to 4 and then
    // goes out without another sync.
    helper->holdReplies = true;
    want(4);
    want(7);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4}));
    helper->answerNext(R::engaged);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4, 7}));
    helper->answerNext(R::engaged);
    EXPECT_EQ(light->written, 7);
    EXPECT_EQ(helper->leases.size(), 1u);

    // Gone while a colour is in flight: the colour lands, then 0 follows on the same lease.
    want(4);
    want(std::nullopt);
    helper->answerNext(R::engaged);
    EXPECT_EQ(helper->writes.back(), 0);
    // This reply also completes a hand-back: the entry goes and the lease ends.
    helper->answerNext(R::nothingToRestore);
    EXPECT_FALSE(journal->contains("agentLight"));
    EXPECT_EQ(helper->leases.size(), 1u);
    EXPECT_TRUE(helper->leases[0]->ended);
}

TEST_F(AgentLightMagSafeTest, FailuresAreNotRepeatedAndSayWhatHappened) {
    want(0);  // the charging display with no lease: nothing to do
    EXPECT_TRUE(helper->writes.empty());

    // An empty answer stands for no reply. The value is kept in failed, so the two syncs below
    // send nothing more.
    helper->answer = [](std::int64_t) { return std::optional<R>(); };
    want(4);
    EXPECT_EQ(count("agent light: LED write 4 replied nothing"), 1u);
    light->sync();
    light->sync();
    EXPECT_EQ(helper->writes.size(), 1u);
    EXPECT_EQ(light->failed, 4);
    // Only the failed value is held back, so 7 is still tried after 4 failed. A refusal leaves
    // written empty.
    helper->answer = [](std::int64_t) { return std::optional<R>(R::refused); };
    want(7);
    EXPECT_EQ(helper->writes.back(), 7);
    EXPECT_EQ(count("agent light: LED write 7 replied refused"), 1u);
    EXPECT_EQ(light->written, std::nullopt);
}

TEST_F(AgentLightMagSafeTest, WaitsForTheHelperAndWritesWhenItIsBack) {
    helper->status = HelperRegistrationStatus::requiresApproval;
    want(4);
    // Clearing failed lets sync try 4 again, yet the log line must still appear only once.
    light->failed.reset();  // as a re-assert would
    light->sync();
    EXPECT_TRUE(helper->writes.empty());
    EXPECT_EQ(count("agent light: helper not ready; the MagSafe light stays macOS's"), 1u);
    EXPECT_EQ(light->skippedForHelper, 4);
    EXPECT_FALSE(journal->contains("agentLight"));

    // helperBack checks the status itself: called too early it writes nothing, and the skipped 4
    // is kept for the next call.
    light->helperBack();  // still not enabled
    EXPECT_TRUE(helper->writes.empty());
    helper->status = HelperRegistrationStatus::enabled;
    light->helperBack();
    EXPECT_EQ(count("agent light: helper back; writing the light it was away for"), 1u);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(light->skippedForHelper, std::nullopt);
}

TEST_F(AgentLightMagSafeTest, NoLeaseMeansNoWriteAndNoEntry) {
    helper->leasesAvailable = false;
    want(4);
    EXPECT_EQ(count("agent light: no lease; the MagSafe light stays macOS's"), 1u);
    // Recorded in two places: failed stops sync from repeating 4, while skippedForHelper remembers
    // it as a value the helper still owes.
    EXPECT_EQ(light->failed, 4);
    EXPECT_EQ(light->skippedForHelper, 4);
    EXPECT_FALSE(journal->contains("agentLight"));
    EXPECT_TRUE(helper->writes.empty());
}

TEST_F(AgentLightMagSafeTest, ADroppedLeaseIsForgottenAndTheSameValueNotRetriedAtOnce) {
    want(4);
    helper->leases[0]->drop();
    EXPECT_EQ(light->lease, nullptr);
    // The lost value counts as failed, so the next sync doesn't write the same 4 again straight
    // away.
    EXPECT_EQ(light->failed, 4);
    EXPECT_EQ(count("agent light: lease dropped; the helper hands the light back"), 1u);
    light->sync();
    EXPECT_EQ(helper->writes.size(), 1u);
    EXPECT_TRUE(journal->contains("agentLight"));  // confirmed later
}

TEST_F(AgentLightMagSafeTest, QuitLeavesTheEntryAndTheNextLaunchConfirmsIt) {
    want(4);
    // Quitting ends the lease without writing 0, so the entry has to stay for the next launch to
    // settle.
    light->endLeaseAtQuit();
    EXPECT_TRUE(helper->leases[0]->ended);
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4}));
    EXPECT_TRUE(journal->contains("agentLight"));
    EXPECT_EQ(count("agent light: lease ended at quit"), 1u);

    // The next launch, helper ready: the replay writes 0 and drops the entry.
    journal->snapshotLastRun();
    light = make();
    light->registerRestorer();
    // The new light has no target; registering the restorer is enough to replay the old entry as a
    // 0.
    EXPECT_EQ(helper->writes, (std::vector<std::int64_t>{4, 0}));
    EXPECT_FALSE(journal->contains("agentLight"));
    EXPECT_EQ(light->replaySettled, nullptr);
}

TEST_F(AgentLightMagSafeTest, AReplayWhileTheHelperIsAwayStaysOwedUntilItIsBack) {
    want(4);
    light->endLeaseAtQuit();
    journal->snapshotLastRun();
    // Changed before the new light registers its restorer, so the replay finds the helper away and
    // the 4 remains the only write.
    helper->status = HelperRegistrationStatus::notRegistered;
    light = make();
    light->registerRestorer();
    EXPECT_EQ(count("agent light: helper not ready at launch; the hand-back stays owed"), 1u);
    EXPECT_TRUE(journal->contains("agentLight"));
    EXPECT_EQ(helper->writes.size(), 1u);

    helper->status = HelperRegistrationStatus::enabled;
    // No target was set on this light, so the 0 comes from the owed replay alone, and the entry
    // goes with it.
    light->helperBack();
    EXPECT_EQ(count("agent light: helper back; confirming the hand-back still owed"), 1u);
    EXPECT_EQ(helper->writes.back(), 0);
    EXPECT_FALSE(journal->contains("agentLight"));
}
