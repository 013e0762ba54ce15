#include "QuillmoorHelper/HelperDaemon.h"
#include "Platform/Foundation/ProcessInfo.h"

#include "Platform/FileManager/FileManager.h"
#include "QuillmoorCore/Privileged/BatteryWakeSourcesMachine.h"
#include "QuillmoorHelper/HelperAdapters.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace QuillmoorHelper {

std::filesystem::path stateDirectory(const std::string& label) {
    return FileManager::systemPath("/Library/Application Support/" + label);
}

std::shared_ptr<Context> makeContext(const PrivilegedHelper::SigningIdentity& identity, std::shared_ptr<HelperSMCIO> smcIO,
                                     std::function<void(int)> exitProcess) {
    auto appID = PrivilegedHelper::appBundleID(identity.identifier);
    if (!appID) return nullptr;
    auto c = std::make_shared<Context>();
    c->identity = identity;
    c->appBundleID = *appID;
    c->stateDirectory = stateDirectory(identity.identifier);
    c->work = Dispatch::Queue::serial("helper.work");
    c->smc = std::make_shared<HelperSMCMachine>(
        std::move(smcIO), std::make_shared<FileSMCOverrideStore>(c->stateFile("smc-overrides.plist")),
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
    c->wakeOwner = HelperWake::ownerID(identity.identifier);
    if (auto exe = Foundation::executablePath()) {
        c->executablePath = *exe;
        c->launchIdentity = HelperExecutableIdentity::of(*exe);
    }
    c->exitProcess = std::move(exitProcess);
    return c;
}

// ---------------------------------------------------------------- methods

BatteryLowPowerResult batteryLowPowerStep(const Context& context, std::int64_t request) {
    PmsetBatteryPowerMode battery(Pmset::Profile::battery);
    PmsetBatteryPowerMode adapter(Pmset::Profile::adapter);
    FileBatteryLowPowerBackupStore batteryStore(context.stateFile("battery-low-power-backup.plist"));
    FileBatteryLowPowerBackupStore adapterStore(context.stateFile("adapter-low-power-backup.plist"));
    return BatteryLowPowerMachine::handle(request, battery, batteryStore, &adapter, &adapterStore);
}

void Helper::protocolVersion(Reply reply) { reply(PrivilegedHelper::protocolVersion); }

void Helper::batteryLowPowerMode(std::int64_t request, Reply reply) {
    context_->work.async([c = context_, request, reply] {
        const auto result = batteryLowPowerStep(*c, request);
        c->log.logf(Log::Type::defaultType, "battery low power %{public}ld -> %{public}s", request, caseName(result));
        reply(wireValue(result));
    });
}

void Helper::scheduleWake(std::int64_t unixSeconds, Reply reply) {
    context_->work.async([c = context_, unixSeconds, reply] {
        PowerEventWakes io;
        FileWakeStore store(c->stateFile("scheduled-wake.plist"));
        const auto result = HelperWakeMachine::schedule(unixSeconds, Time::now(), c->wakeOwner, io, store);
        c->log.logf(Log::Type::defaultType, "schedule wake -> %{public}s", caseName(result));
        reply(wireValue(result));
    });
}

void Helper::cancelWake(Reply reply) {
    context_->work.async([c = context_, reply] {
        PowerEventWakes io;
        FileWakeStore store(c->stateFile("scheduled-wake.plist"));
        const auto result = HelperWakeMachine::cancel(c->wakeOwner, io, store);
        c->log.logf(Log::Type::defaultType, "cancel wake -> %{public}s", caseName(result));
        reply(wireValue(result));
    });
}

void Helper::smcWrite(std::int64_t request, std::int64_t argument, Reply reply) {
    context_->work.async([c = context_, request, argument, id = connectionID, reply] {
        const auto result = c->smc->handle(request, argument, id, std::nullopt, Time::now());
        c->log.logf(Log::Type::defaultType, "smc %{public}ld -> %{public}s", request, caseName(result));
        reply(wireValue(result));
    });
}

void Helper::smcWriteSent(std::int64_t request, std::int64_t argument, std::int64_t sentAt, Reply reply) {
    context_->work.async([c = context_, request, argument, sentAt, id = connectionID, reply] {
        const Time::Date now = Time::now();
        const auto result = c->smc->handle(request, argument, id, sentAt, now);
        // Rounded half away from zero; shown as a whole number whatever its size.
        const double age = std::round(now.unixSeconds() - static_cast<double>(sentAt));
        c->log.logf(Log::Type::defaultType, "smc %{public}ld sent %{public}.0f s ago -> %{public}s", request, age,
                    caseName(result));
        reply(wireValue(result));
    });
}

void Helper::smcRead(std::int64_t request, std::int64_t fan, Reply reply) {
    context_->work.async([c = context_, request, fan, reply] {
        const auto value = c->smc->read(request, fan);
        c->log.logf(Log::Type::defaultType, "smc read %{public}ld fan %{public}ld -> %{public}ld", request, fan, value);
        reply(value);
    });
}

void Helper::bootPreference(std::int64_t request, Reply reply) {
    context_->work.async([c = context_, request, reply] {
        NvramBootPreference io;
        FileHelperBackupStore<BootPreferenceState> store(c->stateFile("boot-preference-backup.plist"));
        const auto result = BootPreferenceMachine::handle(request, io, store);
        c->log.logf(Log::Type::defaultType, "boot preference %{public}ld -> %{public}s", request, caseName(result));
        reply(wireValue(result));
    });
}

void Helper::batteryWakeSources(std::int64_t request, Reply reply) {
    context_->work.async([c = context_, request, reply] {
        std::vector<std::unique_ptr<PmsetBatteryWakeSource>> ios;
        std::vector<std::unique_ptr<FileHelperBackupStore<BatteryWakeSource>>> stores;
        std::vector<BatteryWakeSourcesMachine::Source> sources;
        for (auto key : BatteryWakeSource::allKeys) {
            ios.push_back(std::make_unique<PmsetBatteryWakeSource>(key));
            stores.push_back(std::make_unique<FileHelperBackupStore<BatteryWakeSource>>(
                c->stateFile("battery-" + BatteryWakeSource::rawValue(key) + "-backup.plist")));
            sources.push_back({ios.back().get(), stores.back().get()});
        }
        const auto result = BatteryWakeSourcesMachine::handle(request, sources);
        c->log.logf(Log::Type::defaultType, "battery wake sources %{public}ld -> %{public}s", request, caseName(result));
        reply(wireValue(result));
    });
}

void Helper::systemTouchIDUnlock(std::int64_t request, std::int64_t sentAt, Reply reply) {
    context_->work.async([c = context_, request, sentAt, reply] {
        BioutilSystemTouchIDUnlock io;
        FileHelperBackupStore<SystemTouchIDUnlock> store(c->stateFile("system-touch-id-unlock-backup.plist"));
        const auto result = SystemTouchIDUnlockMachine::handle(request, sentAt, Time::now(), io, store);
        c->log.logf(Log::Type::defaultType, "system touch id unlock %{public}ld -> %{public}s", request, caseName(result));
        reply(wireValue(result));
    });
}

void Helper::restoreSessionSettings(Reply reply) {
    context_->work.async([c = context_, reply] {
        const auto lowPower = batteryLowPowerStep(*c, wireValue(BatteryLowPowerRequest::restore));
        const auto smc = c->smc->handBackAll();
        const HelperSessionRestoreResult result{lowPower, smc};
        const std::string text = "(lowPower: " + std::string(caseName(lowPower)) + ", smc: " + std::string(caseName(smc)) + ")";
        c->log.logf(Log::Type::defaultType, "session restore -> %{public}s", text);
        reply(result.rawValue());
    });
}

// ---------------------------------------------------------------- connections

bool ListenerDelegate::helperBinaryReplaced() const {
    if (!context_->executablePath || !context_->launchIdentity) return false;
    return HelperExecutableIdentity::isReplaced(context_->launchIdentity,
                                                HelperExecutableIdentity::of(*context_->executablePath));
}

bool ListenerDelegate::acceptConnection(const std::shared_ptr<XPC::Connection>& connection) {
    std::weak_ptr<ListenerDelegate> weak = weak_from_this();
    if (helperBinaryReplaced()) {
        context_->log.log(Log::Type::defaultType,
                          "helper binary was replaced since launch; refusing the connection and exiting when idle");
        Dispatch::Queue::main().async([weak] {
            if (auto self = weak.lock()) self->markStale();
        });
        return false;
    }
    connection->setCodeSigningRequirement(requirement_);
    std::int64_t id = 0;
    {
        std::lock_guard lock(idLock_);
        id = ++nextConnectionID_;
    }
    auto helper = std::make_shared<Helper>(context_, id);
    connection->setExportedObject([helper, c = context_](std::int64_t method, std::vector<std::int64_t> arguments, XPC::Reply reply) {
        if (!dispatchHelperCall(*helper, method, arguments, reply))
            c->log.logf(Log::Type::error, "unknown call %{public}ld with %{public}ld arguments", method,
                        static_cast<std::int64_t>(arguments.size()));
    });
    connection->setInvalidationHandler([weak, id, c = context_] {
        c->work.async([weak, id] {
            if (auto self = weak.lock()) self->leaseEnded(id);
        });
        Dispatch::Queue::main().async([weak] {
            if (auto self = weak.lock()) self->connectionClosed();
        });
    });
    Dispatch::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->connectionOpened();
    });
    connection->resume();
    return true;
}

