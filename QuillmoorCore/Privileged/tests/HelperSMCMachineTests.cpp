/*
 * Runs the light and fan machine against an in-memory table of SMC keys and checks results, key
 * writes, claims and the saved record. Requests go through Rig::write with a fixed clock, so the
 * age of a request is chosen by the test and not by real time. The machine saves what it is about
 * to take over before it writes a key, and drops the record after a hand-back has worked; many
 * tests break one of those steps and look at what is left. Claims are counted per connection, so a
 * light or fan goes back when its last holder lets go. The fakes are shared pointers held by both
 * the Rig and the machine, which lets a test change keys or failures between two calls.
 */
#include "QuillmoorCore/Privileged/HelperSMCMachine.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <set>

namespace {

using Bytes = std::vector<uint8_t>;
// Dereferences the parse result unchecked, so the text must be a name that SMCCode accepts.
SMCCode key(const std::string& text) { return *SMCCode::fromString(text); }

// Lowest byte first, whatever the host order. For example 1.0f has the bits 0x3F800000 and gives
// 00, 00, 80, 3F.
Bytes floatBytes(float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

// Failures can be set per key: a failing write returns false, while an ignored one returns true
// and keeps the old bytes, so that only a read-back reveals it.
class FakeSMC final : public HelperSMCIO {
public:
    std::map<uint32_t, SMCValue> keys;
    std::set<uint32_t> failingWrites;
    std::set<uint32_t> ignoredWrites;  // accepted, but nothing changes
    std::vector<std::pair<std::string, Bytes>> writes;
    // Writes made in this state are not logged either, unlike writes that fail for another reason.
    bool unreachable = false;  // no key reads or writes

    std::optional<SMCValue> read(SMCCode code) override {
        if (unreachable) return std::nullopt;
        auto it = keys.find(code.value);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    }

    bool write(SMCCode code, const Bytes& bytes) override {
        if (unreachable) return false;
        // Logged before the checks below, so the list holds attempts, including refused ones.
        // Tests that expect an empty list therefore prove that nothing was even tried.
        writes.push_back({code.description(), bytes});
        auto it = keys.find(code.value);
        // A write cannot create a key or change its size. Two bytes sent to a four-byte float key
        // are refused, which catches a value encoded for the wrong type.
        if (it == keys.end() || failingWrites.count(code.value) || it->second.bytes.size() != bytes.size()) return false;
        if (!ignoredWrites.count(code.value)) it->second.bytes = bytes;
        return true;
    }

    // Test setup goes straight into the table and leaves no trace in the write log.
    void set(const std::string& name, SMCCode type, Bytes bytes) { keys[key(name).value] = SMCValue{type, bytes}; }
    void setFloat(const std::string& name, float value) { set(name, SMCValue::floatType(), floatBytes(value)); }
    // The fan starts in mode 0 with its target and actual speed equal, so the two must be set
    // apart by a test that wants to see which one is used.
    void addFan(int fan, float minimum, float maximum, float running, const char* modeSuffix = "Md") {
        const std::string f = "F" + std::to_string(fan);
        set(f + modeSuffix, SMCValue::uint8Type(), {0});
        setFloat(f + "Tg", running);
        setFloat(f + "Ac", running);
        setFloat(f + "Mn", minimum);
        setFloat(f + "Mx", maximum);
    }
    // Throws std::out_of_range when the key is absent, so a misspelt name fails the test instead
    // of reading as 0.
    uint8_t byte(const std::string& name) { return keys.at(key(name).value).bytes.at(0); }
    double number(const std::string& name) { return *keys.at(key(name).value).number(); }
    std::vector<std::string> writtenKeys() const {
        std::vector<std::string> names;
        for (const auto& w : writes) names.push_back(w.first);
        return names;
    }
};

// A failed save is still counted but leaves the earlier record in place.
class FakeOverrideStore final : public HelperSMCOverrideStore {
public:
    HelperSMCOverrides stored;
    bool saveFails = false;
    int saves = 0;
    HelperSMCOverrides load() override { return stored; }
    bool save(const HelperSMCOverrides& next) override {
        ++saves;
        if (saveFails) return false;
        stored = next;
        return true;
    }
};

// The same instant as the constant below, so a request with the default time has an age of zero.
const Time::Date now = Time::Date::fromUnix(1'800'000'000);
constexpr int64_t sent = 1'800'000'000;
using R = HelperSettingResult;
// Raw request numbers as handle takes them. The validation test uses 0 and 5 as numbers just
// outside this range.
constexpr int64_t led = 1, fanFullSpeed = 2, fanAutomatic = 3, fanSpeed = 4;

// By default a light that is off and two fans with a range of 1200 to 6000, running at 1500.
struct Rig {
    std::shared_ptr<FakeSMC> smc = std::make_shared<FakeSMC>();
    std::shared_ptr<FakeOverrideStore> store = std::make_shared<FakeOverrideStore>();
    // Stands in for waiting: the machine's pause callback raises this count and returns at once.
    int pauses = 0;
    std::unique_ptr<HelperSMCMachine> machine;

    explicit Rig(int fans = 2, bool light = true) {
        if (light) smc->set("ACLC", SMCValue::uint8Type(), {0});
        smc->set("FNum", SMCValue::uint8Type(), {uint8_t(fans)});
        for (int i = 0; i < fans; ++i) smc->addFan(i, 1200, 6000, 1500);
    }
    // Built on first use, so a test can change keys and the stored record before the machine's
    // constructor runs.
    HelperSMCMachine& m() {
        // The callback captures this, so a Rig must not be moved once its machine exists.
        if (!machine) machine = std::make_unique<HelperSMCMachine>(smc, store, [this](double) { ++pauses; });
        return *machine;
    }
    // Passing std::nullopt for sentAt makes a request without a time, which is different from
    // leaving the argument out.
    R write(int64_t request, int64_t argument, int64_t connection, std::optional<int64_t> sentAt = sent) {
        return m().handle(request, argument, connection, sentAt, now);
    }
};

// ---- the light

TEST(HelperSMCMachineLight, RequestsAndSharedClaims) {
    {
        Rig rig;
        // The light exists here, so it is the argument 2 that is turned down. The tests engage
        // with 3, 4, 5 and 7 and release with 0.
        EXPECT_EQ(rig.write(led, 2, 1), R::invalidRequest);
        Rig dark(2, false);
        EXPECT_EQ(dark.write(led, 4, 1), R::unsupported);
        EXPECT_EQ(dark.store->saves, 0);
    }
    Rig rig;
    EXPECT_EQ(rig.write(led, 4, 1), R::engaged);
    EXPECT_EQ(rig.write(led, 3, 2), R::engaged);
    EXPECT_TRUE(rig.store->stored.led);
    // Taken before the first release, so an equal count afterwards proves that the light was not
    // touched.
    const size_t writes = rig.smc->writes.size();
    // The result is about this connection's claim. It reads restored although the light stays on
    // at 3.
    EXPECT_EQ(rig.write(led, 0, 1), R::restored);
    EXPECT_EQ(rig.smc->writes.size(), writes);  // the other connection still holds it
    EXPECT_EQ(rig.smc->byte("ACLC"), 3);
    EXPECT_EQ(rig.write(led, 0, 2), R::restored);
    EXPECT_EQ(rig.smc->byte("ACLC"), 0);
    EXPECT_FALSE(rig.m().applied().led);
    EXPECT_FALSE(rig.store->stored.led);
    // The claim and the record are both gone by now, so a repeated release has nothing to act on.
    EXPECT_EQ(rig.write(led, 0, 2), R::nothingToRestore);
}

TEST(HelperSMCMachineLight, ConnectionEndHandsBackUnlessOthersClaim) {
    Rig rig;
    rig.write(led, 7, 1);
    rig.write(led, 5, 2);
    EXPECT_EQ(rig.m().connectionEnded(1), R::restored);
    // The light keeps the last value written, 5. The end of the connection that had asked for 7
    // causes no change.
    EXPECT_EQ(rig.smc->byte("ACLC"), 5);
    EXPECT_EQ(rig.m().connectionEnded(2), R::restored);
    EXPECT_EQ(rig.smc->byte("ACLC"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());
    EXPECT_EQ(rig.m().connectionEnded(2), R::nothingToRestore);
    // A connection that never made a request gets the same answer as one that has already ended.
    EXPECT_EQ(rig.m().connectionEnded(99), R::nothingToRestore);
}

TEST(HelperSMCMachineLight, LeftoverRecordIsHandedBackByAnyConnection) {
    Rig rig;
    // A record with the light owed and no fans, as an earlier run would leave it. Connection 3 has
    // no claim, so the record alone must be enough for the release to work.
    rig.store->stored = HelperSMCOverrides{true, {}};
    rig.smc->set("ACLC", SMCValue::uint8Type(), {4});
    EXPECT_EQ(rig.write(led, 0, 3), R::restored);
    EXPECT_EQ(rig.smc->byte("ACLC"), 0);
    EXPECT_FALSE(rig.store->stored.led);
}

TEST(HelperSMCMachineLight, FailedSaveOrWrite) {
    {
        Rig rig;
        rig.store->saveFails = true;
        EXPECT_EQ(rig.write(led, 4, 1), R::failed);
        // The save comes first, so when it fails the light must not have been written at all.
        EXPECT_TRUE(rig.smc->writes.empty());
        EXPECT_TRUE(rig.m().claims().empty());
    }
    {
        Rig rig;
        rig.smc->failingWrites.insert(key("ACLC").value);
        EXPECT_EQ(rig.write(led, 4, 1), R::failed);
        // The hand-back was tried and failed too, so the record still owes it.
        EXPECT_TRUE(rig.store->stored.led);
        // The connection's entry remains with its light claim off; at(1) would throw if the entry
        // had been removed.
        EXPECT_FALSE(rig.m().claims().at(1).led);
        rig.smc->failingWrites.clear();
        // No claim is left to work from here, so the retry rests on the saved record.
        EXPECT_EQ(rig.m().startUp(), R::restored);
        EXPECT_FALSE(rig.store->stored.led);
    }
    {
        // With another holder the light is left as that holder set it.
        Rig rig;
        ASSERT_EQ(rig.write(led, 4, 1), R::engaged);
        rig.smc->failingWrites.insert(key("ACLC").value);
        EXPECT_EQ(rig.write(led, 7, 2), R::failed);
        // The log counts attempts: the first engage and the refused 7. A third entry would mean
        // that the machine tried to switch off a light that connection 1 still holds.
        EXPECT_EQ(rig.smc->writtenKeys(), (std::vector<std::string>{"ACLC", "ACLC"}));
        EXPECT_TRUE(rig.m().claims().at(1).led);
        EXPECT_TRUE(rig.store->stored.led);
    }
}

// ---- fans

TEST(HelperSMCFanSpeed, ArgumentsAndTargets) {
    // The argument packs both numbers as percent x 10 + fan, so 655 is 65 percent for fan 5. The
    // limits are 30 to 100 percent and fans 0 to 9: 299 would mean 29 percent for fan 9, and 1010
    // would mean 101 percent for fan 0.
    EXPECT_EQ(HelperSMC::fanSpeed(655), (HelperSMC::FanSpeed{5, 65}));
    EXPECT_EQ(HelperSMC::fanSpeed(1009), (HelperSMC::FanSpeed{9, 100}));
    EXPECT_FALSE(HelperSMC::fanSpeed(299));
    EXPECT_FALSE(HelperSMC::fanSpeed(1010));
    EXPECT_EQ(HelperSMC::fanSpeedArgument(5, 65), 655);
    EXPECT_FALSE(HelperSMC::fanSpeedArgument(10, 65));
    EXPECT_FALSE(HelperSMC::fanSpeedArgument(1, 29));

    // An empty minimum or floor means that the value is not known; an empty expected means that no
    // target can be given.
    struct Case {
        int percent;
        std::optional<double> minimum;
        double maximum;
        std::optional<double> floor;
        std::optional<double> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The target is minimum + (maximum - minimum) x percent, rounded up, then raised to the floor
    // and capped at the maximum. 50 percent of 1200 to 6000 is 1200 + 2400 = 3600; a floor of 4000
    // lifts it, and a floor of 7000 ends at 6000. Without a minimum the answer is the maximum. The
    // 33 percent case guards against rounding error turning an exact 2784 into 2785.
    const Case cases[] = {
        {50, 1200, 6000, std::nullopt, 3600}, {50, 1200, 6000, 4000, 4000}, {50, 1200, 6000, 7000, 6000},
        {50, std::nullopt, 6000, std::nullopt, 6000}, {100, 1200, 6000, std::nullopt, 6000},
        {33, 1200, 6000, std::nullopt, 2784},  // 2784 exactly
        {31, 1000, 5999, std::nullopt, 2550},  // 2549.69 rounded up
        {50, 7000, 6000, std::nullopt, 6000}, {50, 1200, 0, std::nullopt, std::nullopt},
        {50, 1200, nan, std::nullopt, std::nullopt}, {29, 1200, 6000, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelperSMC::fanSpeedTarget(c.percent, c.minimum, c.maximum, c.floor), c.expected) << c.percent;
    }
    // The window is five seconds to either side with both ends included, so a sender whose clock
    // runs slightly ahead is accepted too.
    EXPECT_TRUE(HelperSMC::writeIsCurrent(sent - 5, now));
    EXPECT_TRUE(HelperSMC::writeIsCurrent(sent + 5, now));
    EXPECT_FALSE(HelperSMC::writeIsCurrent(sent - 6, now));
}

TEST(HelperSMCMachineFans, RequestValidation) {
    Rig rig(1);
    EXPECT_EQ(rig.write(fanSpeed, 299, 1), R::invalidRequest);
    EXPECT_EQ(rig.write(fanSpeed, 1010, 1), R::invalidRequest);
    // 650 is a good argument, 65 percent for fan 0, so the refusal comes from the age of six
    // seconds alone.
    EXPECT_EQ(rig.write(fanSpeed, 650, 1, sent - 6), R::refused);
    EXPECT_EQ(rig.write(fanSpeed, 650, 1, std::nullopt), R::refused);
    EXPECT_EQ(rig.write(fanFullSpeed, 0, 1, std::nullopt), R::refused);
    EXPECT_EQ(rig.write(fanAutomatic, 1, 1), R::invalidRequest);
    // This Rig has one fan, so index 1 has the right form but names a fan beyond FNum.
    EXPECT_EQ(rig.write(fanFullSpeed, 1, 1), R::invalidRequest);
    EXPECT_EQ(rig.write(fanFullSpeed, 10, 1), R::invalidRequest);
    EXPECT_EQ(rig.write(fanFullSpeed, -1, 1), R::invalidRequest);
    EXPECT_EQ(rig.write(5, 0, 1), R::invalidRequest);
    EXPECT_EQ(rig.write(0, 0, 1), R::invalidRequest);
    EXPECT_TRUE(rig.smc->writes.empty());
}

TEST(HelperSMCMachineFans, RaiseRecordsFloorWritesManualThenTarget) {
    Rig rig;
    rig.smc->setFloat("F0Ac", 1800);  // running above its target: the floor is the larger
    // 300 asks for 30 percent on fan 0. The target reads 1500 and the actual speed 1800, so 1800
    // is recorded as the floor; the computed 2640 lies above it and is used as it is.
    EXPECT_EQ(rig.write(fanSpeed, 300, 1), R::engaged);
    // The order matters as well as the set: the mode is switched to manual before the target is
    // written.
    EXPECT_EQ(rig.smc->writtenKeys(), (std::vector<std::string>{"F0Md", "F0Tg"}));
    EXPECT_EQ(rig.smc->byte("F0Md"), 1);
    EXPECT_EQ(rig.smc->number("F0Tg"), 2640);  // 1200 + 4800 x 0.3
    EXPECT_EQ(rig.store->stored.fans, (std::vector<HelperSMCOverrides::Fan>{{0, 1800.0}}));
    EXPECT_EQ(rig.m().claims().at(1).fans, (std::set<int>{0}));

    // A later raise keeps the first floor and does not save again.
    const int saves = rig.store->saves;
    EXPECT_EQ(rig.write(fanFullSpeed, 0, 1), R::engaged);
    EXPECT_EQ(rig.smc->number("F0Tg"), 6000);
    EXPECT_EQ(rig.store->saves, saves);
}

TEST(HelperSMCMachineFans, FloorKeepsLowPercentsAboveTakeoverSpeed) {
    Rig rig;
    rig.smc->setFloat("F1Tg", 4000);
    rig.smc->setFloat("F1Ac", 3900);
    // 301 is 30 percent for fan 1, which computes to 2640. The floor is the larger of 4000 and
    // 3900, so the request cannot slow the fan below 4000.
    EXPECT_EQ(rig.write(fanSpeed, 301, 1), R::engaged);
    EXPECT_EQ(rig.smc->number("F1Tg"), 4000);
}

TEST(HelperSMCMachineFans, FanUnderForeignControlIsLeftAlone) {
    Rig rig;
    // Manual mode with no record of the machine's own means that something else controls the fan.
    rig.smc->set("F0Md", SMCValue::uint8Type(), {1});
    EXPECT_EQ(rig.write(fanFullSpeed, 0, 1), R::alreadyAtTarget);
    EXPECT_TRUE(rig.smc->writes.empty());
    EXPECT_TRUE(rig.store->stored.isEmpty());

    // Once the machine holds the fan, the same request rewrites the target.
    Rig held;
    ASSERT_EQ(held.write(fanSpeed, 500, 1), R::engaged);
    // The mode reads 1 here as well. What differs is that the machine took this fan itself, so it
    // may write a new target.
    EXPECT_EQ(held.write(fanFullSpeed, 0, 1), R::engaged);
    EXPECT_EQ(held.smc->number("F0Tg"), 6000);
}

TEST(HelperSMCMachineFans, LowerCaseModeKeyAndFixedPointTarget) {
    // Starts without fans so that the keys can be laid out by hand. No minimum or actual speed is
    // set, which shows that full speed does not depend on them.
    Rig rig(0);
    rig.smc->set("FNum", SMCValue::uint8Type(), {1});
    rig.smc->set("F0md", SMCValue::uint8Type(), {0});
    // fpe2 holds the value times four, high byte first: 1200 x 4 = 4800 = 0x12C0, and 6000 x 4 =
    // 24000 = 0x5DC0.
    rig.smc->set("F0Tg", SMCValue::fpe2Type(), {0x12, 0xC0});  // 1200
    rig.smc->set("F0Mx", SMCValue::fpe2Type(), {0x5D, 0xC0});  // 6000
    EXPECT_EQ(rig.write(fanFullSpeed, 0, 1), R::engaged);
    // Entry 0 is the mode write, so the target is entry 1. It must be in the target key's own
    // type.
    EXPECT_EQ(rig.smc->writes.at(1), (std::pair<std::string, Bytes>{"F0Tg", {0x5D, 0xC0}}));
    EXPECT_EQ(rig.smc->byte("F0md"), 1);

    Rig fast(0);
    fast.smc->set("FNum", SMCValue::uint8Type(), {1});
    fast.smc->set("F0Md", SMCValue::uint8Type(), {0});
    fast.smc->set("F0Tg", SMCValue::fpe2Type(), {0x12, 0xC0});
    // 17000 x 4 = 68000 does not fit the 16 bits of an fpe2 target. This has to be found before
    // the mode is written, or the fan would be manual without a new target.
    fast.smc->setFloat("F0Mx", 17000);
    EXPECT_EQ(fast.write(fanFullSpeed, 0, 1), R::unsupported);
    EXPECT_TRUE(fast.smc->writes.empty());
}

TEST(HelperSMCMachineFans, MissingKeysAreUnsupported) {
    for (const char* removed : {"FNum", "F0Md", "F0Tg", "F0Mx"}) {
        // A new Rig for each name, so that exactly one key is missing each time.
        Rig rig;
        rig.smc->keys.erase(key(removed).value);
        EXPECT_EQ(rig.write(fanFullSpeed, 0, 1), R::unsupported) << removed;
        EXPECT_TRUE(rig.smc->writes.empty()) << removed;
    }
    Rig zero;
    // A maximum of 0 is treated like a missing one, as no target can be computed from it.
    zero.smc->setFloat("F0Mx", 0);
    EXPECT_EQ(zero.write(fanFullSpeed, 0, 1), R::unsupported);
}

TEST(HelperSMCMachineFans, SaveFailureBeforeAnyWrite) {
    Rig rig;
    rig.store->saveFails = true;
    EXPECT_EQ(rig.write(fanFullSpeed, 0, 1), R::failed);
    EXPECT_TRUE(rig.smc->writes.empty());
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
    // No entry is made for the connection at all, unlike a failure after the save, which leaves an
    // empty entry behind.
    EXPECT_TRUE(rig.m().claims().empty());
}

TEST(HelperSMCMachineFans, FailedConfirmationNeverLeavesTheFanManual) {
    Rig rig;
    rig.smc->ignoredWrites.insert(key("F0Tg").value);  // the target never reads back
    EXPECT_EQ(rig.write(fanFullSpeed, 0, 1), R::failed);
    // The target stays at 1500 while 6000 is expected, so every try is used up. This count changes
    // with the number of tries the machine makes.
    EXPECT_EQ(rig.pauses, 15);
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());
    EXPECT_TRUE(rig.m().claims().at(1).fans.empty());
}

TEST(HelperSMCMachineFans, FailedWritesHandTheFanBack) {
    // With F0Md the fan never leaves mode 0; with F0Tg it is already manual and has to be switched
    // back. Either way the fan ends up automatic, so unlike a light whose write failed it is not
    // owed any more.
    for (const char* failing : {"F0Md", "F0Tg"}) {
        Rig rig;
        rig.smc->failingWrites.insert(key(failing).value);
        EXPECT_EQ(rig.write(fanFullSpeed, 0, 1), R::failed) << failing;
        EXPECT_EQ(rig.smc->byte("F0Md"), 0) << failing;
        EXPECT_TRUE(rig.store->stored.isEmpty()) << failing;
    }
}

TEST(HelperSMCMachineFans, FailedRaiseKeepsAnotherConnectionsFan) {
    Rig rig;
    ASSERT_EQ(rig.write(fanSpeed, 500, 1), R::engaged);
    rig.smc->ignoredWrites.insert(key("F0Tg").value);
    // The failing request comes from connection 2, so its clean-up must not take the fan from
    // connection 1.
    EXPECT_EQ(rig.write(fanFullSpeed, 0, 2), R::failed);
    EXPECT_EQ(rig.smc->byte("F0Md"), 1);  // connection 1 still holds it
    EXPECT_EQ(rig.m().claims().at(1).fans, (std::set<int>{0}));
    // Target writes are still being ignored here, so the hand-back must succeed through the mode
    // alone.
    EXPECT_EQ(rig.m().connectionEnded(1), R::restored);
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
}

TEST(HelperSMCMachineFans, StuckInManualStaysOwedUntilAHandBackWorks) {
    Rig rig;
    ASSERT_EQ(rig.write(fanFullSpeed, 0, 1), R::engaged);
    rig.smc->ignoredWrites.insert(key("F0Md").value);  // automatic mode does not take
    // The write itself reports success. The failure comes from reading the mode back and still
    // finding 1.
    EXPECT_EQ(rig.m().connectionEnded(1), R::failed);
    EXPECT_EQ(rig.store->stored.fans.size(), 1u);  // orphaned, still recorded
    rig.smc->ignoredWrites.clear();
    // The connection is gone, so this retry is driven by the record and not by a claim.
    EXPECT_EQ(rig.m().startUp(), R::restored);
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());
}

TEST(HelperSMCMachineFans, HandBackWithoutAReadableModeStaysOwed) {
    Rig rig;
    ASSERT_EQ(rig.write(fanFullSpeed, 1, 1), R::engaged);
    // Keeps the manual mode value, so that the key later returns with the fan still waiting to be
    // handed back.
    const auto mode = rig.smc->keys.at(key("F1Md").value);
    rig.smc->keys.erase(key("F1Md").value);
    // With no mode to read, the machine cannot tell whether the fan is automatic, so it must not
    // count it as returned.
    EXPECT_EQ(rig.m().connectionEnded(1), R::failed);
    EXPECT_TRUE(rig.m().applied().fan(1));
    rig.smc->keys[key("F1Md").value] = mode;
    EXPECT_EQ(rig.m().handBackAll(), R::restored);
    EXPECT_EQ(rig.smc->byte("F1Md"), 0);
}

TEST(HelperSMCMachineFans, SharedClaimsLastUntilTheLastHolder) {
    Rig rig;
    ASSERT_EQ(rig.write(fanSpeed, 500, 1), R::engaged);
    ASSERT_EQ(rig.write(fanFullSpeed, 0, 2), R::engaged);
    ASSERT_EQ(rig.write(fanFullSpeed, 1, 2), R::engaged);
    // Connection 1 gives up its claim and is told restored, while fan 0 stays manual for
    // connection 2.
    EXPECT_EQ(rig.write(fanAutomatic, 0, 1), R::restored);
    EXPECT_EQ(rig.smc->byte("F0Md"), 1);
    // One call returns both fans, as connection 2 is by now the only holder of each.
    EXPECT_EQ(rig.m().connectionEnded(2), R::restored);
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
    EXPECT_EQ(rig.smc->byte("F1Md"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());
    EXPECT_EQ(rig.write(fanAutomatic, 0, 1), R::nothingToRestore);
}

TEST(HelperSMCMachineFans, AutomaticRequestHandsBackOwnFan) {
    Rig rig;
    ASSERT_EQ(rig.write(fanFullSpeed, 1, 4), R::engaged);
    EXPECT_EQ(rig.write(fanAutomatic, 1, 4), R::restored);
    EXPECT_EQ(rig.smc->byte("F1Md"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());
}

// An SMC that cannot be reached gives nothing back: the fans stay owed, on
// record and claimed, until a hand-back gets through.
TEST(HelperSMCMachineFans, AHandBackThatCannotReachTheSMCStaysOwed) {
    Rig rig;
    ASSERT_EQ(rig.write(fanFullSpeed, 0, 1), R::engaged);
    ASSERT_EQ(rig.write(fanFullSpeed, 1, 1), R::engaged);
    rig.smc->unreachable = true;
    // A failed release must leave the record as it is, or nothing would lead to a later retry.
    EXPECT_EQ(rig.write(fanAutomatic, 0, 1), R::failed);
    EXPECT_EQ(rig.write(fanAutomatic, 1, 1), R::failed);
    EXPECT_TRUE(rig.store->stored.fan(0) && rig.store->stored.fan(1));
    EXPECT_EQ(rig.m().connectionEnded(1), R::failed);
    EXPECT_EQ(rig.m().handBackAll(), R::failed);
    EXPECT_TRUE(rig.store->stored.fan(0) && rig.store->stored.fan(1));
    // Where nothing was taken over, an unreadable SMC is a Mac without fans to give back.
    Rig untouched;
    untouched.smc->unreachable = true;
    EXPECT_EQ(untouched.write(fanAutomatic, 0, 1), R::unsupported);

    rig.smc->unreachable = false;
    // Connection 2 never claimed fan 0. Its claimant has ended, so any connection may now return
    // the fan, as with a leftover light.
    EXPECT_EQ(rig.write(fanAutomatic, 0, 2), R::restored);
    EXPECT_EQ(rig.m().handBackAll(), R::restored);
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
    EXPECT_EQ(rig.smc->byte("F1Md"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());
}

// ---- start-up and session restore

TEST(HelperSMCMachineHandBack, StartUpGivesBackTheRecordInOrder) {
    Rig rig(3);
    rig.smc->set("ACLC", SMCValue::uint8Type(), {4});
    rig.smc->set("F0Md", SMCValue::uint8Type(), {1});
    rig.smc->set("F2Md", SMCValue::uint8Type(), {1});
    // The record lists fan 2 before fan 0, yet the light is written first and then the fans in
    // rising order. A missing floor does not matter, since a hand-back writes the mode and no
    // target.
    rig.store->stored = HelperSMCOverrides{true, {{2, 1500.0}, {0, std::nullopt}}};
    EXPECT_EQ(rig.m().startUp(), R::restored);
    EXPECT_EQ(rig.smc->writtenKeys(), (std::vector<std::string>{"ACLC", "F0Md", "F2Md"}));
    EXPECT_EQ(rig.smc->byte("F2Md"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());

    Rig clean;
    EXPECT_EQ(clean.m().startUp(), R::nothingToRestore);
    EXPECT_TRUE(clean.smc->writes.empty());
}

// The daemon stopped after saving the record and before writing any key.
TEST(HelperSMCMachineHandBack, StopBetweenSaveAndWriteIsHandedBackHarmlessly) {
    Rig rig;
    rig.store->stored = HelperSMCOverrides{true, {{0, 1500.0}}};
    EXPECT_EQ(rig.m().startUp(), R::restored);
    // The light is written even though it already reads 0, while a fan whose mode reads 0 needs no
    // write.
    EXPECT_EQ(rig.smc->writtenKeys(), (std::vector<std::string>{"ACLC"}));  // the fan was never manual
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
    EXPECT_TRUE(rig.store->stored.isEmpty());
}

TEST(HelperSMCMachineHandBack, HandBackAllDropsEveryClaim) {
    Rig rig;
    rig.write(led, 4, 1);
    rig.write(fanFullSpeed, 0, 2);
    // The claims belong to two different connections, and one call clears both.
    EXPECT_EQ(rig.m().handBackAll(), R::restored);
    EXPECT_TRUE(rig.m().claims().empty());
    EXPECT_EQ(rig.smc->byte("ACLC"), 0);
    EXPECT_EQ(rig.smc->byte("F0Md"), 0);
    EXPECT_EQ(rig.m().connectionEnded(1), R::nothingToRestore);
    EXPECT_EQ(rig.m().handBackAll(), R::nothingToRestore);
}

TEST(HelperSMCMachineHandBack, FanOutsideTheKeysInARecordIsDropped) {
    auto list = PropertyList::array();
    // 12 is not a single digit and so cannot be part of a fan key. That entry is dropped while the
    // rest of the record is kept, so one bad entry does not lose fan 1.
    for (int64_t index : {12, 1}) {
        auto fan = PropertyList::dictionary();
        PropertyList::set(fan, "fan", PropertyList::integer(index));
        PropertyList::append(list, std::move(fan));
    }
    auto root = PropertyList::dictionary();
    PropertyList::set(root, "led", PropertyList::boolean(false));
    PropertyList::set(root, "fans", std::move(list));
    auto decoded = HelperSMCOverrides::fromPlist(root.get());
    ASSERT_TRUE(decoded);
    // The entry was written without a floor and decodes to an empty one, not to 0.
    EXPECT_EQ(decoded->fans, (std::vector<HelperSMCOverrides::Fan>{{1, std::nullopt}}));
}

// ---- reads

TEST(HelperSMCMachineRead, Values) {
    Rig rig(1);
    rig.smc->setFloat("F0Ac", 2150.4f);
    // Speeds are rounded to the nearest whole number, with halves going up: 2150.4 gives 2150 and
    // 2150.5 gives 2151.
    EXPECT_EQ(rig.m().read(4, 0), 2150);
    rig.smc->setFloat("F0Ac", 2150.5f);
    EXPECT_EQ(rig.m().read(4, 0), 2151);
    EXPECT_EQ(rig.m().read(1, 0), 1);
    // -1 stands for no value: an index that does not exist, an unknown read number or a speed that
    // cannot be reported.
    EXPECT_EQ(rig.m().read(1, 1), -1);
    EXPECT_EQ(rig.m().read(2, 1), -1);
    EXPECT_EQ(rig.m().read(3, 0), 6000);
    EXPECT_EQ(rig.m().read(5, 0), 0);
    EXPECT_EQ(rig.m().read(6, 0), -1);
    // A negative speed must not come back as -3, and 3e9 does not fit a signed 32-bit integer.
    // Both are reported as -1.
    rig.smc->setFloat("F0Tg", -3);
    EXPECT_EQ(rig.m().read(2, 0), -1);
    rig.smc->setFloat("F0Tg", 3e9f);
    EXPECT_EQ(rig.m().read(2, 0), -1);
    EXPECT_TRUE(rig.smc->writes.empty());
}

}  // namespace
