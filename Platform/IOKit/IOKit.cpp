/*
 * Keeps a table of this process's handles and routes calls on them to service classes or to the
 * simulated machine. Matching turns a dictionary into class and instance pairs, then into service
 * handles; opening one asks its class for a user client, which later calls reach through the
 * connection handle. Sim events travel the other way, through a port's queue, its gate and a
 * registration's live flag, before a callback runs. One mutex guards both objects and classes, and
 * it is let go before class functions, clients or Sim transactions run, since those may come back
 * into these calls.
 */
#include "Platform/IOKit/IOKit.h"

#include "Platform/IOKit/MagSafePort.h"
#include "Platform/HID/HIDSystem.h"
#include "Platform/IOKit/RootDomain.h"
#include "Platform/SMC/AppleSMC.h"
#include "Platform/Sim/CallbackGate.h"
#include "Platform/Sim/Machine.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace IOKit {

// A client that overrides neither call method answers any selector with unsupported.
kern_return_t UserClient::callScalarMethod(uint32_t, const uint64_t*, uint32_t, uint64_t*, uint32_t*) { return kIOReturnUnsupported; }
kern_return_t UserClient::callStructMethod(uint32_t, const void*, size_t, void*, size_t*) { return kIOReturnUnsupported; }

struct IONotificationPort {
    struct State {
        std::mutex mutex;  // guards the queue, never held while a callback runs
        Sim::Executor queue;
        // Closed when the port is destroyed: no callback runs after that.
        Sim::CallbackGate gate;
    };
    // Shared so that work already queued can check the state after the port itself is deleted.
    std::shared_ptr<State> state = std::make_shared<State>();

    // Delivers `work` on the port's queue while the port lives.
    void deliver(std::function<void()> work) {
        // The executor is copied under the lock and called outside it: one that runs work at once
        // could otherwise re-enter the port and deadlock on the mutex.
        Sim::Executor queue;
        {
            std::lock_guard lock(state->mutex);
            if (!state->queue) return;
            queue = state->queue;
        }
        if (!state->gate.isOpen()) return;
        std::weak_ptr<State> weak = state;
        // The weak pointer keeps queued work from prolonging the state's life. The gate is
        // consulted again here because the port can be destroyed between queueing and running.
        queue([weak, work = std::move(work)] {
            if (auto s = weak.lock()) s->gate.run(work);
        });
    }
};

namespace {

// Ties one Sim subscription to its flag. The flag has its own shared pointer because queued
// callbacks read it after the registration may be gone.
struct Registration {
    std::unique_ptr<Sim::Subscription> subscription;
    // Read on the port's queue, cleared by the release on any thread.
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
};

// Runs `call` on the port's queue, if the port is still there, and only
// while the registration stays live.
void deliverWhileLive(const std::weak_ptr<IONotificationPort::State>& port, const std::shared_ptr<std::atomic<bool>>& live,
                      std::function<void()> call) {
    auto state = port.lock();
    if (!state) return;
    // A temporary port borrowing the real one's state, just to reuse deliver. Its destruction
    // leaves the gate open, because closing is done by IONotificationPortDestroy and not by a
    // destructor.
    IONotificationPort relay;
    relay.state = state;
    relay.deliver([live, call = std::move(call)] {
        // Tested when the work runs, not when it is queued, so a release also drops callbacks
        // still waiting in the queue.
        if (*live) call();
    });
}

// One handle's entry; the kind decides which of the later fields mean anything. Copies share the
// client and registration through their pointers.
struct Object {
    enum class Kind { service, connection, notification, powerRoot, iterator } kind = Kind::service;
    int refs = 1;
    std::string serviceClass;
    int instance = 0;                   // which service of a class with several
    std::vector<io_object_t> remaining;  // an iterator's services not yet taken
    std::shared_ptr<UserClient> client;
    std::shared_ptr<Registration> registration;
    // Stays 0 in notifications from IOServiceAddInterestNotification, which lets
    // IODeregisterForSystemPower refuse them.
    uint32_t powerClientID = 0;  // powerRoot and its notifier
};

struct Registry {
    std::mutex mutex;
    std::map<io_object_t, Object> objects;
    std::map<std::string, ServiceClass> classes;
    io_object_t nextHandle = 0x2003;
};

Registry& registry() {
    // Allocated once and not deleted, so handles still work while other static objects are being
    // destroyed at exit.
    static auto* r = new Registry();
    static std::once_flag once;
    // Other threads wait here until the built-in classes are in place. The functions called inside
    // must not use registry() themselves, as re-entering the same call_once deadlocks.
    std::call_once(once, [] {
        r->classes[kIOPMRootDomainClass] = rootDomainServiceClass();
        r->classes[kAppleSMCClass] = appleSMCServiceClass();
        r->classes[kMagSafePortClass] = magSafePortServiceClass();
        r->classes[kIOHIDSystemClass] = hidSystemServiceClass();
    });
    return *r;
}

io_object_t addObject(Object object) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    io_object_t h = r.nextHandle;
    // Handles run 0x2003, 0x2007, 0x200B and so on. A released number is not put back for reuse,
    // so a stale handle finds nothing instead of someone else's object.
    r.nextHandle += 4;
    r.objects[h] = std::move(object);
    return h;
}

