/*
 * Checks the root domain as a client meets it: the user client that sets the lid sleep flag, the
 * registry properties, and the messages sent for lid changes, sleep and wake. Results are compared
 * in three places, namely the returned code, the machine's state() and the trace, because a call
 * can be right in one and wrong in another. Connections follow a fixed order of lookup, open, use
 * and close, and the tests also make calls outside that order. Messages arrive through a
 * notification port and run only when its queue is drained.
 */
#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/IOKit/IOKit.h"
#include "Platform/Sim/Control.h"

#include <functional>
#include <vector>

using namespace IOKit;
using namespace Sim;
using SimTest::ManualQueue;
using SimTest::SimMacTest;

namespace {

io_service_t rootDomain() { return IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMRootDomainClass)); }

// The value is sent by address as one scalar: 1 disables lid sleep and 0 allows it. The parameter
// is a local copy that lives until the call returns.
IOReturn callFlag(io_connect_t connect, uint64_t value) {
    return IOConnectCallScalarMethod(connect, kPMSetClamshellSleepState, &value, 1, nullptr, nullptr);
}

}  // namespace

// Follows one connection from open to close and mixes in wrong calls at each stage, to show that
// they change neither the flag nor the number of connections.
TEST_F(SimMacTest, TheRootDomainUserClientSetsAndClearsTheLidSleepFlag) {
    io_service_t root = rootDomain();
    ASSERT_NE(root, IO_OBJECT_NULL);
    EXPECT_EQ(IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("NoSuchService")), IO_OBJECT_NULL);

    io_connect_t connect = 0;
    // Type 1 is refused and only type 0 opens. The count of one connection checked below shows
    // that the refused attempt left none behind.
    EXPECT_EQ(IOServiceOpen(root, mach_task_self(), 1, &connect), kIOReturnBadArgument);
    ASSERT_EQ(IOServiceOpen(root, mach_task_self(), 0, &connect), kIOReturnSuccess);
    ASSERT_NE(connect, IO_OBJECT_NULL);
    EXPECT_EQ(state().connections.size(), 1u);

    ASSERT_EQ(callFlag(connect, 1), kIOReturnSuccess);
    auto s = state();
    EXPECT_TRUE(s.lidSleepDisabled);
    ASSERT_TRUE(s.lidSleepSetBy);
    // The machine remembers which process set the flag, not just that it is set.
    EXPECT_EQ(s.lidSleepSetBy->process.pid, getpid());

    uint64_t two[2] = {1, 1};
    // The selector takes exactly one scalar, so two are a bad argument, while an unknown selector
    // is unsupported. Both would carry a 1, and the flag has to remain as it was.
    EXPECT_EQ(IOConnectCallScalarMethod(connect, kPMSetClamshellSleepState, two, 2, nullptr, nullptr), kIOReturnBadArgument);
    EXPECT_EQ(IOConnectCallScalarMethod(connect, 7, two, 1, nullptr, nullptr), kIOReturnUnsupported);
    EXPECT_TRUE(state().lidSleepDisabled);

    ASSERT_EQ(callFlag(connect, 0), kIOReturnSuccess);
    EXPECT_FALSE(state().lidSleepDisabled);

    ASSERT_EQ(IOServiceClose(connect), kIOReturnSuccess);
    EXPECT_TRUE(state().connections.empty());
    // A closed connection is answered like a dead Mach port, with a send error rather than an
    // IOKit code. Closing it again gives the same.
    EXPECT_EQ(callFlag(connect, 1), MACH_SEND_INVALID_DEST);
    EXPECT_EQ(IOServiceClose(connect), MACH_SEND_INVALID_DEST);
    EXPECT_EQ(IOObjectRelease(root), kIOReturnSuccess);

    // The refused open is recorded, but the call with two scalars, the unknown selector and the
    // two calls on the closed connection are not. That leaves five entries of this kind.
    std::vector<std::string> calls;
    for (auto& e : readTrace())
        if (e.kind == "call") calls.push_back(e.call + " -> " + e.result);
    std::vector<std::string> expected = {"IOServiceOpen -> kIOReturnBadArgument", "IOServiceOpen -> kIOReturnSuccess",
                                         "IOConnectCallScalarMethod -> kIOReturnSuccess", "IOConnectCallScalarMethod -> kIOReturnSuccess",
                                         "IOServiceClose -> kIOReturnSuccess"};
    EXPECT_EQ(calls, expected);
}

