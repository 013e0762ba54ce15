/*
 * Answers requests to put the simulated Mac to sleep, by a stored setting that can accept, refuse
 * or block them. IOPMFindPowerManagement registers the service class and opens a connection;
 * IOPMSleepSystem sends the sleep selector over it, and the client decides inside one transaction.
 * The setting lives in a section of the machine's state, where set writes it and the client reads
 * it on each request. An accepted request is no promise of sleep, because a blocker can still keep
 * the Mac awake.
 */
#include "Platform/IOKit/SleepRequest.h"

#include "Platform/IOKit/IOKit.h"
#include "Platform/Sim/Machine.h"

#include <mutex>

namespace SleepRequestSim {

namespace {

using Json = Sim::Json;
constexpr const char* sectionName = "sleepRequest";

// Falls back field by field: a section that is no object gives the defaults, and an unknown mode
// name counts as accept.
Setting settingIn(const Json& section) {
    Setting s;
    if (!section.is_object()) return s;
    s.mode = modeNamed(section.value("mode", "accept")).value_or(Mode::accept);
    s.code = section.value("code", IOKit::kIOReturnNotPermitted);
    return s;
}

Setting settingIn(const Sim::MachineState& m) {
    const Json* section = m.findSection(sectionName);
    return section ? settingIn(*section) : Setting{};
}

std::vector<std::string> describe(const Json& section) {
    const Setting s = settingIn(section);
    switch (s.mode) {
    case Mode::accept: return {"accepted: the Mac sleeps"};
    case Mode::refuse: return {"refused with " + IOKit::ioReturnName(s.code)};
    case Mode::block: return {"accepted, but the Mac stays awake"};
    }
    return {};
}

// What keeps the Mac awake after an accepted request; empty when nothing.
std::string blocker(const Sim::MachineState& s, const Setting& setting) {
    // The order decides which reason is traced when several apply.
    if (setting.mode == Mode::block) return "the sleep request is blocked";
    if (s.sleepDisabled) return "sleep is disabled on this Mac";
    for (const auto& a : s.assertions) {
        const std::string type = a.properties.value("AssertType", "");
        auto level = a.properties.find("AssertLevel");
        // Level 0 is an assertion switched off, so it holds nothing; a missing or non-numeric
        // level is skipped too.
        if (level == a.properties.end() || !level->is_number() || level->get<double>() < 1) continue;
        // PreventSystemSleep at level 255 blocks on external power but not on battery. Idle-sleep
        // types are passed over, since an explicit request is not idle sleep.
        if (type == "PreventSystemSleep" && s.adapter != Sim::AdapterState::battery) return type + " held by " + a.owner.name;
    }
    return "";
}

// Keeps no state of its own, so a changed setting applies to connections that are already open.
class PowerManagementClient : public IOKit::UserClient {
public:
    IOKit::kern_return_t callScalarMethod(uint32_t selector, const uint64_t*, uint32_t, uint64_t*, uint32_t* outputCount) override {
        if (selector != sleepSelector) return IOKit::kIOReturnUnsupported;
        if (outputCount) *outputCount = 0;
        IOKit::IOReturn rc = IOKit::kIOReturnError;
        Sim::transact([&](Sim::Transaction& tx) {
            const Setting setting = settingIn(tx.state);
            // An armed failure wins over the refuse setting, and its code is the one returned.
            if (auto code = tx.takeFailure("sleepRequest.sleep")) {
                rc = *code;
            } else if (setting.mode == Mode::refuse) {
                rc = setting.code;
            } else {
                rc = IOKit::kIOReturnSuccess;
            }
            tx.traceCall("IOPMSleepSystem", "", IOKit::ioReturnName(rc));
            // A Mac already asleep still answers success, without starting a second sleep.
            if (rc != IOKit::kIOReturnSuccess || tx.state.phase == Sim::PowerPhase::asleep) return;
            // The result stays success here; only the trace tells that the Mac did not sleep.
            if (auto why = blocker(tx.state, setting); !why.empty()) {
                tx.traceMachine("sleep request accepted, the Mac stays awake", why);
                return;
            }
            tx.sleep("Software Sleep", tx.caller().process.pid);
        });
        return rc;
    }
    static constexpr uint32_t sleepSelector = 1;
};

}  // namespace

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::accept: return "accept";
    case Mode::refuse: return "refuse";
    case Mode::block: return "block";
    }
    return "accept";
}

