// Platform callbacks reach the main queue the way the application drives it.

#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/PowerSources.h"
#include "Platform/Sim/Control.h"

#include <atomic>
#include <thread>

using namespace IOKit;
using namespace Sim;
using SimTest::SimMacTest;

// A lid change and a power source change made on another thread must both be delivered through the
// main queue, in the order they were made.
TEST_F(SimMacTest, LidAndPowerCallbacksRunOnTheMainQueue) {
    Dispatch::TestLoop loop;
    // Filled by both callbacks through their refcon. It needs no lock as long as they run on the
    // main queue, which is what allOnMain checks.
    struct Seen {
        std::vector<std::string> what;
        bool allOnMain = true;
    } seen;
    io_service_t root = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMRootDomainClass));
    IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
    IONotificationPortSetDispatchQueue(port, Dispatch::Queue::main());
    io_object_t notification = 0;
    ASSERT_EQ(IOServiceAddInterestNotification(
                  port, root, kIOGeneralInterest,
                  [](void* refcon, io_service_t, natural_t type, void*) {
                      auto* s = static_cast<Seen*>(refcon);
                      // The &= makes one callback on the wrong queue stick, even if later ones are
                      // right.
                      s->allOnMain &= Dispatch::Queue::main().isCurrent();
                      if (type == kIOPMMessageClamshellStateChange) s->what.push_back("lid");
                  },
                  &seen, &notification),
              kIOReturnSuccess);
    auto source = IOPSNotificationCreateRunLoopSource(
        [](void* refcon) {
            auto* s = static_cast<Seen*>(refcon);
            s->allOnMain &= Dispatch::Queue::main().isCurrent();
            s->what.push_back("power");
        },
        &seen);
    source->addToRunLoop(Dispatch::Queue::main());

    // Changed from another thread, as another process would.
    std::thread([] {
        // The display comes first because it keeps the Mac awake when the lid closes on AC. The
        // adapter is pulled last, which gives "lid" before "power".
        Control::addDisplay(Control::DisplayKind::external);
        Control::setLid(LidState::closed);
        Control::setAdapter(AdapterState::battery);
    }).join();
    // The thread has been joined, so every change is already made and the loop only has to deliver
    // the callbacks.
    EXPECT_TRUE(loop.runUntil([&] { return seen.what.size() >= 2; }));
    EXPECT_EQ(seen.what, (std::vector<std::string>{"lid", "power"}));
    EXPECT_TRUE(seen.allOnMain);

    EXPECT_EQ(IOObjectRelease(notification), kIOReturnSuccess);
    IONotificationPortDestroy(port);
}