// The clear meant for signal handlers returns only a bool, and this test pins down what that bool
// means.
TEST_F(SimMacTest, TheSignalSafeClearNeedsAnOpenRootDomainConnection) {
    io_connect_t connect = 0;
    ASSERT_EQ(IOServiceOpen(rootDomain(), mach_task_self(), 0, &connect), kIOReturnSuccess);
    ASSERT_EQ(callFlag(connect, 1), kIOReturnSuccess);
    EXPECT_FALSE(IOConnectClearLidSleepFromSignalHandler(0));
    // A number that was not handed out as a connection must be turned down just like 0, with the
    // flag left set.
    EXPECT_FALSE(IOConnectClearLidSleepFromSignalHandler(connect + 4));
    EXPECT_TRUE(state().lidSleepDisabled);

    EXPECT_TRUE(IOConnectClearLidSleepFromSignalHandler(connect));
    EXPECT_FALSE(state().lidSleepDisabled);

    // A refused clear is refused from signal context too.
    ASSERT_EQ(callFlag(connect, 1), kIOReturnSuccess);
    Control::injectFailure("lidSleep.clear", std::nullopt, 1);
    // True here although the flag stays set: the result says that the connection was usable, not
    // that the clear was accepted. A caller that must know has to look at the flag.
    EXPECT_TRUE(IOConnectClearLidSleepFromSignalHandler(connect));
    EXPECT_TRUE(state().lidSleepDisabled);

    EXPECT_EQ(IOServiceClose(connect), kIOReturnSuccess);
    EXPECT_FALSE(IOConnectClearLidSleepFromSignalHandler(connect));
}

TEST_F(SimMacTest, RootDomainPropertiesFollowTheMachine) {
    io_service_t root = rootDomain();
    // Gives an optional, so a missing property can be told from one whose value is false.
    auto prop = [&](const char* key) { return IORegistryEntryCreateCFProperty(root, key); };

    EXPECT_EQ(prop(kAppleLidStateKey), CFValue(false));
    Control::addDisplay(Control::DisplayKind::external);  // keeps a closed Mac awake on AC
    Control::setLid(LidState::closed);
    EXPECT_EQ(prop(kAppleLidStateKey), CFValue(true));
    Control::setLid(LidState::unreadable);
    // An unreadable lid has no property at all, so a reader must handle absence as a third case
    // beside true and false.
    EXPECT_FALSE(prop(kAppleLidStateKey).has_value());

    EXPECT_EQ(prop(kIOPMSystemCapabilitiesKey), CFValue(uint64_t(0xF)));
    // There is no reason to report before the first sleep, so the property is absent and not an
    // empty string.
    EXPECT_FALSE(prop(kIOPMLastSleepReasonKey).has_value());
    EXPECT_EQ(prop(kIOPMSleepDisabledKey), CFValue(false));

    // The argument is recorded as the process that asked for the sleep and comes back below as a
    // property. The wake with false is a dark one, which turns the capabilities from 0xF into 0x9
    // by dropping bits 0x2 and 0x4.
    Control::sleepNow(4242);
    Control::wake(false);
    EXPECT_EQ(prop(kIOPMSystemCapabilitiesKey), CFValue(uint64_t(0x9))) << "dark wake: no graphics";
    EXPECT_EQ(prop(kIOPMLastSleepReasonKey), CFValue("Software Sleep"));
    EXPECT_EQ(prop(kIOPMSleepRequestedByPIDKey), CFValue(4242));
    auto uuid = prop(kIOPMSleepWakeUUIDKey);
    ASSERT_TRUE(uuid && uuid->is_string());
    // The usual text form of a UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid->get<std::string>().size(), 36u);

    Control::setRootDomainProperty(kAppleLidStateKey, CFValue("yes"));
    EXPECT_EQ(prop(kAppleLidStateKey), CFValue("yes")) << "tests can give a property the wrong type";
    // A null value takes the property away, which lets a test stand for a machine that does not
    // publish it.
    Control::setRootDomainProperty(kIOPMSystemCapabilitiesKey, CFValue());
    EXPECT_FALSE(prop(kIOPMSystemCapabilitiesKey).has_value());
}

