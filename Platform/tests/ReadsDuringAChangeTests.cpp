// The reads the application makes on every event of a busy Mac answer while
// another program holds the machine's lock for a change: the storm's shells
// hold it most of the time, and a read that queued behind each of them held
// the main thread, and with it every answer, for as long.

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Displays/CGDisplay.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Sim/SimulatedClock.h"
#include "Platform/Sim/tests/SimTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

using SimTest::SimMacTest;

TEST_F(SimMacTest, PureReadsAnswerWhileAnotherProgramHoldsTheMachinesLock) {
    // Made before the lock is taken: its first reading makes the machine.
    Sim::SimulatedClock clock;
    const auto continuousBefore = clock.continuousNanos();
    // A jump recorded here: the clock's next reading reads the machine again.
    ASSERT_EQ(Sim::Control::passTime(5), Sim::Control::Result::done);

    struct Case {
        const char* name;
        std::function<bool()> read;  // true when it read what the machine holds
    };
    const std::vector<Case> cases = {
        {"the clock after a jump", [&] { return clock.continuousNanos() >= continuousBefore + 5'000'000'000ull; }},
        {"a launchd job's status", [] { return !Launchd::job("com.example.absent").has_value(); }},
        {"a volume's resource values",
         [] {
             const auto values = Volumes::resourceValues("/");
             return values && values->isRootFileSystem;
         }},
        {"the online displays",
         [] {
             uint32_t count = 0;
             return CG::CGGetOnlineDisplayList(0, nullptr, &count) == CG::kCGErrorSuccess && count >= 1;
         }},
        {"Bluetooth's power", [] { return IOBluetooth::controller().power; }},
    };

    const int lock = ::open((Sim::stateDirectory() / "machine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::vector<std::future<bool>> reads;
    for (const auto& c : cases) reads.push_back(std::async(std::launch::async, c.read));
    std::vector<bool> answered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto& r : reads) answered.push_back(r.wait_until(deadline) == std::future_status::ready);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(answered[i]) << "waited on the lock";
        EXPECT_TRUE(reads[i].get());
    }
}
