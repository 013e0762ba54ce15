/*
 * Drives the simulated SMC through IOKit calls, with requests built as 80-byte blocks, and checks
 * replies, stored state and trace. Test bodies mostly use readKey and writeKey, which open a fresh
 * connection for each key, so a value that comes back has passed through the state file. Tests
 * that need special settings, such as a read lag or faults, change the stored state directly with
 * update or reset before making calls. The starting values they expect are those of the standard
 * Mac with two fans, at 1500 and 1600.
 */
#include "Platform/SMC/AppleSMC.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <fstream>

namespace {

using Block = std::array<uint8_t, 80>;
using Sim::SMCState;
namespace SimSMC = Sim::SimulatedSMC;
using namespace IOKit;

// A user client of the AppleSMC service, closed at the end.
class Connection {
public:
    // A failed lookup or open leaves connect_ null instead of failing the test, so tests can check
    // for refusals through open().
    Connection() {
        service_ = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSMC"));
        if (service_) result_ = IOServiceOpen(service_, mach_task_self(), 0, &connect_);
    }
    // The connection is closed before its service is released, and a refused close or release
    // fails the running test.
    ~Connection() {
        if (connect_) { EXPECT_EQ(IOServiceClose(connect_), kIOReturnSuccess); }
        if (service_) { EXPECT_EQ(IOObjectRelease(service_), kIOReturnSuccess); }
    }
    bool open() const { return connect_ != IO_OBJECT_NULL; }
    io_service_t service() const { return service_; }
    kern_return_t result() const { return result_; }
    kern_return_t call(uint32_t selector, const void* in, size_t inSize, void* out, size_t* outSize) {
        return IOConnectCallStructMethod(connect_, selector, in, inSize, out, outSize);
    }

private:
    io_service_t service_ = IO_OBJECT_NULL;
    io_connect_t connect_ = IO_OBJECT_NULL;
    kern_return_t result_ = kIOReturnError;
};

class SimulatedSMCTest : public SimTest::SimMacTest {
protected:
    static uint32_t packed(const std::string& code) {
        uint32_t value = 0;
        for (char c : code) value = value << 8 | static_cast<uint8_t>(c);
        return value;
    }
    static void put32(Block& block, size_t offset, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static uint32_t get32(const Block& block, size_t offset) {
        return uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8 | uint32_t(block[offset + 2]) << 16 |
               uint32_t(block[offset + 3]) << 24;
    }
    // Unset fields are zero. The data starts at 48, so a request can carry at most 32 bytes.
    static Block request(const std::string& key, uint8_t command, uint32_t size = 0, std::vector<uint8_t> data = {}) {
        Block block{};
        put32(block, 0, packed(key));
        put32(block, 28, size);
        block[42] = command;
        std::copy(data.begin(), data.end(), block.begin() + 48);
        return block;
    }

    // One structure call; the reply, or nothing when the call failed.
    static std::optional<Block> call(Connection& client, const Block& input) {
        Block output{};
        size_t size = output.size();
        // Only a failed kernel call gives nothing; an error the SMC reports comes back as a block
        // with a non-zero byte at 40.
        if (client.call(2, input.data(), input.size(), output.data(), &size) != kIOReturnSuccess) return std::nullopt;
        EXPECT_EQ(size, 80u);
        return output;
    }
    static std::unique_ptr<Connection> open() {
        auto client = std::make_unique<Connection>();
        EXPECT_TRUE(client->open());
        return client;
    }
    // Reads through key info and read, the way the helper's transport does.
    std::optional<std::vector<uint8_t>> readKey(const std::string& key) {
        auto client = open();
        auto info = call(*client, request(key, 9));
        if (!info || (*info)[40] != 0) return std::nullopt;
        const uint32_t size = get32(*info, 28);
        // The size from key info is needed here because the SMC answers resultBadSize unless the
        // read names it exactly. A failed call and a non-zero result byte both come back as
        // nothing.
        auto value = call(*client, request(key, 5, size));
        if (!value || (*value)[40] != 0) return std::nullopt;
        return std::vector<uint8_t>(value->begin() + 48, value->begin() + 48 + size);
    }
    uint8_t writeKey(const std::string& key, std::vector<uint8_t> data) {
        auto client = open();
        auto reply = call(*client, request(key, 6, static_cast<uint32_t>(data.size()), data));
        // 0xFF marks a failed call; it isn't among the SMC's result bytes, so tests can tell the
        // two apart.
        return reply ? (*reply)[40] : 0xFF;
    }
    static float asFloat(const std::vector<uint8_t>& b) {
        return std::bit_cast<float>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    static std::vector<uint8_t> floatBytes(float value) {
        const auto bits = std::bit_cast<uint32_t>(value);
        return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    }
};

TEST_F(SimulatedSMCTest, KeyInfoReadAndWriteThroughTheUserClient) {
    auto client = open();
    ASSERT_TRUE(client);
    auto info = call(*client, request("ACLC", 9));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[40], 0);
    EXPECT_EQ(get32(*info, 28), 1u);
    EXPECT_EQ(get32(*info, 32), packed("ui8 "));
    auto missing = call(*client, request("ZZZZ", 9));
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)[40], 0x84);