namespace {

// Collects messages as pairs of type and argument. The argument is a number carried in a pointer,
// so it is stored as an integer and not dereferenced. The refcon passed at registration must be a
// Received that outlives the registration.
struct Received {
    std::vector<std::pair<natural_t, uintptr_t>> messages;
    static void callback(void* refcon, io_service_t, natural_t type, void* argument) {
        static_cast<Received*>(refcon)->messages.push_back({type, reinterpret_cast<uintptr_t>(argument)});
    }
};

}  // namespace

TEST_F(SimMacTest, LidChangesReachGeneralInterestObserversOnTheirQueue) {
    ManualQueue queue;
    Received received;
    io_service_t root = rootDomain();
    IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
    ASSERT_NE(port, nullptr);
    io_object_t notification = 0;
    // Only general interest is supported. The refusal must not add an observer, or every message
    // below would arrive twice.
    EXPECT_EQ(IOServiceAddInterestNotification(port, root, "IOBusyInterest", Received::callback, &received, &notification), kIOReturnUnsupported);
    ASSERT_EQ(IOServiceAddInterestNotification(port, root, kIOGeneralInterest, Received::callback, &received, &notification), kIOReturnSuccess);

    Control::setLid(LidState::closed);  // before the port has a queue: dropped
    queue.drain();
    EXPECT_TRUE(received.messages.empty());

    IONotificationPortSetDispatchQueue(port, queue.executor());
    Control::setLid(LidState::open);
    Control::setLid(LidState::unreadable);
    // Adding the display sends no lid message of its own, so four changes give three messages. It
    // does alter the next one: the closed lid now carries the state bit without the sleep bit.
    Control::addDisplay(Control::DisplayKind::external);
    Control::setLid(LidState::closed);
    queue.drain();
    std::vector<std::pair<natural_t, uintptr_t>> expected = {
        {kIOPMMessageClamshellStateChange, kClamshellSleepBit},  // open; closing would sleep
        {kIOPMMessageClamshellStateChange, kClamshellSleepBit},  // unreadable
        {kIOPMMessageClamshellStateChange, kClamshellStateBit},  // closed, kept awake by the display
    };
    EXPECT_EQ(received.messages, expected);

    // Releasing the notification ends delivery even though the port still has its queue, so the
    // count stays at 3.
    EXPECT_EQ(IOObjectRelease(notification), kIOReturnSuccess);
    Control::setLid(LidState::open);
    queue.drain();
    EXPECT_EQ(received.messages.size(), 3u);
    IONotificationPortDestroy(port);
}

// Takes one client through an idle sleep and a full wake, then deregisters it and checks that a
// further sleep no longer reaches it.
TEST_F(SimMacTest, SystemPowerClientsGetSleepAndWakeAndAllowTheChange) {
    ManualQueue queue;
    // The callback needs the root connection to answer, but that is only known once registration
    // returns. This is in order because callbacks wait for the queue, which is drained later.
    struct Client {
        Received received;
        io_connect_t root = 0;
    } client;
    IONotificationPortRef port = nullptr;
    io_object_t notifier = 0;
    client.root = IORegisterForSystemPower(
        &client, &port,
        [](void* refcon, io_service_t service, natural_t type, void* argument) {
            auto* c = static_cast<Client*>(refcon);
            Received::callback(&c->received, service, type, argument);
            // Both sleep messages are answered with their own argument, which identifies the
            // change being allowed. The two wake messages need no answer.
            if (type == kIOMessageSystemWillSleep || type == kIOMessageCanSystemSleep) { EXPECT_EQ(IOAllowPowerChange(c->root, reinterpret_cast<intptr_t>(argument)), kIOReturnSuccess); }
        },
        &notifier);
    ASSERT_NE(client.root, IO_OBJECT_NULL);
    ASSERT_NE(port, nullptr);
    IONotificationPortSetDispatchQueue(port, queue.executor());
    EXPECT_EQ(state().powerClients.size(), 1u);

    Control::idleSleep();
    // Drained before the wake, so that the client has acknowledged the sleep while it is still the
    // current one.
    queue.drain();
    Control::wake(true);
    queue.drain();
    auto s = state();
    ASSERT_TRUE(s.lastSleep);
    std::vector<natural_t> types;
    for (auto& [type, arg] : client.received.messages) types.push_back(type);
    std::vector<natural_t> expected = {kIOMessageCanSystemSleep, kIOMessageSystemWillSleep, kIOMessageSystemWillPowerOn, kIOMessageSystemHasPoweredOn};
    EXPECT_EQ(types, expected);
    // The second message is the one announcing the sleep, and its argument must be the ID under
    // which the machine recorded that sleep.
    EXPECT_EQ(client.received.messages[1].second, s.lastSleep->notificationID);
    EXPECT_EQ(s.lastSleep->acknowledgedBy.size(), 1u);

    // Deregistering clears the notifier but leaves the port and the root connection to the caller,
    // who gives them back at the end of the test.
    ASSERT_EQ(IODeregisterForSystemPower(&notifier), kIOReturnSuccess);
    EXPECT_EQ(notifier, IO_OBJECT_NULL);
    EXPECT_TRUE(state().powerClients.empty());
    Control::sleepNow();
    queue.drain();
    EXPECT_EQ(client.received.messages.size(), 4u);
    IONotificationPortDestroy(port);
    EXPECT_EQ(IOServiceClose(client.root), kIOReturnSuccess);
}

