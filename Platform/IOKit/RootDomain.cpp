/*
 * Implements the root domain as a service class: opening it records a connection in the machine's
 * state and returns a user client that changes the lid-sleep flag. Registry properties are
 * computed from that same state on each read. A signal handler cannot take the machine's lock, so
 * it goes another way: a table of atomic slots leads from handle to client, and the client appends
 * a ready-made record to a journal file. The slot must be filled before the handler can use it.
 */
#include "Platform/IOKit/RootDomain.h"

#include "Platform/Sim/Machine.h"
#include "Platform/Sim/SimState.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace IOKit {

namespace {

// One connection, tied to the boot it was opened in. Once the machine's boot number differs, calls
// answer MACH_SEND_INVALID_DEST.
class RootDomainUserClient : public UserClient {
public:
    RootDomainUserClient(uint32_t id, uint64_t boot, int journal) : id_(id), boot_(boot), journal_(journal) {
        // Formatted now because snprintf may not be used in a signal handler. Boot 3, connection 7
        // and pid 412 give "clear boot=3 conn=7 pid=412" and a newline. The longest record has 64
        // characters, so 96 bytes never cut it.
        int n = std::snprintf(record_, sizeof record_, "clear boot=%llu conn=%u pid=%d\n", static_cast<unsigned long long>(boot), id,
                              static_cast<int>(getpid()));
        length_ = n > 0 ? size_t(n) : 0;
    }
    ~RootDomainUserClient() override {
        if (journal_ >= 0) ::close(journal_);
    }

    kern_return_t callScalarMethod(uint32_t selector, const uint64_t* input, uint32_t inputCount, uint64_t*, uint32_t* outputCount) override {
        if (selector != kPMSetClamshellSleepState) return kIOReturnUnsupported;
        if (inputCount != 1 || !input) return kIOReturnBadArgument;
        if (outputCount) *outputCount = 0;
        // Any nonzero input counts as 1.
        bool set = input[0] != 0;
        kern_return_t rc = kIOReturnError;
        // The arming core re-asserts the flag at every wake, display change
        // and power change: one that finds it already so, set by this same
        // process, changes nothing and is answered without the machine's lock,
        // as a read is (readTransact). Anything else (a change, a closed connection, an armed
        // failure point) traces, and so runs again under the machine's lock.
        Sim::readTransact([&](Sim::Transaction& tx) {
            auto& s = tx.state;
            // Set again because the body can run twice, and the second run must not start from the
            // first one's result.
            rc = kIOReturnError;
            const bool open =
                s.bootNumber == boot_ && std::any_of(s.connections.begin(), s.connections.end(), [&](auto& c) { return c.id == id_; });
            // Repeating a set counts as no change only for the process that made it. If pid 40 set
            // the flag and pid 50 sets it too, that is a change and pid 50 becomes the owner.
            const bool same = set ? s.lidSleepDisabled && s.lidSleepSetBy == tx.caller() : !s.lidSleepDisabled && !s.lidSleepSetBy;
            // A call that changes nothing is not a change to record.
            if (open && same && s.failures.empty()) {
                rc = kIOReturnSuccess;
                return;
            }
            std::string detail = "connection " + std::to_string(id_) + ", selector 12, input " + std::to_string(input[0]);
            // A dead connection is answered before the failure point is asked, so it does not use
            // up an armed failure.
            if (!open) {
                rc = MACH_SEND_INVALID_DEST;
            } else if (auto code = tx.takeFailure(set ? "lidSleep.set" : "lidSleep.clear")) {
                rc = *code;
            } else {
                rc = kIOReturnSuccess;
                // Flag and owner change together, as the test for an unchanged state reads both. A
                // clear drops the owner whoever it was.
                s.lidSleepDisabled = set;
                if (set)
                    s.lidSleepSetBy = tx.caller();
                else
                    s.lidSleepSetBy.reset();
            }
            tx.traceCall("IOConnectCallScalarMethod", detail, ioReturnName(rc));
        });
        return rc;
    }

    void close() override {
        Sim::transact([&](Sim::Transaction& tx) {
            // After a new boot the list belongs to that boot, so an old client must leave it
            // alone.
            if (tx.state.bootNumber != boot_) return;
            if (std::erase_if(tx.state.connections, [&](auto& c) { return c.id == id_; }) > 0)
                tx.traceCall("IOServiceClose", "IOPMrootDomain connection " + std::to_string(id_), "kIOReturnSuccess");
        });
    }