    EXPECT_EQ(readKey("FNum"), (std::vector<uint8_t>{2}));
    EXPECT_EQ(writeKey("ACLC", {4}), 0);
    EXPECT_EQ(readKey("ACLC"), (std::vector<uint8_t>{4}));
    EXPECT_EQ(writeKey("ACLC", {4, 0}), SimSMC::resultBadSize);
    EXPECT_EQ(writeKey("ZZZZ", {1}), SimSMC::resultKeyNotFound);
    // 7 is none of the handled commands 5, 6 and 9. The call itself still succeeds; only the
    // result byte reports the refusal.
    auto bad = call(*client, request("ACLC", 7));
    ASSERT_TRUE(bad);
    EXPECT_NE((*bad)[40], 0);
}

// Each call breaks one rule: selector 3, then 79 bytes in, then room for only 40 out, and last an
// open with type 1.
TEST_F(SimulatedSMCTest, CallShapeIsChecked) {
    auto client = open();
    Block in = request("ACLC", 9), out{};
    size_t size = out.size();
    EXPECT_EQ(client->call(3, in.data(), in.size(), out.data(), &size), kIOReturnBadArgument);
    EXPECT_EQ(client->call(2, in.data(), 79, out.data(), &size), kIOReturnBadArgument);
    size = 40;
    EXPECT_EQ(client->call(2, in.data(), in.size(), out.data(), &size), kIOReturnBadArgument);
    io_connect_t other = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceOpen(client->service(), mach_task_self(), 1, &other), kIOReturnBadArgument);
    EXPECT_EQ(other, IO_OBJECT_NULL);
}

TEST_F(SimulatedSMCTest, FansFollowTheirTargetOnlyInManualMode) {
    // Automatic: a written target does not take; the system keeps its speed.
    EXPECT_EQ(writeKey("F0Tg", floatBytes(5000)), 0);
    // The write is accepted, but settling puts the system speed of 1500 back over 5000 before the
    // state is stored.
    EXPECT_EQ(asFloat(*readKey("F0Tg")), 1500.0f);
    EXPECT_EQ(asFloat(*readKey("F0Ac")), 1500.0f);

    EXPECT_EQ(writeKey("F0Md", {1}), 0);
    EXPECT_EQ(writeKey("F0Tg", floatBytes(5000)), 0);
    EXPECT_EQ(asFloat(*readKey("F0Tg")), 5000.0f);
    EXPECT_EQ(asFloat(*readKey("F0Ac")), 5000.0f);
    EXPECT_EQ(writeKey("F0Tg", floatBytes(9000)), 0);
    EXPECT_EQ(asFloat(*readKey("F0Ac")), 6000.0f);  // never beyond the maximum

    EXPECT_EQ(writeKey("F0Md", {0}), 0);
    EXPECT_EQ(asFloat(*readKey("F0Tg")), 1500.0f);
    EXPECT_EQ(asFloat(*readKey("F0Ac")), 1500.0f);
    EXPECT_EQ(asFloat(*readKey("F1Ac")), 1600.0f);  // the other fan never moved
}

TEST_F(SimulatedSMCTest, ReadBackLag) {
    // Each readKey makes one key info call, which doesn't count, and one read, which does; so two
    // show the old 0 and the third shows 3.
    SimSMC::update([](SMCState& s) { s.readBackLag = 2; });
    EXPECT_EQ(writeKey("ACLC", {3}), 0);
    EXPECT_EQ(readKey("ACLC"), (std::vector<uint8_t>{0}));
    EXPECT_EQ(readKey("ACLC"), (std::vector<uint8_t>{0}));
    EXPECT_EQ(readKey("ACLC"), (std::vector<uint8_t>{3}));
    // The snapshot looks at the table itself, which held 3 from the moment of the write.
    EXPECT_EQ(SimSMC::snapshot().keys.at("ACLC").bytes, (std::vector<uint8_t>{3}));
}