// Hands out a copy so callers can work without the lock. The copied client pointer keeps a user
// client alive through a call even if another thread closes the connection; edits to the copy do
// not reach the table.
std::optional<Object> findObject(io_object_t h) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.objects.find(h);
    if (it == r.objects.end()) return std::nullopt;
    return it->second;
}

std::optional<ServiceClass> findClass(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    if (it == r.classes.end()) return std::nullopt;
    return it->second;
}

// Consumes a failure set for `point`, inside a transaction. If the transaction never runs the
// body, the result reads as no failure.
std::optional<int32_t> takeFailure(const std::string& point) {
    std::optional<int32_t> code;
    Sim::transact([&](Sim::Transaction& tx) { code = tx.takeFailure(point); });
    return code;
}

}  // namespace

void registerServiceClass(ServiceClass serviceClass) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces the class. Service handles follow, since they store the
    // name; open connections keep the client they have.
    r.classes[serviceClass.name] = std::move(serviceClass);
}

CFDictionary IOServiceMatching(const std::string& className) { return CFDictionary{{"IOProviderClass", className}}; }

namespace {

// The per-instance function wins whenever it is set, even if it returns none; the plain property
// is not tried after it.
std::optional<CFValue> propertyOf(const ServiceClass& cls, int instance, const std::string& key) {
    if (cls.instanceProperty) return cls.instanceProperty(instance, key);
    if (cls.property) return cls.property(key);
    return std::nullopt;
}

// Absence beats the count, and a negative count is treated as 0. A class without a count function
// has one service.
int instancesOf(const ServiceClass& cls) {
    if (cls.present && !cls.present()) return 0;
    return cls.count ? std::max(cls.count(), 0) : 1;
}

// Every service `matching` names, as (class, instance) in registry order: a
// class by name, or under the generic "IOService" class every service whose
// registry properties hold each value of its "IOPropertyMatch".
std::vector<std::pair<std::string, int>> matchingServices(const CFDictionary& matching) {
    std::vector<std::pair<std::string, int>> found;
    if (!matching.is_object() || !matching.contains("IOProviderClass") || !matching["IOProviderClass"].is_string()) return found;
    const std::string name = matching["IOProviderClass"];
    if (name != "IOService" || !matching.contains("IOPropertyMatch")) {
        const auto cls = findClass(name);
        // A class whose count is 3 yields instances 0, 1 and 2; an unknown name yields nothing.
        for (int i = 0, n = cls ? instancesOf(*cls) : 0; i < n; ++i) found.emplace_back(name, i);
        return found;
    }
    const CFDictionary& wanted = matching["IOPropertyMatch"];
    // An empty property match finds nothing; without this check the loop below would accept every
    // candidate.
    if (!wanted.is_object() || wanted.empty()) return found;
    std::vector<ServiceClass> candidates;
    {
        // Candidates are copied so that their property functions run without the registry lock.
        // The map is sorted by class name, which fixes the order of the results.
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [className, cls] : r.classes)
            if (cls.property || cls.instanceProperty) candidates.push_back(cls);
    }
    for (const auto& cls : candidates) {
        for (int i = 0, n = instancesOf(cls); i < n; ++i) {
            bool matches = true;
            for (auto& [key, value] : wanted.items()) {
                const auto actual = propertyOf(cls, i, key);
                // A missing property counts as a mismatch, and the first one rules the service
                // out.
                if (!actual || *actual != value) {
                    matches = false;
                    break;
                }
            }
            // The name must equal the key the class is registered under, because findClass later
            // looks the service up by it.
            if (matches) found.emplace_back(cls.name, i);
        }
    }
    return found;
}

