/*
 * Exercises the request handlers for boot preference, battery wake sources, low power mode and
 * Touch ID unlock, each with fake settings and backup stores. They share one pattern: engaging
 * saves the prior and applied values and writes the target, and restoring puts the prior value
 * back only while the setting still holds the applied one. The tests feed in numeric requests,
 * script failures or user changes between calls, and compare the result, the setting and the
 * backup. Handlers with more than one setting also have to combine the separate results into one.
 */
#include "QuillmoorCore/Privileged/BatteryLowPowerMachine.h"
#include "QuillmoorCore/Privileged/BatteryWakeSourcesMachine.h"
#include "QuillmoorCore/Privileged/BootPreference.h"
#include "QuillmoorCore/Privileged/SystemTouchIDUnlock.h"
#include "QuillmoorCore/Privileged/tests/Fakes.h"

#include <gtest/gtest.h>

using namespace PrivilegedTest;

namespace {

// ---- boot preference

using Boot = BootPreferenceState;
using BootBackup = HelperSettingBackup<Boot>;
// The request numbers that the boot preference handler accepts. The last two name the value
// believed to be applied, for a restore that may have no backup to go by.
constexpr int64_t preventLidAndPower = 1, preventLidOnly = 2, restore = 3, restoreAppliedLidAndPower = 4,
                  restoreAppliedLidOnly = 5;

// Follows one engage and restore: absent becomes preventLidOnly, with both values in the backup,
// and then absent again, with the backup cleared.
TEST(BootPreferenceMachine, TypicalLife) {
    FakeSetting<Boot> io(Boot::absent);
    FakeStore<Boot> store;
    EXPECT_EQ(BootPreferenceMachine::handle(preventLidOnly, io, store), HelperSettingResult::engaged);
    EXPECT_EQ(store.backup, (BootBackup{Boot::absent, Boot::preventLidOnly, std::nullopt}));
    EXPECT_EQ(BootPreferenceMachine::handle(restore, io, store), HelperSettingResult::restored);
    EXPECT_EQ(io.value, Boot::absent);
    EXPECT_FALSE(store.backup);
    // Exactly two writes, so neither call writes more often than it needs to.
    EXPECT_EQ(io.writes, (std::vector<Boot>{Boot::preventLidOnly, Boot::absent}));
}

TEST(BootPreferenceMachine, Requests) {
    // One request with the state before and after it. A current value of nullopt stands for a
    // setting that cannot be read or recognised, which is not the same as Boot::absent.
    struct Case {
        const char* name;
        std::optional<BootBackup> backup;
        std::optional<Boot> current;
        int64_t request;
        HelperSettingResult expected;
        std::optional<Boot> after;
        std::optional<BootBackup> backupAfter;
    };
    // In replacesOwnValue the setting goes from preventLidOnly to preventLidAndPower, but the
    // backup keeps absent as its prior: the original value must survive a change of target. In
    // targetIsPriorRestores the new target is that original value, so the request ends as a
    // restore and the backup goes away.
    const std::vector<Case> cases = {
        {"userAlreadySetTarget", std::nullopt, Boot::preventLidOnly, preventLidOnly,
         HelperSettingResult::alreadyAtTarget, Boot::preventLidOnly, std::nullopt},
        {"replacesOwnValue", BootBackup{Boot::absent, Boot::preventLidOnly, {}}, Boot::preventLidOnly,
         preventLidAndPower, HelperSettingResult::engaged, Boot::preventLidAndPower,
         BootBackup{Boot::absent, Boot::preventLidAndPower, {}}},
        {"targetIsPriorRestores", BootBackup{Boot::preventLidOnly, Boot::preventLidAndPower, {}},
         Boot::preventLidAndPower, preventLidOnly, HelperSettingResult::restored, Boot::preventLidOnly, std::nullopt},
        {"unknownValueIsNeverOverwritten", std::nullopt, std::nullopt, preventLidOnly, HelperSettingResult::unsupported,
         std::nullopt, std::nullopt},
        {"userChangeKept", BootBackup{Boot::absent, Boot::preventLidOnly, {}}, Boot::preventPowerOnly, restore,
         HelperSettingResult::keptUserChange, Boot::preventPowerOnly, std::nullopt},
        {"appliedWithoutBackupDeletes", std::nullopt, Boot::preventLidOnly, restoreAppliedLidOnly,
         HelperSettingResult::restored, Boot::absent, std::nullopt},
        {"appliedWithoutBackupOtherValue", std::nullopt, Boot::preventLidAndPower, restoreAppliedLidOnly,
         HelperSettingResult::nothingToRestore, Boot::preventLidAndPower, std::nullopt},
        {"appliedWithoutBackupUnreadable", std::nullopt, std::nullopt, restoreAppliedLidAndPower,
         HelperSettingResult::failed, std::nullopt, std::nullopt},
        {"appliedWithBackupIsRestore", BootBackup{Boot::preventPowerOnly, Boot::preventLidOnly, {}},
         Boot::preventLidOnly, restoreAppliedLidOnly, HelperSettingResult::restored, Boot::preventPowerOnly,
         std::nullopt},
        {"requestZero", std::nullopt, Boot::absent, 0, HelperSettingResult::invalidRequest, Boot::absent, std::nullopt},
        {"requestSix", std::nullopt, Boot::absent, 6, HelperSettingResult::invalidRequest, Boot::absent, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeSetting<Boot> io(c.current);
        FakeStore<Boot> store;
        store.backup = c.backup;
        EXPECT_EQ(BootPreferenceMachine::handle(c.request, io, store), c.expected) << c.name;
        EXPECT_EQ(io.value, c.after) << c.name;
        EXPECT_EQ(store.backup, c.backupAfter) << c.name;
        // Request numbers outside 1 to 5 are turned down before the setting is read.
        if (c.request == 0 || c.request == 6) {
            EXPECT_EQ(io.reads, 0) << c.name;
        }
    }
}

TEST(BootPreferenceMachine, RestoreAppliedWithoutBackupNeedsConfirmedDeletion) {
    FakeSetting<Boot> io(Boot::preventLidOnly);
    // The write reports success but the value does not change, so the handler must read the
    // setting again before it reports a restore.
    io.script.push_back({true, Boot::preventLidOnly});  // nvram said yes, the variable stayed
    FakeStore<Boot> store;
    EXPECT_EQ(BootPreferenceMachine::handle(restoreAppliedLidOnly, io, store), HelperSettingResult::failed);
    // Deleting without a backup must not create one along the way.
    EXPECT_TRUE(store.saves.empty());
}

// ---- battery wake sources

using Wake = BatteryWakeSource;
using WK = BatteryWakeSource::Key;

// Two sources in different states: powernap is on and has to be changed, womp is already at the
// target of 0.
struct WakeSourcesRig {
    FakeSetting<Wake> powernap{Wake{WK::powernap, 1}};
    FakeSetting<Wake> womp{Wake{WK::womp, 0}};
    FakeStore<Wake> powernapStore, wompStore;
    // The list points into this rig, which must outlive it. Each setting is paired with the store
    // that holds its own backup.
    std::vector<BatteryWakeSourcesMachine::Source> sources() {
        return {{&powernap, &powernapStore}, {&womp, &wompStore}};
    }
};

TEST(BatteryWakeSourcesMachine, EngageAndRestoreEachSourceIndependently) {
    WakeSourcesRig rig;
    // One source is engaged and the other already at target; together they count as engaged.
    EXPECT_EQ(BatteryWakeSourcesMachine::handle(1, rig.sources()), HelperSettingResult::engaged);
    EXPECT_EQ(rig.powernap.value, (Wake{WK::powernap, 0}));
    EXPECT_TRUE(rig.powernapStore.backup);
    // womp was 0 before the helper came along, so no backup is made for it, and the later restore
    // has no reason to write it.
    EXPECT_FALSE(rig.wompStore.backup);
    EXPECT_EQ(BatteryWakeSourcesMachine::handle(2, rig.sources()), HelperSettingResult::restored);
    EXPECT_EQ(rig.powernap.value, (Wake{WK::powernap, 1}));
    EXPECT_TRUE(rig.womp.writes.empty());
}

TEST(BatteryWakeSourcesMachine, FailureAnywhereAndBadRequests) {
    {
        WakeSourcesRig rig;
        // womp has to start at 1, or there would be no write for the scripted failure below to
        // hit.
        rig.womp.value = Wake{WK::womp, 1};
        rig.womp.script.push_back({false, std::nullopt});
        EXPECT_EQ(BatteryWakeSourcesMachine::handle(1, rig.sources()), HelperSettingResult::failed);
        EXPECT_TRUE(rig.powernapStore.backup);  // the other source stays engaged and owed
    }
    {
        WakeSourcesRig rig;
        rig.powernap.value.reset();  // key missing from the listing
        // powernap cannot be read and womp is already at 0. The unreadable source does not spoil
        // the overall result.
        EXPECT_EQ(BatteryWakeSourcesMachine::handle(1, rig.sources()), HelperSettingResult::alreadyAtTarget);
    }
    WakeSourcesRig rig;
    EXPECT_EQ(BatteryWakeSourcesMachine::handle(3, rig.sources()), HelperSettingResult::invalidRequest);
    EXPECT_EQ(rig.powernap.reads, 0);
    // Request 1 is valid in itself, but with no sources there is nothing to apply it to.
    EXPECT_EQ(BatteryWakeSourcesMachine::handle(1, {}), HelperSettingResult::invalidRequest);
}

// ---- battery low power

using Mode = BatteryPowerMode;
using PK = BatteryPowerMode::Key;

// Battery and adapter profiles both start at 0, each with its own store. Tests change the fields
// before or between runs to set up a case.
struct LowPowerRig {
    FakeSetting<Mode> battery{Mode{PK::lowpowermode, 0}};
    FakeSetting<Mode> adapter{Mode{PK::lowpowermode, 0}};
    FakeStore<Mode> batteryStore, adapterStore;
    // Without the adapter both its pointers are null, so setting and store are either both there
    // or both missing.
    BatteryLowPowerResult run(int64_t request, bool withAdapter = true) {
        return BatteryLowPowerMachine::handle(request, battery, batteryStore, withAdapter ? &adapter : nullptr,
                                              withAdapter ? &adapterStore : nullptr);
    }
};

TEST(BatteryLowPowerMachine, Requests) {
    using R = BatteryLowPowerResult;
    {
        LowPowerRig rig;
        for (int64_t bad : {0, 4, -1}) EXPECT_EQ(rig.run(bad), R::invalidRequest);
        EXPECT_EQ(rig.battery.reads, 0);
        // Request 3 also covers the adapter, so without one it is invalid, and the battery profile
        // is not even read.
        EXPECT_EQ(rig.run(3, false), R::invalidRequest);
        EXPECT_EQ(rig.battery.reads, 0);
    }
    {
        // The powermode key at 2 is written to 1 and put back to 2.
        LowPowerRig rig;
        rig.battery.value = Mode{PK::powermode, 2};
        EXPECT_EQ(rig.run(1), R::engaged);
        // Repeating the request while the helper's value is in place still answers engaged but
        // writes nothing, as the list of two writes below shows.
        EXPECT_EQ(rig.run(1), R::engaged);
        EXPECT_EQ(rig.run(2), R::restored);
        EXPECT_EQ(rig.battery.writes, (std::vector<Mode>{{PK::powermode, 1}, {PK::powermode, 2}}));
        EXPECT_TRUE(rig.adapter.writes.empty());
    }
    {
        LowPowerRig rig;
        rig.battery.value = Mode{PK::lowpowermode, 1};
        EXPECT_EQ(rig.run(1), R::alreadyOn);
        // The mode was already on, so no backup was saved, and a restore must not switch off what
        // the user chose.
        EXPECT_EQ(rig.run(2), R::nothingToRestore);
    }
    {
        LowPowerRig rig;
        EXPECT_EQ(rig.run(1), R::engaged);
        // The value now differs from the applied 1, so the restore leaves it alone and does not
        // claim to have restored anything.
        rig.battery.value = Mode{PK::lowpowermode, 0};  // the user turned it off again
        EXPECT_EQ(rig.run(2), R::keptUserChange);
    }
    {
        // Restore with only an adapter backup.
        LowPowerRig rig;
        rig.adapter.value = Mode{PK::lowpowermode, 1};
        rig.adapterStore.backup = HelperSettingBackup<Mode>{{PK::lowpowermode, 0}, {PK::lowpowermode, 1}, {}};
        // Request 2 covers both profiles. The battery has nothing to restore, and the adapter's
        // success decides the result.
        EXPECT_EQ(rig.run(2), R::restored);
        EXPECT_EQ(rig.adapter.value, (Mode{PK::lowpowermode, 0}));
    }
    {
        // An unreadable battery profile does not stop the adapter.
        LowPowerRig rig;
        rig.battery.value.reset();
        // The battery counts as unsupported here, which is not a failure, so the adapter is still
        // engaged and gives the result.
        EXPECT_EQ(rig.run(3), R::engaged);
        EXPECT_EQ(rig.adapter.value, (Mode{PK::lowpowermode, 1}));
    }
    {
        // A failing battery profile leaves the adapter alone.
        LowPowerRig rig;
        // Makes the battery's backup fail to save, which is a real failure, unlike the unreadable
        // profile above.
        rig.batteryStore.failingSaves = {1};
        EXPECT_EQ(rig.run(3), R::failed);
        // Shows the order: the battery comes first, and the adapter is not read after the battery
        // has failed.
        EXPECT_EQ(rig.adapter.reads, 0);
    }
    {
        // A failing adapter leaves the battery engaged and owed.
        LowPowerRig rig;
        rig.adapter.script.push_back({false, std::nullopt});
        EXPECT_EQ(rig.run(3), R::failed);
        EXPECT_TRUE(rig.batteryStore.backup);
        // The battery backup kept from the failed request is enough for a later restore to undo
        // that half.
        EXPECT_EQ(rig.run(2), R::restored);
    }
}

TEST(BatteryLowPowerResult, FromHelperSettingResult) {
    using H = HelperSettingResult;
    using B = BatteryLowPowerResult;
    // Pairs each setting result with its low power counterpart. Two names differ: alreadyAtTarget
    // becomes alreadyOn, and refused, which has no counterpart of its own here, becomes failed.
    const std::pair<H, B> table[] = {{H::engaged, B::engaged},        {H::alreadyAtTarget, B::alreadyOn},
                                     {H::restored, B::restored},      {H::nothingToRestore, B::nothingToRestore},
                                     {H::keptUserChange, B::keptUserChange}, {H::unsupported, B::unsupported},
                                     {H::failed, B::failed},          {H::invalidRequest, B::invalidRequest},
                                     {H::refused, B::failed}};
    for (auto [from, to] : table) EXPECT_EQ(batteryLowPowerResult(from), to);
}

// ---- Touch ID unlock

class FakeBioutil final : public SystemTouchIDUnlockIO {
public:
    std::optional<SystemTouchIDUnlock> value = SystemTouchIDUnlock::on;
    std::deque<SystemBioutilWrite> outcomes;  // empty: done
    bool silentlyIgnores = false;
    std::vector<SystemTouchIDUnlock> writes;

    std::optional<SystemTouchIDUnlock> read() override { return value; }
    SystemBioutilWrite write(const SystemTouchIDUnlock& next) override {
        // Recorded before the outcome is known, so refused and failed attempts are in the list
        // too.
        writes.push_back(next);
        auto outcome = SystemBioutilWrite::done;
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        // A scripted refusal or failure leaves the value unchanged, as does a write that is
        // silently ignored.
        if (outcome == SystemBioutilWrite::done && !silentlyIgnores) value = next;
        return outcome;
    }
};

constexpr int64_t turnOff = 1, restoreTouchID = 2, restoreApplied = 3;
const Time::Date now = Time::Date::fromUnix(1'800'000'000);
// The same instant as now, as plain seconds, because the handler takes the sending time as an
// integer and the current time as a date.
const int64_t nowSeconds = 1'800'000'000;

TEST(SystemTouchIDUnlockMachine, TurnOffWindow) {
    struct Case {
        int64_t sentAt;
        HelperSettingResult expected;
    };
    // A request may be at most 15 seconds old and at most 5 seconds ahead of the clock, both
    // limits included. At 16 seconds old or 6 ahead it is invalid.
    const Case cases[] = {
        {nowSeconds - 16, HelperSettingResult::invalidRequest},
        {nowSeconds + 6, HelperSettingResult::invalidRequest},
        {nowSeconds - 15, HelperSettingResult::engaged},
        {nowSeconds + 5, HelperSettingResult::engaged},
    };
    for (const auto& c : cases) {
        FakeBioutil io;
        FakeStore<SystemTouchIDUnlock> store;
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(turnOff, c.sentAt, now, io, store), c.expected) << c.sentAt;
    }
    FakeBioutil io;
    FakeStore<SystemTouchIDUnlock> store;
    // The sending time is valid here, so the request number alone causes the rejection.
    for (int64_t bad : {0, 4}) EXPECT_EQ(SystemTouchIDUnlockMachine::handle(bad, nowSeconds, now, io, store),
                                         HelperSettingResult::invalidRequest);
    EXPECT_TRUE(io.writes.empty());
}

TEST(SystemTouchIDUnlockMachine, RefusalsAndRestores) {
    {
        // An open refusal: bioutil asks for a password.
        FakeBioutil io;
        io.outcomes.push_back(SystemBioutilWrite::refused);
        FakeStore<SystemTouchIDUnlock> store;
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(turnOff, nowSeconds, now, io, store), HelperSettingResult::refused);
        EXPECT_EQ(io.value, SystemTouchIDUnlock::on);
        // The backup saved for the attempt has to go again, or a later restore would believe the
        // helper had turned the setting off.
        EXPECT_FALSE(store.backup);
    }
    {
        // A silent refusal: done, but the setting stays on; the rollback is confirmed.
        FakeBioutil io;
        io.silentlyIgnores = true;
        FakeStore<SystemTouchIDUnlock> store;
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(turnOff, nowSeconds, now, io, store), HelperSettingResult::refused);
        EXPECT_FALSE(store.backup);
        // The setting is still on when it is read back, so rolling back needs no second write.
        EXPECT_EQ(io.writes.size(), 1u);
    }
    {
        // A plain failure stays a failure.
        FakeBioutil io;
        io.outcomes.push_back(SystemBioutilWrite::failed);
        FakeStore<SystemTouchIDUnlock> store;
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(turnOff, nowSeconds, now, io, store), HelperSettingResult::failed);
    }
    {
        FakeBioutil io;
        io.value = SystemTouchIDUnlock::off;
        FakeStore<SystemTouchIDUnlock> store;
        // The setting was off before the request, so no backup is made, and the plain restore that
        // follows finds nothing to do.
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(turnOff, nowSeconds, now, io, store), HelperSettingResult::alreadyAtTarget);
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(restoreTouchID, nowSeconds, now, io, store),
                  HelperSettingResult::nothingToRestore);
        EXPECT_EQ(io.value, SystemTouchIDUnlock::off);
        // Unlike the plain restore, this request turns the setting on without a backup, because
        // the sender states that off was applied. Sent again, it finds the setting on and has
        // nothing to restore.
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(restoreApplied, nowSeconds, now, io, store), HelperSettingResult::restored);
        EXPECT_EQ(io.value, SystemTouchIDUnlock::on);
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(restoreApplied, nowSeconds, now, io, store),
                  HelperSettingResult::nothingToRestore);
    }
    {
        FakeBioutil io;
        FakeStore<SystemTouchIDUnlock> store;
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(turnOff, nowSeconds, now, io, store), HelperSettingResult::engaged);
        // The backup says off was applied but the setting now reads on, so the restore reports a
        // user change instead of a restore of its own.
        io.value = SystemTouchIDUnlock::on;  // the user turned it back on
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(restoreTouchID, nowSeconds, now, io, store),
                  HelperSettingResult::keptUserChange);
    }
    {
        // Turning on by hand without a backup is refused openly.
        FakeBioutil io;
        io.value = SystemTouchIDUnlock::off;
        io.outcomes.push_back(SystemBioutilWrite::refused);
        FakeStore<SystemTouchIDUnlock> store;
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(restoreApplied, nowSeconds, now, io, store), HelperSettingResult::refused);
        // With no backup and no readable value the handler cannot tell whether off is in force, so
        // it answers failed and not refused.
        io.value.reset();
        EXPECT_EQ(SystemTouchIDUnlockMachine::handle(restoreApplied, nowSeconds, now, io, store), HelperSettingResult::failed);
    }
}

}  // namespace