TEST_F(SimulatedSMCTest, InjectedFailures) {
    SimSMC::update([](SMCState& s) {
        s.faults.failingReads = {"F0Ac"};
        s.faults.failingWrites = {"ACLC"};
        s.faults.ignoredWrites = {"F1Md"};
    });
    EXPECT_FALSE(readKey("F0Ac"));
    EXPECT_EQ(writeKey("ACLC", {4}), SimSMC::resultRefused);
    EXPECT_EQ(writeKey("F1Md", {1}), 0);
    EXPECT_EQ(readKey("F1Md"), (std::vector<uint8_t>{0}));

    // A count of 1 makes the next call fail and lets the one after through. The connection opened
    // in between doesn't use it up, since opening has its own failure point.
    ASSERT_EQ(Sim::Control::injectFailure("smc.call", std::nullopt, 1), Sim::Control::Result::done);
    auto client = open();
    Block in = request("ACLC", 9), out{};
    size_t size = out.size();
    EXPECT_EQ(client->call(2, in.data(), in.size(), out.data(), &size), kIOReturnError);
    EXPECT_EQ(client->call(2, in.data(), in.size(), out.data(), &size), kIOReturnSuccess);

    ASSERT_EQ(Sim::Control::injectFailure("smc.open", std::nullopt, 1), Sim::Control::Result::done);
    // The temporary is destroyed at the end of the statement, so its service is released even
    // though the open failed.
    EXPECT_FALSE(Connection().open());
    EXPECT_TRUE(Connection().open());
    ASSERT_EQ(Sim::Control::injectFailure("smc.lookup", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_EQ(IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSMC")), IO_OBJECT_NULL);
}

TEST_F(SimulatedSMCTest, WritesThatChangeTheSMCAreTraced) {
    EXPECT_EQ(writeKey("ACLC", {4}), 0);
    // Reading a key with no lag changes nothing, so it must add no line; the list below holds the
    // write alone.
    EXPECT_TRUE(readKey("ACLC"));
    std::vector<std::string> calls;
    for (const auto& entry : Sim::readTrace()) {
        if (entry.detail.rfind("AppleSMC", 0) == 0) calls.push_back(entry.call + " " + entry.detail);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"IOConnectCallStructMethod AppleSMC writeKey ACLC 04"}));
}

TEST_F(SimulatedSMCTest, StateSurvivesInTheStateDirectoryAndUnreadableFileFallsBack) {
    // One fan differs from the default of two, so the final comparison can't pass on the state
    // stored here.
    SimSMC::reset(SMCState::standardMac(1));
    EXPECT_EQ(readKey("FNum"), (std::vector<uint8_t>{1}));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "smc.json"));
    std::ofstream(dir_ / "smc.json") << "{ not json";
    EXPECT_EQ(SimSMC::snapshot(), SMCState::standardMac());
}

// Each process adds 1 to a two-byte counter 150 times. If loading and storing weren't under one
// lock, both could start from the same count and one step would vanish, leaving less than 300.
TEST_F(SimulatedSMCTest, TwoProcessesLoseNoChange) {
    SimSMC::update([](SMCState& s) { s.keys["TEST"] = {"ui16", {0, 0}}; });
    constexpr int perProcess = 150;
    auto bump = [] {
        for (int i = 0; i < perProcess; ++i) {
            SimSMC::update([](SMCState& s) {
                auto& b = s.keys.at("TEST").bytes;
                // High byte first, with a carry: 255 is 00 FF and the next step gives 01 00.
                const int n = (b[0] << 8 | b[1]) + 1;
                b = {uint8_t(n >> 8), uint8_t(n)};
            });
        }
    };
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) children.push_back(spawn([&] {
        bump();
        return 0;
    }));
    for (pid_t pid : children) EXPECT_EQ(waitChild(pid), 0);
    const auto b = SimSMC::snapshot().keys.at("TEST").bytes;
    EXPECT_EQ(b[0] << 8 | b[1], 2 * perProcess);
}

}  // namespace