    // Uses only members fixed at construction and write(), which is allowed in a signal handler.
    // It records a request and leaves the flag itself untouched; true means the whole record was
    // written.
    bool clearLidSleepFromSignal() noexcept override {
        if (journal_ < 0 || length_ == 0) return false;
        return ::write(journal_, record_, length_) == ssize_t(length_);
    }

private:
    uint32_t id_;
    uint64_t boot_;
    // Negative when the file could not be opened: the signal path then returns false, while
    // ordinary calls still work.
    int journal_;
    char record_[96];
    size_t length_ = 0;
};

// Handle 0 marks a free slot. The client pointer is borrowed, so the slot must be withdrawn before
// the client is destroyed.
struct SignalSlot {
    std::atomic<io_connect_t> handle{0};
    std::atomic<UserClient*> client{nullptr};
};
// With 32 handles registered, a further one gets no slot and its signal call returns false.
constexpr size_t kSignalSlots = 32;
SignalSlot signalSlots[kSignalSlots];
// Serialises the writers only. The signal handler relies on the atomics, since it could wait
// forever for a mutex held by the thread it interrupted.
std::mutex signalSlotsMutex;

std::optional<CFValue> rootProperty(const std::string& key) {
    std::optional<CFValue> value;
    Sim::readTransact([&](Sim::Transaction& tx) {
        const auto& s = tx.state;
        // An extra property overrides the computed one, and a null entry hides it: the caller then
        // gets no value.
        if (auto it = s.extraRootProperties.find(key); it != s.extraRootProperties.end()) {
            if (!it->is_null()) value = *it;
            return;
        }
        if (key == kAppleLidStateKey) {
            // An unreadable lid gives no value, which differs from false, an open lid.
            if (s.lid != Sim::LidState::unreadable) value = CFValue(s.lid == Sim::LidState::closed);
        } else if (key == kIOPMSystemCapabilitiesKey) {
            // Awake gives 1+2+4+8 = 15, dark wake 1+8 = 9, and other phases stay at 0.
            uint64_t caps = 0;
            if (s.phase == Sim::PowerPhase::awake)
                caps = kIOPMSystemCapabilityCPU | kIOPMSystemCapabilityGraphics | kIOPMSystemCapabilityAudio | kIOPMSystemCapabilityNetwork;
            else if (s.phase == Sim::PowerPhase::darkWake)
                caps = kIOPMSystemCapabilityCPU | kIOPMSystemCapabilityNetwork;
            value = CFValue(caps);
        } else if (key == kIOPMLastSleepReasonKey) {
            if (s.lastSleep) value = CFValue(s.lastSleep->reason);
        } else if (key == kIOPMSleepRequestedByPIDKey) {
            if (s.lastSleep && s.lastSleep->requesterPID) value = CFValue(*s.lastSleep->requesterPID);
        } else if (key == kIOPMSleepWakeUUIDKey) {
            if (s.lastSleep) value = CFValue(s.lastSleep->uuid);
        } else if (key == kIOPMSleepDisabledKey) {
            value = CFValue(s.sleepDisabled);
        }
    });
    return value;
}

}  // namespace

void registerSignalClear(io_connect_t handle, UserClient* client) {
    std::lock_guard lock(signalSlotsMutex);
    for (auto& slot : signalSlots) {
        if (slot.handle.load(std::memory_order_acquire) != 0) continue;
        // The client goes in before the handle: a handler that sees the handle through its acquire
        // load then also sees the client.
        slot.client.store(client, std::memory_order_release);
        slot.handle.store(handle, std::memory_order_release);
        return;
    }
}

void unregisterSignalClear(io_connect_t handle) {
    std::lock_guard lock(signalSlotsMutex);
    for (auto& slot : signalSlots) {
        if (slot.handle.load(std::memory_order_acquire) != handle) continue;
        // The reverse order of registering, so the slot stops matching before its pointer is
        // cleared.
        slot.handle.store(0, std::memory_order_release);
        slot.client.store(nullptr, std::memory_order_release);
    }
}

bool IOConnectClearLidSleepFromSignalHandler(io_connect_t connect) noexcept {
    // Zero would match a free slot.
    if (connect == 0) return false;
    for (auto& slot : signalSlots) {
        if (slot.handle.load(std::memory_order_acquire) != connect) continue;
        UserClient* client = slot.client.load(std::memory_order_acquire);
        // Null if the slot was withdrawn between the two loads.
        return client && client->clearLidSleepFromSignal();
    }
    return false;
}

ServiceClass rootDomainServiceClass() {
    ServiceClass cls;
    cls.name = kIOPMRootDomainClass;
    cls.present = [] {
        bool present = true;
        Sim::transact([&](Sim::Transaction& tx) { present = !tx.takeFailure("rootDomain.lookup"); });
        return present;
    };
    cls.open = [](uint32_t type, std::unique_ptr<UserClient>& client) {
        kern_return_t rc = kIOReturnError;
        uint32_t id = 0;
        uint64_t boot = 0;
        Sim::transact([&](Sim::Transaction& tx) {
            auto& s = tx.state;
            std::string detail = "IOPMrootDomain, type " + std::to_string(type);
            if (auto code = tx.takeFailure("rootDomain.open")) {
                rc = *code;
            } else if (type != 0) {
                rc = kIOReturnBadArgument;
            } else {
                rc = kIOReturnSuccess;
                id = s.nextConnectionID++;
                boot = s.bootNumber;
                s.connections.push_back({id, kIOPMRootDomainClass, type, tx.caller()});
                detail += " -> connection " + std::to_string(id);
            }
            tx.traceCall("IOServiceOpen", detail, ioReturnName(rc));
        });
        if (rc != kIOReturnSuccess) return rc;
        // Opened after the transaction and allowed to fail, as only the signal path needs it.
        // O_APPEND puts each write at the end of the file, so connections sharing it do not
        // overwrite one another.
        int journal = ::open((Sim::stateDirectory() / "lid-sleep-requests").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        client = std::make_unique<RootDomainUserClient>(id, boot, journal);
        return kIOReturnSuccess;
    };
    cls.property = rootProperty;
    return cls;
}

}  // namespace IOKit