void ListenerDelegate::connectionOpened() {
    connections_ += 1;
    idleTimer_.cancel();
}

void ListenerDelegate::connectionClosed() {
    const int n = connections_ - 1;
    connections_ = std::max(n, 0);
    if (n <= 0) startIdleTimer();
    if (stale_ && connections_ == 0) exitOnWorkQueue(0);
}

void ListenerDelegate::leaseEnded(std::int64_t connectionID) {
    const auto result = context_->smc->connectionEnded(connectionID);
    if (result != HelperSettingResult::nothingToRestore)
        context_->log.logf(Log::Type::defaultType, "lease %{public}ld ended -> %{public}s", connectionID, caseName(result));
}

void ListenerDelegate::markStale() {
    stale_ = true;
    if (connections_ == 0) exitOnWorkQueue(0);
}

void ListenerDelegate::startIdleTimer() {
    std::weak_ptr<ListenerDelegate> weak = weak_from_this();
    idleTimer_ = Dispatch::Timer::once(Dispatch::Queue::main(), idleTimeout, [weak] {
        if (auto self = weak.lock()) self->exitOnWorkQueue(0);
    });
}

// A request being executed finishes and replies first.
void ListenerDelegate::exitOnWorkQueue(int status) {
    context_->work.sync([c = context_, status] { c->exitProcess(status); });
}