// Makes a fresh handle with one reference at each call, so two lookups of the same service give
// two handles to release.
io_service_t addService(const std::string& serviceClass, int instance) {
    Object o;
    o.kind = Object::Kind::service;
    o.serviceClass = serviceClass;
    o.instance = instance;
    return addObject(std::move(o));
}

}  // namespace

io_service_t IOServiceGetMatchingService(mach_port_t, const CFDictionary& matching) {
    const auto found = matchingServices(matching);
    if (found.empty()) return IO_OBJECT_NULL;
    return addService(found.front().first, found.front().second);
}

kern_return_t IOServiceGetMatchingServices(mach_port_t, const CFDictionary& matching, io_iterator_t* existing) {
    if (!existing) return kIOReturnBadArgument;
    *existing = IO_OBJECT_NULL;
    // A dictionary without a provider class is an error, whereas one that matches nothing succeeds
    // with an empty iterator.
    if (!matching.is_object() || !matching.contains("IOProviderClass")) return kIOReturnBadArgument;
    Object iterator;
    iterator.kind = Object::Kind::iterator;
    // All handles are made now, so the iterator is a snapshot: services that appear later are not
    // in it. It owns one reference to each until IOIteratorNext hands it over.
    for (const auto& [serviceClass, instance] : matchingServices(matching)) iterator.remaining.push_back(addService(serviceClass, instance));
    *existing = addObject(std::move(iterator));
    return kIOReturnSuccess;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.objects.find(iterator);
    if (it == r.objects.end() || it->second.kind != Object::Kind::iterator || it->second.remaining.empty()) return IO_OBJECT_NULL;
    const io_object_t next = it->second.remaining.front();
    // Taking the handle off the list passes its reference to the caller; left there, it would be
    // erased along with the iterator.
    it->second.remaining.erase(it->second.remaining.begin());
    return next;
}

kern_return_t IOObjectRetain(io_object_t object) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.objects.find(object);
    if (it == r.objects.end()) return MACH_SEND_INVALID_DEST;
    ++it->second.refs;
    return kIOReturnSuccess;
}

kern_return_t IOObjectRelease(io_object_t object) {
    std::shared_ptr<Registration> registration;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.objects.find(object);
        if (it == r.objects.end()) return MACH_SEND_INVALID_DEST;
        if (--it->second.refs > 0) return kIOReturnSuccess;
        if (it->second.kind == Object::Kind::connection || it->second.kind == Object::Kind::powerRoot) {
            // Puts back the reference just dropped, so the count goes 1, 0, 1 and the handle stays
            // valid for IOServiceClose.
            ++it->second.refs;  // connections end with IOServiceClose
            return kIOReturnSuccess;
        }
        // Carried out of the locked block so the subscription can be ended without holding the
        // mutex, which a running callback may need for its own IOKit calls.
        registration = it->second.registration;
        // The services an iterator still holds go with it.
        for (io_object_t service : it->second.remaining) r.objects.erase(service);
        r.objects.erase(it);
    }
    // The flag is cleared first to stop callbacks already queued; dropping the subscription then
    // stops new events.
    if (registration) {
        *registration->live = false;
        registration->subscription.reset();
    }
    return kIOReturnSuccess;
}

