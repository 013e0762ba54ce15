/*
 * Exercises the journal against the fixture's preferences, from recording through damage to
 * replay. A new launch is played by building another journal over the same preferences: it sees
 * the stored entries but has no snapshot, restorers or replay marks. Restorers made by recorder
 * keep their completions, so a test decides when and how a restoration settles. Damaged states are
 * written straight into the preference, past the journal.
 */
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

namespace {

struct FanEntry {
    int rpm = 0;
    bool operator==(const FanEntry&) const = default;
};
void to_json(nlohmann::json& j, const FanEntry& e) { j = {{"rpm", e.rpm}}; }
// at throws when the value is no object or has no rpm; storedValue and restore turn that exception
// into an absent value.
void from_json(const nlohmann::json& j, FanEntry& e) { e.rpm = j.at("rpm").get<int>(); }

class Journal : public ArmingTest::ArmingFixture {
public:
    std::shared_ptr<RestoreJournal> fresh() { return RestoreJournal::make(prefs()); }
    // A restorer that records what it was handed and answers later.
    RestoreJournal::Restorer recorder(std::vector<std::string>& payloads, std::vector<RestoreJournal::Completion>& pending) {
        // Both vectors are captured by reference, so they must outlive any call of the restorer.
        return [&payloads, &pending](const std::string& payload, RestoreJournal::Completion done) {
            payloads.push_back(payload);
            pending.push_back(std::move(done));
        };
    }
};

TEST_F(Journal, RecordsReadsAndRemovesTheLastEntryWithThePreference) {
    auto journal = fresh();
    EXPECT_TRUE(journal->record("fanBoost", FanEntry{4200}));
    EXPECT_TRUE(journal->record("agentLight", std::string("amber")));
    EXPECT_TRUE(journal->contains("fanBoost"));
    EXPECT_EQ(journal->storedValue<FanEntry>("fanBoost"), FanEntry{4200});
    // The payload is a JSON string here, so from_json throws on at and the wrong type reads as
    // none.
    EXPECT_EQ(journal->storedValue<FanEntry>("agentLight"), std::nullopt);
    // the stored form is the JSON object of the documented shape
    const auto data = prefs()->dataForKey("restoreJournal");
    ASSERT_TRUE(data);
    const auto json = nlohmann::json::parse(data->begin(), data->end());
    EXPECT_EQ(json["fanBoost"]["payload"], "eyJycG0iOjQyMDB9");
    // 32 hexadecimal digits and 4 hyphens make 36; braces would make it 38.
    EXPECT_EQ(json["fanBoost"]["id"].get<std::string>().size(), 36u);

    journal->remove("fanBoost");
    journal->remove("agentLight");
    // Removing the last entry deletes the preference instead of leaving an empty object behind.
    EXPECT_FALSE(prefs()->objectForKey("restoreJournal").has_value());
}

TEST_F(Journal, AnEntryTheSettingsFileDidNotTakeIsNotConfirmed) {
    auto journal = fresh();
    ASSERT_TRUE(journal->record("fanBoost", FanEntry{4200}));
    const auto full = prefs()->path().parent_path() / ".disk-full";
    ::setenv("QUILLMOOR_FULL_DISK", full.c_str(), 1);
    std::ofstream(full).put('\n');
    EXPECT_FALSE(journal->record("agentLight", std::string("amber")));
    // This key was recorded before with 4200, so finding it on file proves nothing; the payload
    // comparison in recordPayload is what can tell the two apart.
    EXPECT_FALSE(journal->record("fanBoost", FanEntry{5000}));
    std::filesystem::remove(full);
    ::unsetenv("QUILLMOOR_FULL_DISK");
    // With room again the same entry is written and confirmed.
    EXPECT_TRUE(journal->record("agentLight", std::string("amber")));
    EXPECT_EQ(RestoreJournal::make(prefs())->storedValue<std::string>("agentLight"), "amber");
}

TEST_F(Journal, UnreadablePreferenceIsAnEmptyJournal) {
    // Valid JSON whose member is a number, so the member is malformed while the journal as a whole
    // still reads.
    const std::string junk = "{\"fanBoost\": 3}";
    prefs()->set("restoreJournal", Preferences::Data(junk.begin(), junk.end()));
    auto journal = fresh();
    EXPECT_TRUE(journal->load().empty());
    EXPECT_TRUE(journal->record("fanBoost", FanEntry{1}));
    // The 3 was set aside when its key was written again, which leaves the new entry alone in the
    // journal.
    EXPECT_EQ(journal->load().size(), 1u);
}

TEST_F(Journal, AnEntryThatDoesNotReadIsSetAsideAndTheOthersAreRestoredAndKept) {
    fresh()->record("fanBoost", FanEntry{4200});
    fresh()->record("sleepTimer", 30);
    const auto data = prefs()->dataForKey("restoreJournal");
    ASSERT_TRUE(data);
    auto stored = nlohmann::json::parse(data->begin(), data->end());
    // Fails on the ID, which gives a null UUID, whereas the 7 below fails earlier for not being an
    // object.
    const nlohmann::json badID = {{"id", "not a uuid"}, {"payload", "eyJ9"}};
    stored["agentLight"] = badID;
    stored["bluetoothOffWhileClosed"] = 7;
    const std::string text = stored.dump();
    prefs()->set("restoreJournal", Preferences::Data(text.begin(), text.end()));

    auto journal = fresh();
    std::vector<std::string> payloads;
    std::vector<RestoreJournal::Completion> pending;
    journal->registerRestorer("fanBoost", recorder(payloads, pending));
    journal->registerRestorer("agentLight", recorder(payloads, pending));
    journal->snapshotLastRun();
    // The 2 are fanBoost and sleepTimer; the two damaged members are not counted.
    EXPECT_TRUE(logged("restore journal: 2 entries from the last run"));
    EXPECT_TRUE(logged("restore journal: agentLight could not be read; set aside under restoreJournalSetAside as \"agentLight\""));
    // Only fanBoost has both a readable entry and a restorer: agentLight was set aside, and
    // sleepTimer has no restorer registered.
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], "{\"rpm\":4200}");

    // Kept for the user as stored; the journal holds the entries that read.
    const auto asideData = prefs()->dataForKey(RestoreJournal::setAsideKey);
    ASSERT_TRUE(asideData);
    const auto aside = nlohmann::json::parse(asideData->begin(), asideData->end());
    EXPECT_EQ(aside["agentLight"], badID);
    EXPECT_EQ(aside["bluetoothOffWhileClosed"], 7);
    EXPECT_EQ(journal->storedValue<int>("sleepTimer"), 30);
    // Settling removes fanBoost alone; sleepTimer was never replayed and stays owed.
    pending[0](true);
    EXPECT_FALSE(journal->contains("fanBoost"));
    EXPECT_TRUE(journal->contains("sleepTimer"));

    // A later damaged entry under the same key is kept beside the first.
    const auto current = prefs()->dataForKey("restoreJournal");
    ASSERT_TRUE(current);
    auto later = nlohmann::json::parse(current->begin(), current->end());
    later["agentLight"] = "broken";
    const std::string laterText = later.dump();
    prefs()->set("restoreJournal", Preferences::Data(laterText.begin(), laterText.end()));
    // This journal takes no snapshot, so it is save that sets the damaged member aside, because
    // its key is about to be written.
    EXPECT_TRUE(fresh()->record("agentLight", std::string("amber")));
    const auto bothData = prefs()->dataForKey(RestoreJournal::setAsideKey);
    ASSERT_TRUE(bothData);
    const auto both = nlohmann::json::parse(bothData->begin(), bothData->end());
    EXPECT_EQ(both["agentLight"], badID);
    // The name \"agentLight\" is already used by the member set aside at the snapshot, so the
    // numbering starts at 2.
    EXPECT_EQ(both["agentLight 2"], "broken");
    EXPECT_EQ(fresh()->storedValue<std::string>("agentLight"), "amber");
    EXPECT_EQ(fresh()->storedValue<int>("sleepTimer"), 30);
}

