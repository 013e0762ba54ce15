// Callbacks of the platform stand-ins that call back into the platform layer
// while the event thread hands out the next message.

#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Displays/CGDisplay.h"
#include "Platform/Events/EventMonitor.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/PowerSources.h"
#include "Platform/Sim/Control.h"
#include "Platform/Workspace/WorkspaceNotifications.h"

#include <thread>

using namespace Sim;
using SimTest::ManualQueue;
using SimTest::SimMacTest;

namespace {

using Callback = std::function<void()>;
// An observer of one stand-in, alive as long as the pointer.
using Observe = std::function<std::shared_ptr<void>(Executor, Callback)>;

// Puts seven kinds of platform observer through one scenario in which an observer replaces itself
// from inside its own callback. The factory functions hide the different APIs behind a
// shared_ptr<void>: letting go of the pointer ends the observation. Messages go through a
// ManualQueue, so a callback runs when the test drains the queue, while the event thread can
// already be queueing the next message. The two relay functions turn a C-style context pointer
// back into the Callback it points to, so that Callback must stay at its address for as long as
// its observer is registered.
void relay(void* context) { (*static_cast<Callback*>(context))(); }
// Fits both the interest and the system power registration. It drops the service, the message and
// the argument, so any message counts as one call.
void relayInterest(void* context, IOKit::io_service_t, IOKit::natural_t, void*) { relay(context); }

std::shared_ptr<void> powerSource(Executor executor, Callback callback) {
    // Members are destroyed in reverse order, so the source ends before the callback whose address
    // it was given.
    struct Holder {
        Callback callback;
        std::unique_ptr<IOKit::PowerSourceRunLoopSource> source;
    };
    auto h = std::make_shared<Holder>();
    // Stored before the source is created, because the source gets the address of this member and
    // not a copy of the argument.
    h->callback = std::move(callback);
    h->source = IOKit::IOPSNotificationCreateRunLoopSource(&relay, &h->callback);
    h->source->addToRunLoop(std::move(executor));
    // The shared_ptr<void> keeps the deleter of Holder, so the last release still runs the
    // Holder's own destructor.
    return h;
}

std::shared_ptr<void> rootDomainInterest(Executor executor, Callback callback) {
    struct Holder {
        Callback callback;
        IOKit::IONotificationPortRef port = nullptr;
        IOKit::io_object_t notification = IOKit::IO_OBJECT_NULL;
        // The body runs before the members are destroyed, so the callback outlives both the
        // notification and its port.
        ~Holder() {
            EXPECT_EQ(IOKit::IOObjectRelease(notification), IOKit::kIOReturnSuccess);
            IOKit::IONotificationPortDestroy(port);
        }
    };
    auto h = std::make_shared<Holder>();
    h->callback = std::move(callback);
    h->port = IOKit::IONotificationPortCreate(IOKit::kIOMainPortDefault);
    // The executor is in place before the interest is added, so the first message already has
    // somewhere to go.
    IOKit::IONotificationPortSetDispatchQueue(h->port, std::move(executor));
    auto root = IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching("IOPMrootDomain"));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_EQ(IOKit::IOServiceAddInterestNotification(h->port, root, IOKit::kIOGeneralInterest, &relayInterest, &h->callback,
                                                      &h->notification),
              IOKit::kIOReturnSuccess);
    // The notification has to go on without this reference: the Holder keeps the port and the
    // notification, not the service.
    EXPECT_EQ(IOKit::IOObjectRelease(root), IOKit::kIOReturnSuccess);
    return h;
}

std::shared_ptr<void> systemPower(Executor executor, Callback callback) {
    struct Holder {
        Callback callback;
        IOKit::IONotificationPortRef port = nullptr;
        IOKit::io_object_t notifier = IOKit::IO_OBJECT_NULL;
        IOKit::io_connect_t root = IOKit::IO_OBJECT_NULL;
        ~Holder() {
            EXPECT_EQ(IOKit::IODeregisterForSystemPower(&notifier), IOKit::kIOReturnSuccess);
            EXPECT_EQ(IOKit::IOServiceClose(root), IOKit::kIOReturnSuccess);
            IOKit::IONotificationPortDestroy(port);
        }
    };
    auto h = std::make_shared<Holder>();
    h->callback = std::move(callback);
    // This call fills in both the port and the notifier, so the queue can be set on the port only
    // afterwards.
    h->root = IOKit::IORegisterForSystemPower(&h->callback, &h->port, &relayInterest, &h->notifier);
    EXPECT_NE(h->root, IOKit::IO_OBJECT_NULL);
    IOKit::IONotificationPortSetDispatchQueue(h->port, std::move(executor));
    return h;
}

}  // namespace

