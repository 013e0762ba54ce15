/*
 * Checks the generic engage and restore logic on a small value type, mostly through two tables of
 * cases. Each case gives the saved backup, the current value and scripted failures, and states the
 * result, the backup, the value and the writes that must remain. A backup holds the prior value
 * and the applied one, plus the old applied value while a replacement is in progress. Comparing
 * the current value with these tells the machine whether the setting is still its own or has been
 * changed by the user. The remaining tests cover sequences of calls, dispatch by request number,
 * backup validity and how results are combined.
 */
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"
#include "QuillmoorCore/Privileged/tests/Fakes.h"

#include <gtest/gtest.h>

using namespace PrivilegedTest;

namespace {

// A setting value with a key, valid from 0 to 9.
struct Dial {
    // Tells one setting from another. Tests use 'b' to offer a value that belongs to a different
    // setting.
    char key = 'a';
    int value = 0;
    bool operator==(const Dial&) const = default;
    // The narrow range lets a case use 10 or 11 as a value that must be rejected.
    bool isValid() const { return value >= 0 && value <= 9; }
    // Compares the key and ignores the value, unlike operator==, which compares both.
    bool isSameSetting(const Dial& other) const { return key == other.key; }
    PropertyList::Node toPlist() const {
        auto dict = PropertyList::dictionary();
        PropertyList::set(dict, "value", PropertyList::integer(value));
        return dict;
    }
    // The key is not stored in the plist, so a decoded Dial has the key 'a'.
    static std::optional<Dial> fromPlist(plist_t node) {
        auto v = PropertyList::integerValue(PropertyList::item(node, "value"));
        if (!v) return std::nullopt;
        return Dial{'a', static_cast<int>(*v)};
    }
};

Dial d(int value) { return Dial{'a', value}; }
using Backup = HelperSettingBackup<Dial>;
// A settled backup: no replacement is in progress, so the third value is empty.
Backup held(int prior, int applied) { return Backup{d(prior), d(applied), std::nullopt}; }
// The arguments run prior, new target, old applied value. replacing(1, 3, 2) is a change from 2 to
// 3 with 1 still to be restored in the end.
Backup replacing(int prior, int target, int old) { return Backup{d(prior), d(target), d(old)}; }
WriteOutcome<Dial> refuse() { return {false, std::nullopt}; }
// The write is reported as accepted but the setting then holds another value, so only a read-back
// can notice.
WriteOutcome<Dial> becomes(int value) { return {true, d(value)}; }

// Results are compared as numbers in text form, so a failed check prints something readable.
std::string text(HelperSettingResult r) { return std::to_string(static_cast<int64_t>(r)); }

// The fake setting and store a table case starts from, and what it expects
// the call to leave behind.
template <class Case>
struct Rig {
    // Works with both case types, so it uses only the fields they share. Failing saves exist for
    // engage cases alone and are set in that test.
    FakeSetting<Dial> io;
    FakeStore<Dial> store;

    // An empty current value makes the setting unreadable, which is not the same as holding 0.
    explicit Rig(const Case& c) : io(c.current ? std::optional(d(*c.current)) : std::nullopt) {
        for (const auto& step : c.script) io.script.push_back(step);
        store.backup = c.backup;
        store.clearFails = c.clearFails;
    }