kern_return_t IOServiceOpen(io_service_t service, uint32_t, uint32_t type, io_connect_t* connect) {
    // Cleared before any check, so a failed open leaves the caller with a null handle.
    if (connect) *connect = IO_OBJECT_NULL;
    auto object = findObject(service);
    if (!object || object->kind != Object::Kind::service) return MACH_SEND_INVALID_DEST;
    auto cls = findClass(object->serviceClass);
    if (!cls || !cls->open) return kIOReturnUnsupported;
    std::unique_ptr<UserClient> client;
    kern_return_t rc = cls->open(type, client);
    // Success without a client is turned into an error. The call functions and IOServiceClose
    // dereference a connection's client unchecked, so each connection must have one.
    if (rc != kIOReturnSuccess || !client) return rc == kIOReturnSuccess ? kIOReturnError : rc;
    Object o;
    o.kind = Object::Kind::connection;
    o.serviceClass = object->serviceClass;
    o.client = std::move(client);
    // Adds a copy of the object, because the next line still needs its client pointer.
    io_connect_t handle = addObject(o);
    registerSignalClear(handle, o.client.get());
    if (connect) *connect = handle;
    return kIOReturnSuccess;
}

kern_return_t IOServiceClose(io_connect_t connect) {
    std::optional<Object> removed;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.objects.find(connect);
        if (it == r.objects.end() || (it->second.kind != Object::Kind::connection && it->second.kind != Object::Kind::powerRoot))
            return MACH_SEND_INVALID_DEST;
        // Taking the entry out under the lock lets just one of two simultaneous closes go on; the
        // other gets MACH_SEND_INVALID_DEST.
        removed = std::move(it->second);
        r.objects.erase(it);
    }
    if (removed->kind == Object::Kind::connection) {
        // Must come before the client is closed and released, since the signal registration was
        // given a raw pointer to it.
        unregisterSignalClear(connect);
        removed->client->close();
    } else {
        uint32_t id = removed->powerClientID;
        Sim::transact([&](Sim::Transaction& tx) {
            auto& clients = tx.state.powerClients;
            // The client may already be gone through IODeregisterForSystemPower. Closing still
            // succeeds then, but leaves no trace entry.
            if (std::erase_if(clients, [&](auto& c) { return c.id == id; }) > 0)
                tx.traceCall("IOServiceClose", "system power root port", "kIOReturnSuccess");
        });
    }
    return kIOReturnSuccess;
}

kern_return_t IOConnectCallScalarMethod(io_connect_t connection, uint32_t selector, const uint64_t* input, uint32_t inputCount,
                                        uint64_t* output, uint32_t* outputCount) {
    auto object = findObject(connection);
    if (!object || object->kind != Object::Kind::connection) return MACH_SEND_INVALID_DEST;
    return object->client->callScalarMethod(selector, input, inputCount, output, outputCount);
}

kern_return_t IOConnectCallStructMethod(io_connect_t connection, uint32_t selector, const void* input, size_t inputSize, void* output,
                                        size_t* outputSize) {
    auto object = findObject(connection);
    if (!object || object->kind != Object::Kind::connection) return MACH_SEND_INVALID_DEST;
    return object->client->callStructMethod(selector, input, inputSize, output, outputSize);
}

std::optional<CFValue> IORegistryEntryCreateCFProperty(io_registry_entry_t entry, const std::string& key) {
    auto object = findObject(entry);
    if (!object || object->kind != Object::Kind::service) return std::nullopt;
    // The class is looked up anew at each read, so a replaced class takes effect on existing
    // service handles.
    auto cls = findClass(object->serviceClass);
    if (!cls) return std::nullopt;
    return propertyOf(*cls, object->instance, key);
}