// The arming core asks for the flag again at every wake and power change; a
// call that finds it as asked, set by this process, changes nothing and is
// not recorded, and every other call still reaches the machine.
TEST_F(SimMacTest, ALidSleepCallIsRecordedWhenItChangesOrFailsOnly) {
    io_connect_t connect = 0;
    ASSERT_EQ(IOServiceOpen(rootDomain(), mach_task_self(), 0, &connect), kIOReturnSuccess);
    // Any process ID other than this one will do, so that the flag appears to belong to someone
    // else.
    const Owner other{{getpid() + 1, 1}, "other"};
    // One call with the situation before it and what must follow. The flag traced says whether the
    // call is to be found in the trace, apart from its result.
    struct Step {
        const char* name;
        std::function<void()> before;
        uint64_t input;
        IOReturn result;
        bool traced;
        bool flagAfter;
    };
    // The steps share one connection and each starts from the flag the previous one left, so their
    // order matters. The repeated set, for instance, goes unrecorded only because the step before
    // it set the flag.
    const std::vector<Step> steps = {
        {"a clear of a flag already clear", [] {}, 0, kIOReturnSuccess, false, false},
        {"the first set", [] {}, 1, kIOReturnSuccess, true, true},
        {"the same set again", [] {}, 1, kIOReturnSuccess, false, true},
        {"a set after the system dropped the flag",
         [] { transact([](Transaction& tx) { tx.state.lidSleepDisabled = false; }); }, 1, kIOReturnSuccess, true, true},
        {"a set of a flag another program set", [&] { transact([&](Transaction& tx) { tx.state.lidSleepSetBy = other; }); }, 1,
         kIOReturnSuccess, true, true},
        {"a refused set of a flag already set", [] { Control::injectFailure("lidSleep.set", std::nullopt, 1); }, 1,
         kIOReturnNotPrivileged, true, true},
        {"the clear", [] {}, 0, kIOReturnSuccess, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        // Cleared after the preparation and before the call, so that only what the call itself
        // records is counted.
        clearTrace();
        EXPECT_EQ(callFlag(connect, step.input), step.result);
        size_t calls = 0;
        for (const auto& e : readTrace()) calls += e.call == "IOConnectCallScalarMethod";
        EXPECT_EQ(calls, step.traced ? 1u : 0u);
        const auto s = state();
        EXPECT_EQ(s.lidSleepDisabled, step.flagAfter);
        if (step.flagAfter) {
            ASSERT_TRUE(s.lidSleepSetBy);
            // Also holds after the step where another program owned the flag: setting it again
            // takes the ownership back, which is why that call counts as a change.
            EXPECT_EQ(s.lidSleepSetBy->process.pid, getpid());
        }
    }

    // Closed, the connection refuses even a set that would change nothing.
    ASSERT_EQ(callFlag(connect, 1), kIOReturnSuccess);
    ASSERT_EQ(IOServiceClose(connect), kIOReturnSuccess);
    EXPECT_EQ(callFlag(connect, 1), MACH_SEND_INVALID_DEST);
}