    // The call's result, the backup, the setting and every value written.
    void expectLeft(const Case& c, HelperSettingResult result) const {
        // All four are checked in each case, because a right result can still hide a wrong backup
        // or an extra write.
        EXPECT_EQ(text(result), text(c.expected));
        EXPECT_EQ(store.backup, c.backupAfter);
        EXPECT_EQ(io.value, c.valueAfter ? std::optional(d(*c.valueAfter)) : std::nullopt);
        std::vector<int> writes;
        for (const auto& w : io.writes) writes.push_back(w.value);
        EXPECT_EQ(writes, c.writes);
    }
};

// P = 1 (prior), A = 2 (applied), T = 3 (target), 4 = a value the system
// drifts to, 5 = the user's own value.
struct EngageCase {
    const char* name;
    std::optional<Backup> backup;
    std::optional<int> current;
    int target;
    std::vector<WriteOutcome<Dial>> script;
    // Save calls are counted from 1, so {2} lets the first save through and fails the second.
    std::vector<int> failingSaves;
    bool clearFails;
    HelperSettingResult expected;
    std::optional<Backup> backupAfter;
    std::optional<int> valueAfter;
    // Values in the order they were tried, including refused ones and the write that rolls back.
    std::vector<int> writes;
};

class EngageTable : public ::testing::TestWithParam<EngageCase> {};

TEST_P(EngageTable, FollowsTheStateTable) {
    const auto& c = GetParam();
    Rig rig(c);
    rig.store.failingSaves = c.failingSaves;

    const int target = c.target;
    // The target does not depend on the current value here, so the outcome follows from the case's
    // own numbers.
    auto result =
        HelperSettingMachine::engage<Dial>(rig.io, rig.store, [target](const Dial&) { return std::optional(d(target)); });

    rig.expectLeft(c, result);
}

// Names start with the state of the backup. With none, engaging 3 from 1 saves {1, 3} and then
// writes 3. If the setting lands on 4, the machine writes 1 back and drops the backup once 1 is
// confirmed; if that fails too, {1, 3} stays. A current value the backup does not know, such as 5,
// makes the backup stale, and 5 becomes the new prior. Replacing saves twice, so when save 2 fails
// the setting is still engaged and the in-progress backup remains.
INSTANTIATE_TEST_SUITE_P(
    HelperSettingMachine, EngageTable,
    ::testing::Values(
        EngageCase{"noneAlreadyAtTarget", std::nullopt, 3, 3, {}, {}, false, HelperSettingResult::alreadyAtTarget,
                   std::nullopt, 3, {}},
        EngageCase{"noneEngages", std::nullopt, 1, 3, {}, {}, false, HelperSettingResult::engaged, held(1, 3), 3, {3}},
        EngageCase{"noneSaveFails", std::nullopt, 1, 3, {}, {1}, false, HelperSettingResult::failed, std::nullopt, 1,
                   {}},
        EngageCase{"noneWriteRefusedRollsBackWithoutSecondWrite", std::nullopt, 1, 3, {refuse()}, {}, false,
                   HelperSettingResult::failed, std::nullopt, 1, {3}},
        EngageCase{"noneReadBackDiffersRollbackConfirmed", std::nullopt, 1, 3, {becomes(4)}, {}, false,
                   HelperSettingResult::failed, std::nullopt, 1, {3, 1}},
        EngageCase{"noneRollbackNotConfirmedKeepsBackup", std::nullopt, 1, 3, {becomes(4), becomes(4)}, {}, false,
                   HelperSettingResult::failed, held(1, 3), 4, {3, 1}},
        EngageCase{"staleBackupClearedUserValueBecomesPrior", held(1, 2), 5, 3, {}, {}, false,
                   HelperSettingResult::engaged, held(5, 3), 3, {3}},
        EngageCase{"staleBackupClearFails", held(1, 2), 5, 3, {}, {}, true, HelperSettingResult::failed, held(1, 2), 5,
                   {}},
        EngageCase{"staleBackupWhileAtTarget", held(1, 2), 3, 3, {}, {}, false, HelperSettingResult::alreadyAtTarget,
                   std::nullopt, 3, {}},
        EngageCase{"heldSameTargetWritesNothing", held(1, 2), 2, 2, {}, {}, false, HelperSettingResult::engaged,
                   held(1, 2), 2, {}},
        EngageCase{"heldTargetIsPriorRestores", held(1, 2), 2, 1, {}, {}, false, HelperSettingResult::restored,
                   std::nullopt, 1, {1}},
        EngageCase{"heldReplaces", held(1, 2), 2, 3, {}, {}, false, HelperSettingResult::engaged, held(1, 3), 3, {3}},
        EngageCase{"heldReplaceSaveFails", held(1, 2), 2, 3, {}, {1}, false, HelperSettingResult::failed, held(1, 2),
                   2, {}},
        EngageCase{"heldReplaceWriteRefusedRollsBack", held(1, 2), 2, 3, {refuse()}, {}, false,
                   HelperSettingResult::failed, held(1, 2), 2, {3}},
        EngageCase{"heldReplaceRollbackNotConfirmed", held(1, 2), 2, 3, {becomes(4), becomes(4)}, {}, false,
                   HelperSettingResult::failed, replacing(1, 3, 2), 4, {3, 2}},
        EngageCase{"heldReplaceFinalSaveFailsLeavesReplacing", held(1, 2), 2, 3, {}, {2}, false,
                   HelperSettingResult::engaged, replacing(1, 3, 2), 3, {3}},
        EngageCase{"replacingAtOldValueContinues", replacing(1, 3, 2), 2, 3, {}, {}, false,
                   HelperSettingResult::engaged, held(1, 3), 3, {3}},
        EngageCase{"replacingAtNewValueIsEngaged", replacing(1, 3, 2), 3, 3, {}, {}, false,
                   HelperSettingResult::engaged, replacing(1, 3, 2), 3, {}},
        EngageCase{"replacingUserValueIsStale", replacing(1, 3, 2), 5, 6, {}, {}, false, HelperSettingResult::engaged,
                   held(5, 6), 6, {6}},
        // The daemon stopped after saving {1, 3} and before writing 3.
        EngageCase{"stopBetweenSaveAndWrite", held(1, 3), 1, 3, {}, {}, false, HelperSettingResult::engaged,
                   held(1, 3), 3, {3}},
        EngageCase{"unreadableSetting", held(1, 2), std::nullopt, 3, {}, {}, false, HelperSettingResult::unsupported,
                   held(1, 2), std::nullopt, {}},
        EngageCase{"invalidTarget", std::nullopt, 1, 10, {}, {}, false, HelperSettingResult::unsupported, std::nullopt,
                   1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Has no target, since the value to write comes from the backup, and no failing saves.
struct RestoreCase {
    const char* name;
    std::optional<Backup> backup;
    std::optional<int> current;
    std::vector<WriteOutcome<Dial>> script;
    bool clearFails;
    HelperSettingResult expected;
    std::optional<Backup> backupAfter;
    std::optional<int> valueAfter;
    std::vector<int> writes;
};

class RestoreTable : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTable, FollowsTheStateTable) {
    const auto& c = GetParam();
    Rig rig(c);

    auto result = HelperSettingMachine::restore(rig.io, rig.store);

    rig.expectLeft(c, result);
}

// The prior value is written only while the current value is one the backup knows; 5 is kept as
// the user's own. The backup stays whenever the setting is unreadable, the write is refused or the
// read-back differs, so the prior value is not lost. A backup with equal prior and applied values
// counts as none and is left where it is. In the stop case the setting was never written and still
// holds 1, so dropping the backup loses nothing.
INSTANTIATE_TEST_SUITE_P(
    HelperSettingMachine, RestoreTable,
    ::testing::Values(
        RestoreCase{"none", std::nullopt, 2, {}, false, HelperSettingResult::nothingToRestore, std::nullopt, 2, {}},
        RestoreCase{"unreadableKeepsBackup", held(1, 2), std::nullopt, {}, false, HelperSettingResult::failed,
                    held(1, 2), std::nullopt, {}},
        RestoreCase{"userChangeKept", held(1, 2), 5, {}, false, HelperSettingResult::keptUserChange, std::nullopt, 5,
                    {}},
        RestoreCase{"userChangeClearFails", held(1, 2), 5, {}, true, HelperSettingResult::failed, held(1, 2), 5, {}},
        RestoreCase{"heldRestores", held(1, 2), 2, {}, false, HelperSettingResult::restored, std::nullopt, 1, {1}},
        RestoreCase{"replacingOldValueRestores", replacing(1, 3, 2), 2, {}, false, HelperSettingResult::restored,
                    std::nullopt, 1, {1}},
        RestoreCase{"replacingNewValueRestores", replacing(1, 3, 2), 3, {}, false, HelperSettingResult::restored,
                    std::nullopt, 1, {1}},
        RestoreCase{"writeRefusedKeepsBackup", held(1, 2), 2, {refuse()}, false, HelperSettingResult::failed,
                    held(1, 2), 2, {1}},
        RestoreCase{"notConfirmedKeepsBackup", held(1, 2), 2, {becomes(4)}, false, HelperSettingResult::failed,
                    held(1, 2), 4, {1}},
        RestoreCase{"clearFailsAfterConfirmedWrite", held(1, 2), 2, {}, true, HelperSettingResult::failed, held(1, 2),
                    1, {1}},
        // The daemon stopped after saving {1, 3} and before writing 3.
        RestoreCase{"stopBetweenSaveAndWrite", held(1, 3), 1, {}, false, HelperSettingResult::keptUserChange,
                    std::nullopt, 1, {}},
        RestoreCase{"inconsistentBackupIsNone", held(2, 2), 2, {}, false, HelperSettingResult::nothingToRestore,
                    held(2, 2), 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first call does write 1, but the backup {1, 2} survives the failed clear. On the second call
// 1 is not the applied value 2, so the machine sees a user change and just clears the backup. The
// setting ends at its prior value either way.
TEST(HelperSettingMachine, RestoreAfterFailedClearThenReportsKeptUserChange) {
    FakeSetting<Dial> io(d(2));
    FakeStore<Dial> store;
    store.backup = held(1, 2);
    store.clearFails = true;
    EXPECT_EQ(HelperSettingMachine::restore(io, store), HelperSettingResult::failed);
    store.clearFails = false;
    EXPECT_EQ(HelperSettingMachine::restore(io, store), HelperSettingResult::keptUserChange);
    EXPECT_EQ(io.value, d(1));
    EXPECT_FALSE(store.backup);
}

TEST(HelperSettingMachine, ReplacingPassesThroughInProgressBackup) {
    FakeSetting<Dial> io(d(2));
    FakeStore<Dial> store;
    store.backup = held(1, 2);
    auto target = [](const Dial&) { return std::optional(d(3)); };
    ASSERT_EQ(HelperSettingMachine::engage<Dial>(io, store, target), HelperSettingResult::engaged);
    // The first save is made before the write and knows both 2 and 3, so a stop on either side of
    // the write leaves a value that is still recognised. The second one settles the backup.
    ASSERT_EQ(store.saves.size(), 2u);
    EXPECT_EQ(store.saves[0], replacing(1, 3, 2));
    EXPECT_EQ(store.saves[1], held(1, 3));
    // Goes back to 1, the value from before the first engage, and not to the replaced 2.
    EXPECT_EQ(HelperSettingMachine::restore(io, store), HelperSettingResult::restored);
    EXPECT_EQ(io.value, d(1));
}

// The user had already chosen 3. Recording a backup would let a later restore change a value the
// machine never set.
TEST(HelperSettingMachine, AlreadyAtTargetRecordsNothingSoRestoreNeverReverts) {
    FakeSetting<Dial> io(d(3));
    FakeStore<Dial> store;
    auto target = [](const Dial&) { return std::optional(d(3)); };
    EXPECT_EQ(HelperSettingMachine::engage<Dial>(io, store, target), HelperSettingResult::alreadyAtTarget);
    EXPECT_TRUE(store.saves.empty());
    EXPECT_EQ(HelperSettingMachine::restore(io, store), HelperSettingResult::nothingToRestore);
    EXPECT_EQ(io.value, d(3));
}

TEST(HelperSettingMachine, TargetOfAnotherSettingOrNoneIsUnsupported) {
    FakeSetting<Dial> io(d(1));
    FakeStore<Dial> store;
    // The value 3 is in range, so it is the key 'b' that makes this target unusable.
    EXPECT_EQ(HelperSettingMachine::engage<Dial>(io, store, [](const Dial&) { return std::optional(Dial{'b', 3}); }),
              HelperSettingResult::unsupported);
    // The callback may also decline to give a target, which ends the call before anything is saved
    // or written.
    EXPECT_EQ(HelperSettingMachine::engage<Dial>(io, store, [](const Dial&) { return std::optional<Dial>(); }),
              HelperSettingResult::unsupported);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_TRUE(store.saves.empty());
}

TEST(HelperSettingMachine, HandleDispatchesByRawRequest) {
    auto target = [](const Dial&) { return std::optional(d(3)); };
    // The numbers on either side of the two known requests, plus a negative one. They are rejected
    // before the setting is even read.
    for (int64_t request : {0, 3, -1}) {
        FakeSetting<Dial> io(d(1));
        FakeStore<Dial> store;
        EXPECT_EQ(HelperSettingMachine::handle<Dial>(request, io, store, target), HelperSettingResult::invalidRequest);
        EXPECT_EQ(io.reads, 0);
    }
    FakeSetting<Dial> io(d(1));
    FakeStore<Dial> store;
    // 1 engages and 2 restores. The second call relies on the backup that the first one left in
    // the store.
    EXPECT_EQ(HelperSettingMachine::handle<Dial>(1, io, store, target), HelperSettingResult::engaged);
    EXPECT_EQ(HelperSettingMachine::handle<Dial>(2, io, store, target), HelperSettingResult::restored);
}

TEST(HelperSettingBackup, Consistency) {
    struct Case {
        Backup backup;
        bool valid;
    };
    // A backup is valid when its values belong to one setting, each is in range, and neither the
    // applied nor the replaced value equals the prior one.
    const Case cases[] = {
        {held(1, 2), true},
        {held(2, 2), false},                          // records no change
        {held(1, 10), false},                         // invalid applied
        {Backup{d(1), Dial{'b', 2}, {}}, false},      // another setting
        {replacing(1, 3, 2), true},
        {replacing(1, 3, 1), false},                  // replacing equals prior
        {replacing(1, 3, 11), false},                 // invalid replacing
        {Backup{d(1), d(3), Dial{'b', 2}}, false},    // replacing of another setting
    };
    for (const auto& c : cases) EXPECT_EQ(c.backup.isValid(), c.valid);
    // During a replacement both the old value 2 and the new value 3 count as the machine's own,
    // since a stop may leave either. The prior value 1 does not.
    EXPECT_TRUE(replacing(1, 3, 2).isOurs(d(2)));
    EXPECT_TRUE(replacing(1, 3, 2).isOurs(d(3)));
    EXPECT_FALSE(replacing(1, 3, 2).isOurs(d(1)));
    EXPECT_FALSE(held(1, 3).isOurs(d(2)));
}

TEST(HelperSettingResult, CaseNames) {
    EXPECT_EQ(caseName(HelperSettingResult::alreadyAtTarget), "alreadyAtTarget");
    EXPECT_EQ(caseName(HelperSettingResult::keptUserChange), "keptUserChange");
    EXPECT_EQ(caseName(HelperSettingResult::refused), "refused");
    // 42 is not a named case. A number like this must give a fallback name.
    EXPECT_EQ(caseName(static_cast<HelperSettingResult>(42)), "unknown");
}

// The gravest result stands for the whole list.
TEST(HelperSettingResult, Combined) {
    using R = HelperSettingResult;
    struct Case {
        std::vector<R> results;
        R expected;
    };
    // Read together, the pairs put failed above refused, refused above engaged, and invalidRequest
    // above failed. keptUserChange wins from first place, so the answer is not simply the last
    // entry. An empty list gives invalidRequest, as nothing was asked for.
    const Case cases[] = {
        {{}, R::invalidRequest},
        {{R::alreadyAtTarget, R::engaged}, R::engaged},
        {{R::engaged, R::refused}, R::refused},
        {{R::refused, R::failed}, R::failed},
        {{R::failed, R::invalidRequest}, R::invalidRequest},
        {{R::nothingToRestore, R::restored}, R::restored},
        {{R::keptUserChange, R::alreadyAtTarget}, R::keptUserChange},
        {{R::unsupported, R::nothingToRestore}, R::nothingToRestore},
        {{R::unsupported}, R::unsupported},
    };
    for (const auto& c : cases) EXPECT_EQ(combinedResult(c.results), c.expected);
}

}  // namespace