// Compares with modeName, so both directions share one spelling: "refuse" is found, "Refuse" is
// not. A new mode must be added to this list as well.
std::optional<Mode> modeNamed(const std::string& name) {
    for (Mode m : {Mode::accept, Mode::refuse, Mode::block})
        if (name == modeName(m)) return m;
    return std::nullopt;
}

void registerWithSimulatedMac() {
    // A function-local static registers the section once, on the first call, even with several
    // threads.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, describe});
}

Setting setting() {
    registerWithSimulatedMac();
    auto m = Sim::snapshot();
    return m ? settingIn(*m) : Setting{};
}

Sim::Control::Result set(Setting value) {
    registerWithSimulatedMac();
    auto r = Sim::Control::Result::failed;
    Sim::transact([&](Sim::Transaction& tx) {
        // Both tests are needed: with no section stored, setting the default still writes one and
        // returns done, and a repeat returns unchanged.
        if (settingIn(tx.state) == value && tx.state.sections.count(sectionName)) {
            r = Sim::Control::Result::unchanged;
            return;
        }
        // The code is stored in every mode, so it survives a set to accept or block.
        tx.state.section(sectionName) = {{"mode", modeName(value.mode)}, {"code", value.code}};
        tx.traceSim("sleep-request", std::string(modeName(value.mode)) +
                                         (value.mode == Mode::refuse ? " with " + IOKit::ioReturnName(value.code) : std::string()));
        r = Sim::Control::Result::done;
    });
    return r;
}

}  // namespace SleepRequestSim

namespace IOKit {

namespace {
constexpr const char* powerManagementClass = "IOPMPowerManagement";
}

io_connect_t IOPMFindPowerManagement(mach_port_t mainPort) {
    static std::once_flag once;
    // Registered once per process, and before the matching below, which looks the class up by
    // name.
    std::call_once(once, [] {
        ServiceClass cls;
        cls.name = powerManagementClass;
        cls.open = [](uint32_t, std::unique_ptr<UserClient>& client) -> kern_return_t {
            client = std::make_unique<SleepRequestSim::PowerManagementClient>();
            return kIOReturnSuccess;
        };
        registerServiceClass(cls);
    });
    SleepRequestSim::registerWithSimulatedMac();
    std::optional<int32_t> failure;
    // Asked before matching, so a simulated connection failure opens nothing and has nothing to
    // release.
    Sim::transact([&](Sim::Transaction& tx) { failure = tx.takeFailure("sleepRequest.connect"); });
    if (failure) return IO_OBJECT_NULL;
    io_service_t service = IOServiceGetMatchingService(mainPort, IOServiceMatching(powerManagementClass));
    if (!service) return IO_OBJECT_NULL;
    io_connect_t connect = IO_OBJECT_NULL;
    const kern_return_t opened = IOServiceOpen(service, mach_task_self(), 0, &connect);
    (void)IOObjectRelease(service);  // our own reference, just taken: the open holds the service
    return opened == kIOReturnSuccess ? connect : IO_OBJECT_NULL;
}

// Success means the request was accepted, not that the Mac went to sleep.
IOReturn IOPMSleepSystem(io_connect_t connection) {
    uint32_t outputs = 0;
    return IOConnectCallScalarMethod(connection, SleepRequestSim::PowerManagementClient::sleepSelector, nullptr, 0, nullptr, &outputs);
}

}  // namespace IOKit