TEST_F(Journal, APreferenceThatIsNoJournalIsSetAsideBeforeTheNextSave) {
    // Parses as JSON but is an array, so the preference as a whole is kept as undecodable text.
    const std::string junk = "[\"not\", \"a journal\"]";
    prefs()->set("restoreJournal", Preferences::Data(junk.begin(), junk.end()));
    auto journal = fresh();
    // The text is set aside here already. With no entries left to write the preference is removed,
    // and the record below starts from nothing.
    journal->snapshotLastRun();
    EXPECT_TRUE(journal->load().empty());
    EXPECT_TRUE(journal->record("fanBoost", FanEntry{1}));
    const auto asideData = prefs()->dataForKey(RestoreJournal::setAsideKey);
    ASSERT_TRUE(asideData);
    const auto aside = nlohmann::json::parse(asideData->begin(), asideData->end());
    // Compared with the original text, spacing included, as the value is kept as a string and not
    // as a parsed array.
    EXPECT_EQ(aside["restoreJournal"], junk);
}

TEST_F(Journal, EntriesFromTheLastRunReplayOnceWhicheverComesLast) {
    fresh()->record("fanBoost", FanEntry{1});
    fresh()->record("sleepTimer", 30);

    auto journal = fresh();
    std::vector<std::string> payloads;
    std::vector<RestoreJournal::Completion> pending;
    journal->registerRestorer("fanBoost", recorder(payloads, pending));
    EXPECT_TRUE(payloads.empty());  // nothing before the snapshot
    journal->snapshotLastRun();
    EXPECT_TRUE(logged("restore journal: 2 entries from the last run"));
    EXPECT_TRUE(logged("restore journal: restoring fanBoost after an unfinished session"));
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], "{\"rpm\":1}");

    // registering after the snapshot replays at once, and only once
    journal->registerRestorer("sleepTimer", recorder(payloads, pending));
    // The second registration replaces the restorer, but the key is already marked as replayed, so
    // the count stays at 2.
    journal->registerRestorer("sleepTimer", recorder(payloads, pending));
    ASSERT_EQ(payloads.size(), 2u);

    pending[0](true);
    EXPECT_TRUE(logged("restore journal: fanBoost restored"));
    EXPECT_FALSE(journal->contains("fanBoost"));
    // An answer of false leaves the entry stored under its old ID, which lets the next journal's
    // snapshot pick it up.
    pending[1](false);
    EXPECT_TRUE(logged("restore journal: sleepTimer not settled, retried next launch"));
    EXPECT_TRUE(journal->contains("sleepTimer"));

    // the unsettled entry is from the last run at the next launch
    auto next = fresh();
    next->snapshotLastRun();
    EXPECT_TRUE(logged("restore journal: 1 entry from the last run"));
}