// The callback of the first message re-creates its observer, as an arm does,
// while the event thread is delivering the second message to it; the
// re-creation completes and the first observer ends inside its own callback.
TEST_F(SimMacTest, ACallbackCanReplaceItsObserverWhileTheNextMessageIsDelivered) {
    struct Row {
        const char* name;
        Observe observe;
        // The number makes successive calls differ: 1, 2 and 3 give a battery of 41, 42 and 43
        // percent, or a lid that is closed, open and closed again.
        std::function<void(int)> change;  // one message (or more) of the observed kind
    };
    const std::vector<Row> rows = {
        {"power source", powerSource, [](int n) { Control::setBatteryPercent(40 + n); }},
        {"interest notification", rootDomainInterest,
         [](int n) { Control::setLid(n % 2 ? LidState::closed : LidState::open); }},
        {"system power", systemPower, [](int) { Control::idleSleep(); }},
        {"displays",
         [](Executor e, Callback c) { return std::make_shared<CG::ScreenParametersObserver>(std::move(e), std::move(c)); },
         [](int) { Control::addDisplay(Control::DisplayKind::external); }},
        {"workspace",
         [](Executor e, Callback c) {
             return std::make_shared<Workspace::NotificationObserver>(
                 Workspace::NSWorkspaceScreensDidSleepNotification, std::move(e), [c](const std::string&) { c(); });
         },
         [](int) {
             // Waking the displays again lets the next call put them to sleep once more; the
             // observed notification belongs to the first of the two steps.
             Control::setDisplaysAsleep(true);
             Control::setDisplaysAsleep(false);
         }},
        {"thermal",
         [](Executor e, Callback c) { return std::make_shared<Foundation::ThermalStateObserver>(std::move(e), std::move(c)); },
         [](int n) { Control::setThermal(n % 2 ? Thermal::fair : Thermal::nominal); }},
        {"event monitor",
         [](Executor e, Callback c) {
             return std::static_pointer_cast<void>(Events::addGlobalMonitorForEvents(
                 Events::NSEventMaskFlagsChanged, [c](const Events::Event&) { c(); }, std::move(e)));
         },
         [](int n) { Events::postFlagsChanged(uint64_t(n) << 17); }},
    };
    ASSERT_EQ(Control::setSleepDisabled(true), Control::Result::done);  // idle sleep is asked for, never done
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the two observers and so destroyed after them, since both hand their
        // work to this queue.
        ManualQueue queue;
        int firstCalls = 0;
        int secondCalls = 0;
        bool handedOver = false;
        std::shared_ptr<void> first;
        std::shared_ptr<void> second;
        first = row.observe(queue.executor(), [&] {
            // A second call means that the ended observer was still reached. It returns without
            // changing anything, and the count of 2 fails the check below.
            if (++firstCalls > 1) return;
            row.change(2);
            // Waits until the event thread is handing the second message over.
            for (int i = 0; i < 500 && queue.pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            handedOver = queue.pending() > 0;
            second = row.observe(queue.executor(), [&] { ++secondCalls; });
            // Must stay the last statement: for an observer kept in a Holder it destroys the very
            // callback that is running, so no capture may be used after it.
            first.reset();
        });
        ASSERT_TRUE(first);
        row.change(1);
        // Runs the first callback on this thread, and with it the whole replacement. The second
        // message, queued for the first observer before that one ended, must then come to nothing.
        queue.drain();
        EXPECT_TRUE(handedOver) << "the second message never reached the queue";
        EXPECT_EQ(firstCalls, 1) << "the ended observer was called again";
        ASSERT_TRUE(second);
        // The new observer may already have heard something of the second message; from here on
        // the count covers the third alone.
        secondCalls = 0;
        row.change(3);
        queue.drain();
        EXPECT_GE(secondCalls, 1);
        second.reset();
    }
}