IONotificationPortRef IONotificationPortCreate(mach_port_t) {
    // The failure's code is dropped, as a null port is the one error this call can express.
    if (takeFailure("notificationPort.create")) return nullptr;
    return new IONotificationPort();
}

void IONotificationPortSetDispatchQueue(IONotificationPortRef port, Sim::Executor queue) {
    if (!port) return;
    // Work already handed to an earlier queue stays there; the new queue applies from the next
    // delivery.
    std::lock_guard lock(port->state->mutex);
    port->state->queue = std::move(queue);
}

void IONotificationPortSetDispatchQueue(IONotificationPortRef port, Dispatch::Queue queue) {
    IONotificationPortSetDispatchQueue(port, Sim::onQueue(std::move(queue)));
}

void IONotificationPortDestroy(IONotificationPortRef port) {
    if (!port) return;
    // Closed before the delete, because work running on another thread may still hold the state.
    // Registrations are left in place: they have a weak pointer to it and deliver nothing once it
    // is gone.
    port->state->gate.close();
    delete port;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service, const char* interestType,
                                               IOServiceInterestCallback callback, void* refcon, io_object_t* notification) {
    if (notification) *notification = IO_OBJECT_NULL;
    auto object = findObject(service);
    if (!port || !callback || !object || object->kind != Object::Kind::service) return kIOReturnBadArgument;
    // The null test has to come first, since building a std::string from a null pointer is
    // undefined.
    if (!interestType || std::string(interestType) != kIOGeneralInterest) return kIOReturnUnsupported;
    if (auto code = takeFailure("interest.register")) return *code;

    auto registration = std::make_shared<Registration>();
    std::weak_ptr<IONotificationPort::State> portState = port->state;
    std::string serviceClass = object->serviceClass;
    std::shared_ptr<std::atomic<bool>> live = registration->live;
    // Captures by value because the subscription outlives this call. The port state is held
    // weakly, so a registration does not keep a destroyed port's state alive.
    registration->subscription = Sim::subscribe([=](const Sim::Event& e) {
        // Compared by class name alone, so handles to instances 0 and 1 of a class both receive
        // the message.
        if (e.kind != "interest" || e.data.value("service", "") != serviceClass) return;
        auto message = e.data.value("message", natural_t(0));
        auto argument = e.data.value("argument", uintptr_t(0));
        deliverWhileLive(portState, live, [=] { callback(refcon, service, message, reinterpret_cast<void*>(argument)); });
    });
    Object o;
    o.kind = Object::Kind::notification;
    o.registration = registration;
    io_object_t handle = addObject(std::move(o));
    if (notification) *notification = handle;
    return kIOReturnSuccess;
}