TEST_F(Journal, EntriesOfThisRunAreNotReplayedAndANewerRecordSurvivesTheOldCompletion) {
    fresh()->record("fanBoost", FanEntry{1});
    auto journal = fresh();
    journal->snapshotLastRun();
    std::vector<std::string> payloads;
    std::vector<RestoreJournal::Completion> pending;

    // Recorded after the snapshot, so its ID is not among those of the last run and registering a
    // restorer hands over nothing.
    journal->record("agentLight", std::string("on"));  // written by this process
    journal->registerRestorer("agentLight", recorder(payloads, pending));
    EXPECT_TRUE(payloads.empty());

    journal->registerRestorer("fanBoost", recorder(payloads, pending));
    ASSERT_EQ(pending.size(), 1u);
    // Gives the key a new ID while the old restoration is still pending. The completion carries
    // the old ID, so it must not remove the 9.
    journal->record("fanBoost", FanEntry{9});
    pending[0](true);
    EXPECT_EQ(journal->storedValue<FanEntry>("fanBoost"), FanEntry{9});
}

TEST_F(Journal, TypedAdapterDropsAnUnreadablePayload) {
    // Starts empty, so a completion that was not called would differ from one called with false.
    std::optional<bool> settled;
    bool called = false;
    RestoreJournal::restore<FanEntry>("not json", "fanBoost", [&](const FanEntry&, RestoreJournal::Completion) { called = true; },
                                      [&](bool s) { settled = s; });
    EXPECT_FALSE(called);
    // A dropped payload counts as settled; through replayFinished that removes the entry, which
    // would otherwise come back at each launch.
    EXPECT_EQ(settled, true);
    EXPECT_TRUE(logged("restore journal: fanBoost entry unreadable, dropped"));

    RestoreJournal::restore<FanEntry>("{\"rpm\":5}", "fanBoost",
                                      [&](const FanEntry& e, RestoreJournal::Completion done) { done(e.rpm == 5); },
                                      [&](bool s) { settled = s; });
    EXPECT_EQ(settled, true);
}

}  // namespace
