// The SMC machine against the simulated Mac's SMC, through the user client.

#include "Platform/SMC/AppleSMC.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Sim/Control.h"
#include "QuillmoorCore/Privileged/HelperSMCMachine.h"
#include "QuillmoorCore/SMC/SMCKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The exchanges of a key read or write: key info, then read or write, on a
// user client opened and closed for the one access.
class UserClientTransport final : public HelperSMCIO {
public:
    std::optional<SMCValue> read(SMCCode key) override {
        Connection client;
        if (!client.open()) return std::nullopt;
        auto info = keyInfo(client, key);
        if (!info) return std::nullopt;
        auto input = SMCParamBlock::readInput(key, *info);
        if (!input) return std::nullopt;
        auto output = client.call(*input);
        return output ? SMCParamBlock::value(*output, *info) : std::nullopt;
    }

    bool write(SMCCode key, const std::vector<uint8_t>& bytes) override {
        Connection client;
        if (!client.open()) return false;
        auto info = keyInfo(client, key);
        if (!info) return false;
        auto input = SMCParamBlock::writeInput(key, *info, bytes);
        if (!input) return false;
        auto output = client.call(*input);
        return output && SMCParamBlock::result(*output) == SMCParamBlock::success;
    }

private:
    class Connection {
    public:
        Connection() {
            using namespace IOKit;
            service_ = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSMC"));
            if (service_ && IOServiceOpen(service_, mach_task_self(), 0, &connect_) != kIOReturnSuccess) {
                connect_ = IO_OBJECT_NULL;
            }
        }
        ~Connection() {
            if (connect_) { EXPECT_EQ(IOKit::IOServiceClose(connect_), IOKit::kIOReturnSuccess); }
            if (service_) { EXPECT_EQ(IOKit::IOObjectRelease(service_), IOKit::kIOReturnSuccess); }
        }
        bool open() const { return connect_ != IOKit::IO_OBJECT_NULL; }
        std::optional<std::vector<uint8_t>> call(const std::vector<uint8_t>& input) {
            std::vector<uint8_t> output(SMCParamBlock::size, 0);
            size_t size = output.size();
            if (IOKit::IOConnectCallStructMethod(connect_, SMCParamBlock::selector, input.data(), input.size(),
                                                 output.data(), &size) != IOKit::kIOReturnSuccess ||
                size != SMCParamBlock::size) {
                return std::nullopt;
            }
            return output;
        }

    private:
        IOKit::io_service_t service_ = IOKit::IO_OBJECT_NULL;
        IOKit::io_connect_t connect_ = IOKit::IO_OBJECT_NULL;
    };

    static std::optional<SMCKeyInfo> keyInfo(Connection& client, SMCCode key) {
        auto output = client.call(SMCParamBlock::keyInfoInput(key));
        return output ? SMCParamBlock::keyInfo(*output) : std::nullopt;
    }
};

class MemoryOverrideStore final : public HelperSMCOverrideStore {
public:
    HelperSMCOverrides stored;
    HelperSMCOverrides load() override { return stored; }
    bool save(const HelperSMCOverrides& next) override {
        stored = next;
        return true;
    }
};

class SimulatedSMCMachine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmoor-smc-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        ::setenv("QUILLMOOR_SIM_DIR", dir_.c_str(), 1);
        Sim::SimulatedSMC::reset(Sim::SMCState::standardMac(2));
    }
    void TearDown() override {
        ::unsetenv("QUILLMOOR_SIM_DIR");
        std::filesystem::remove_all(dir_);
    }
    HelperSMCMachine machine() { return HelperSMCMachine(transport, store, [this](double) { ++pauses; }); }
    static double number(const char* key) { return *Sim::SimulatedSMC::snapshot().number(key); }

    std::filesystem::path dir_;
    std::shared_ptr<UserClientTransport> transport = std::make_shared<UserClientTransport>();
    std::shared_ptr<MemoryOverrideStore> store = std::make_shared<MemoryOverrideStore>();
    int pauses = 0;
    const Time::Date now = Time::Date::fromUnix(1'800'000'000);
    const int64_t sent = 1'800'000'000;
};

TEST_F(SimulatedSMCMachine, RaiseWaitsOutTheReadBackLagAndConnectionEndGivesTheFanBack) {
    Sim::SimulatedSMC::update([](Sim::SMCState& s) { s.readBackLag = 3; });
    auto m = machine();
    EXPECT_EQ(m.handle(2, 0, 7, sent, now), HelperSettingResult::engaged);
    EXPECT_GT(pauses, 0);
    EXPECT_LT(pauses, 15);
    EXPECT_EQ(number("F0Ac"), 6000);
    EXPECT_EQ(m.read(4, 0), 6000);

    EXPECT_EQ(m.connectionEnded(7), HelperSettingResult::restored);
    EXPECT_EQ(Sim::SimulatedSMC::snapshot().keys.at("F0Md").bytes, (std::vector<uint8_t>{0}));
    EXPECT_EQ(number("F0Ac"), 1500);
    EXPECT_TRUE(store->stored.isEmpty());
}

TEST_F(SimulatedSMCMachine, ModeThatDoesNotTakeFailsWithoutLeavingTheFanManual) {
    Sim::SimulatedSMC::update([](Sim::SMCState& s) { s.faults.ignoredWrites = {"F1Md"}; });
    auto m = machine();
    EXPECT_EQ(m.handle(4, 801, 1, sent, now), HelperSettingResult::failed);
    EXPECT_EQ(pauses, 15);
    EXPECT_EQ(Sim::SimulatedSMC::snapshot().keys.at("F1Md").bytes, (std::vector<uint8_t>{0}));
    EXPECT_EQ(number("F1Ac"), 1600);
    EXPECT_TRUE(store->stored.isEmpty());
}

TEST_F(SimulatedSMCMachine, StartUpGivesBackWhatACrashedDaemonLeft) {
    {
        auto crashed = machine();
        ASSERT_EQ(crashed.handle(1, 4, 1, std::nullopt, now), HelperSettingResult::engaged);
        ASSERT_EQ(crashed.handle(2, 1, 1, sent, now), HelperSettingResult::engaged);
    }
    EXPECT_EQ(Sim::SimulatedSMC::snapshot().keys.at("ACLC").bytes, (std::vector<uint8_t>{4}));
    auto next = machine();
    EXPECT_EQ(next.startUp(), HelperSettingResult::restored);
    const auto state = Sim::SimulatedSMC::snapshot();
    EXPECT_EQ(state.keys.at("ACLC").bytes, (std::vector<uint8_t>{0}));
    EXPECT_EQ(state.keys.at("F1Md").bytes, (std::vector<uint8_t>{0}));
}

TEST_F(SimulatedSMCMachine, MissingServiceIsUnsupportedAndReadsAreUnreadable) {
    ASSERT_EQ(Sim::Control::injectFailure("smc.lookup", std::nullopt), Sim::Control::Result::done);
    auto m = machine();
    EXPECT_EQ(m.handle(1, 4, 1, std::nullopt, now), HelperSettingResult::unsupported);
    EXPECT_EQ(m.handle(2, 0, 1, sent, now), HelperSettingResult::unsupported);
    EXPECT_EQ(m.read(1, 0), -1);
    EXPECT_TRUE(store->stored.isEmpty());
}

}  // namespace