io_connect_t IORegisterForSystemPower(void* refcon, IONotificationPortRef* port, IOServiceInterestCallback callback, io_object_t* notifier) {
    if (port) *port = nullptr;
    if (notifier) *notifier = IO_OBJECT_NULL;
    if (!port || !callback || !notifier) return IO_OBJECT_NULL;
    uint32_t clientID = 0;
    bool failed = false;
    // Two outcomes are tracked: `ok` tells whether the transaction went through, `failed` whether
    // a set failure ended the body early.
    bool ok = Sim::transact([&](Sim::Transaction& tx) {
        if (auto code = tx.takeFailure("systemPower.register")) {
            tx.traceCall("IORegisterForSystemPower", "", IOKit::ioReturnName(*code));
            failed = true;
            return;
        }
        // Taking the number and listing the client in one transaction keeps numbers distinct. With
        // the counter at 5, this client gets 5 and the next gets 6.
        clientID = tx.state.nextPowerClientID++;
        tx.state.powerClients.push_back({clientID, tx.caller()});
        tx.traceCall("IORegisterForSystemPower", "power client " + std::to_string(clientID), "kIOReturnSuccess");
    });
    if (!ok || failed) return IO_OBJECT_NULL;

    // Created after the transaction succeeded, so a refused registration has no port or handles to
    // undo.
    auto* notifyPort = new IONotificationPort();
    Object root;
    root.kind = Object::Kind::powerRoot;
    root.powerClientID = clientID;
    // The root handle must exist before the subscription, which captures it to pass to each
    // callback.
    io_connect_t rootPort = addObject(root);

    auto registration = std::make_shared<Registration>();
    std::weak_ptr<IONotificationPort::State> portState = notifyPort->state;
    std::shared_ptr<std::atomic<bool>> live = registration->live;
    registration->subscription = Sim::subscribe([=](const Sim::Event& e) {
        if (e.kind != "systemPower") return;
        auto message = e.data.value("message", natural_t(0));
        auto argument = e.data.value("notificationID", intptr_t(0));
        // The notification number travels as the pointer argument itself: number 7 arrives as
        // pointer value 7, to be cast back for IOAllowPowerChange and not dereferenced.
        deliverWhileLive(portState, live, [=] { callback(refcon, rootPort, message, reinterpret_cast<void*>(argument)); });
    });
    Object n;
    n.kind = Object::Kind::notification;
    n.registration = registration;
    // The notifier and the root port carry the same client number, so deregistering or closing,
    // whichever comes first, takes the client off the list.
    n.powerClientID = clientID;
    *notifier = addObject(std::move(n));
    *port = notifyPort;
    return rootPort;
}

kern_return_t IODeregisterForSystemPower(io_object_t* notifier) {
    if (!notifier) return kIOReturnBadArgument;
    auto object = findObject(*notifier);
    // A zero client number marks an ordinary interest notification, which must be released with
    // IOObjectRelease instead.
    if (!object || object->kind != Object::Kind::notification || object->powerClientID == 0) return kIOReturnBadArgument;
    uint32_t id = object->powerClientID;
    // Found above as a live notification, so the release cannot fail.
    (void)IOObjectRelease(*notifier);
    *notifier = IO_OBJECT_NULL;
    // Runs after the release, so callbacks are cut off before the client leaves the list. The root
    // port stays open until IOServiceClose.
    Sim::transact([&](Sim::Transaction& tx) {
        if (std::erase_if(tx.state.powerClients, [&](auto& c) { return c.id == id; }) > 0)
            tx.traceCall("IODeregisterForSystemPower", "power client " + std::to_string(id), "kIOReturnSuccess");
    });
    return kIOReturnSuccess;
}

kern_return_t IOAllowPowerChange(io_connect_t kernelPort, intptr_t notificationID) {
    auto object = findObject(kernelPort);
    if (!object || object->kind != Object::Kind::powerRoot) return kIOReturnBadArgument;
    uint32_t id = object->powerClientID;
    // Starts as an error so that a transaction whose body never runs is not reported as success.
    kern_return_t rc = kIOReturnError;
    Sim::transact([&](Sim::Transaction& tx) {
        auto& s = tx.state;
        bool known = std::any_of(s.powerClients.begin(), s.powerClients.end(), [&](auto& c) { return c.id == id; });
        rc = known ? kIOReturnSuccess : kIOReturnBadArgument;
        // An answer to another notification still returns success but records nothing: with 12 as
        // the last sleep, answering 11 leaves its acknowledgements unchanged.
        if (known && s.lastSleep && intptr_t(s.lastSleep->notificationID) == notificationID) {
            auto& acks = s.lastSleep->acknowledgedBy;
            // Listed once per client, so answering twice has no further effect.
            if (std::find(acks.begin(), acks.end(), id) == acks.end()) acks.push_back(id);
        }
        // Traced for refused answers too, with the code the caller gets.
        tx.traceCall("IOAllowPowerChange", "power client " + std::to_string(id) + ", notification " + std::to_string(notificationID),
                     ioReturnName(rc));
    });
    return rc;
}

}  // namespace IOKit