// ---------------------------------------------------------------- start-up

int main() {
    static const Log::Logger log("com.orvane.quillmoor.helper", "helper");
    auto identity = PrivilegedHelper::ownSigningIdentity();
    if (!identity || !PrivilegedHelper::appBundleID(identity->identifier)) {
        log.log(Log::Type::error, "helper is not Developer ID signed with a helper label; refusing to serve");
        return exitMayNotServe;
    }
    auto context = makeContext(*identity, std::make_shared<AppleSMCTransport>(), [](int status) {
        std::fflush(nullptr);
        ::_exit(status);
    });

    context->work.sync([&] {
        const auto result = context->smc->startUp();
        if (result != HelperSettingResult::nothingToRestore)
            context->log.logf(Log::Type::defaultType, "helper start hand-back -> %{public}s", caseName(result));
    });

    const auto requirement = PrivilegedHelper::requirement(context->appBundleID, identity->teamID);
    auto delegate = std::make_shared<ListenerDelegate>(context, requirement);
    delegate->startIdleTimer();

    XPC::Listener listener(identity->identifier, XPC::Options::privileged);
    listener.setDelegate([delegate](const std::shared_ptr<XPC::Connection>& c) { return delegate->acceptConnection(c); });
    if (!listener.resume()) {
        context->log.logf(Log::Type::error, "helper could not listen on %{public}s", identity->identifier);
        return 0;
    }
    context->log.logf(Log::Type::defaultType, "helper serving %{public}s for %{public}s", identity->identifier,
                      context->appBundleID);
    return Dispatch::runMainLoop();
}

}  // namespace QuillmoorHelper
