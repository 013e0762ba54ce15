/*
 * Sends requests to the privileged daemon, each over a connection of its own that is invalidated
 * once the request has an outcome. The asynchronous methods go through typed and call, which
 * settle reply, connection error and time-out on the main queue; the AndWait methods go through
 * callAndWait, which blocks the calling thread on a semaphore. Both paths start at makeConnection,
 * so nothing is sent unless the registration reads enabled, and both report to inFlightCalls,
 * which the re-registration consults before it takes the daemon down. An empty result covers every
 * way of getting no answer.
 */
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/ModuleFramework/Helper/HelperConnectionHold.h"
#include "Quillmoor/ModuleFramework/Helper/HelperReregistration.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/Privileged/BatteryLowPowerMachine.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"
#include "QuillmoorCore/Privileged/HelperWake.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string describe(XPC::Error error, const std::string& label) {
    return error == XPC::Error::interrupted ? "The connection to service named " + label + " was interrupted."
                                            : "The connection to service named " + label + " was invalidated.";
}

// No reply stays empty and never reaches fromRaw, so it cannot be mistaken for a result the daemon
// sent.
template <class E>
std::optional<E> decoded(std::optional<std::int64_t> raw) {
    if (!raw) return std::nullopt;
    return fromRaw<E>(*raw);
}

}  // namespace

PrivilegedHelperClient::Environment PrivilegedHelperClient::Environment::live() {
    Environment env;
    env.makeConnection = [](const std::string& label, const PrivilegedHelper::SigningIdentity& identity) {
        auto c = XPC::Connection::machService(label, XPC::Options::privileged);
        // The requirement is set before the connection is handed out, and callers resume it only
        // afterwards, so no message goes out without the check in place.
        c->setCodeSigningRequirement(PrivilegedHelper::requirement(label, identity.teamID));
        return c;
    };
    env.uptime = [] { return static_cast<double>(Time::awakeNanos()) / 1e9; };
    env.now = [] { return Time::now(); };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    return env;
}

PrivilegedHelperClient::PrivilegedHelperClient(Environment env) : env_(std::move(env)) {
    // isQuietForReregistrationNow subtracts lastTimeout from env_.uptime, so both must come from
    // the same clock; otherwise its 300 second gap would mean nothing.
    inFlightCalls.now = env_.uptime;
}

// registrationStatus never reads enabled during a running re-registration, so this also keeps new
// calls away from a daemon that is being replaced.
std::shared_ptr<XPC::Connection> PrivilegedHelperClient::makeConnection() {
    if (!label || !identity || registrationStatus() != HelperRegistrationStatus::enabled) return nullptr;
    return env_.makeConnection(*label, *identity);
}

// Without a connection the reply runs at once, on the calling thread, before this method returns;
// in the other cases it runs later on the main queue. Callers must set up their own state before
// calling.
void PrivilegedHelperClient::call(double timeout, Body body, Completion reply) {
    auto connection = makeConnection();
    if (!connection) {
        reply(false, std::string("helper not ready"));
        return;
    }
    inFlightCalls.begin();
    connection->resume();

    // Only the first outcome of a call counts, decided on the main queue. It
    // lets go of the connection and of the time-out at once: nothing keeps a
    // finished call's connection until its deadline.
    struct Pending {
        std::shared_ptr<XPC::Connection> connection;
        Dispatch::Timer deadline;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    pending->connection = connection;
    std::weak_ptr<PrivilegedHelperClient> weak = weak_from_this();
    // Shared by the reply, the connection error and the deadline, which can arrive in any order
    // and from different threads.
    Completion completion = [weak, pending, reply](bool replied, std::optional<std::string> failure) {
        Dispatch::Queue::main().async([weak, pending, reply, replied, failure] {
            // The main queue runs these blocks one after another, so a plain flag is enough. A
            // reply that arrives just after the time-out stops here, and the caller hears only
            // once.
            if (pending->done) return;
            pending->done = true;
            pending->deadline.cancel();
            // Moving the pointer out empties the shared record, so closures that still hold the
            // record no longer keep the connection alive. An error raised by this invalidation
            // finds done already set.
            if (auto ended = std::move(pending->connection)) ended->invalidate();
            // The time-out is recognised by its text, so this must stay identical to the string
            // the deadline passes below. Changing only one of them would record time-outs as
            // ordinary ends.
            if (auto self = weak.lock()) self->inFlightCalls.end(failure == std::optional<std::string>("timed out"));
            reply(replied, failure);
        });
    };
    const std::string name = *label;
    auto log = env_.log;
    HelperProxy proxy(connection, [completion, name, log](XPC::Error e) {
        const std::string text = describe(e, name);
        log("privileged helper: connection error: " + text);
        completion(false, text);
    });
    // The deadline is armed before the body sends anything, so even a request that never gets a
    // reply ends.
    pending->deadline = Dispatch::Timer::once(Dispatch::Queue::main(), timeout, [completion] { completion(false, std::string("timed out")); });
    body(proxy, completion);
}

void PrivilegedHelperClient::typed(double timeout, std::function<void(QuillmoorHelperProtocol&, QuillmoorHelperProtocol::Reply)> method,
                                   std::function<void(std::optional<std::int64_t>)> reply) {
    // Completion carries only a flag and a failure text, so the value travels in this box. It must
    // be stored before completion is called, because the final closure reads it from there.
    auto box = std::make_shared<ReplyBox>();
    call(
        timeout,
        [box, method](QuillmoorHelperProtocol& proxy, Completion completion) {
            method(proxy, [box, completion](std::int64_t value) {
                box->store(value);
                completion(true, std::nullopt);
            });
        },
        [box, reply](bool replied, std::optional<std::string>) { reply(box->finish(replied)); });
}

void PrivilegedHelperClient::smcRead(SMCReadRequest request, std::int64_t fan, std::function<void(std::optional<std::int64_t>)> reply) {
    // A reply of -1 is turned into an empty result, so callers see a failed read and a missing
    // reply alike. An empty value does not equal -1 and passes through unchanged.
    typed(callTimeout, [request, fan](auto& p, auto r) { p.smcRead(wireValue(request), fan, std::move(r)); },
          [reply](std::optional<std::int64_t> v) { reply(v == -1 ? std::nullopt : v); });
}

void PrivilegedHelperClient::setSystemTouchIDUnlock(SystemTouchIDUnlockRequest request,
                                                    std::function<void(std::optional<HelperSettingResult>)> reply) {
    // The send time is cut to whole seconds, never rounded up: 1000.7 is sent as 1000, so the
    // stamp does not lie ahead of the clock it was read from.
    const auto sentAt = static_cast<std::int64_t>(std::trunc(env_.now().unixSeconds()));
    typed(callTimeout, [request, sentAt](auto& p, auto r) { p.systemTouchIDUnlock(wireValue(request), sentAt, std::move(r)); },
          [reply](auto v) { reply(decoded<HelperSettingResult>(v)); });
}

void PrivilegedHelperClient::scheduleWake(Time::Date at, std::function<void(std::optional<HelperWakeResult>)> reply) {
    // A wake time is rounded to the nearest second instead: 1000.7 is sent as 1001.
    const auto seconds = static_cast<std::int64_t>(std::llround(at.unixSeconds()));
    typed(callTimeout, [seconds](auto& p, auto r) { p.scheduleWake(seconds, std::move(r)); },
          [reply](auto v) { reply(decoded<HelperWakeResult>(v)); });
}

void PrivilegedHelperClient::cancelWake(std::function<void(std::optional<HelperWakeResult>)> reply) {
    typed(callTimeout, [](auto& p, auto r) { p.cancelWake(std::move(r)); }, [reply](auto v) { reply(decoded<HelperWakeResult>(v)); });
}

void PrivilegedHelperClient::setBootPreference(BootPreferenceRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) {
    typed(callTimeout, [request](auto& p, auto r) { p.bootPreference(wireValue(request), std::move(r)); },
          [reply](auto v) { reply(decoded<HelperSettingResult>(v)); });
}

void PrivilegedHelperClient::setBatteryWakeSources(HelperSettingRequest request,
                                                   std::function<void(std::optional<HelperSettingResult>)> reply) {
    typed(callTimeout, [request](auto& p, auto r) { p.batteryWakeSources(wireValue(request), std::move(r)); },
          [reply](auto v) { reply(decoded<HelperSettingResult>(v)); });
}

// Blocks the calling thread for up to the timeout and does not pass through the main queue, so it
// can be used where that queue cannot run, such as while quitting. A helper that is not ready and
// one that does not answer both give an empty result.
std::optional<std::int64_t> PrivilegedHelperClient::callAndWait(
    double timeout, const std::function<void(QuillmoorHelperProtocol&, QuillmoorHelperProtocol::Reply)>& method) {
    auto connection = makeConnection();
    if (!connection) return std::nullopt;
    inFlightCalls.begin();
    connection->resume();
    // Shared ownership matters here: a reply can arrive after the wait has given up and this
    // method has returned, and the closures then still need a live semaphore and box.
    auto signal = std::make_shared<Dispatch::Semaphore>(0);
    auto box = std::make_shared<ReplyBox>();
    // A connection error wakes the waiter early instead of letting it sit out the timeout. It is
    // counted below as a normal end, not as a time-out.
    HelperProxy proxy(connection, [signal](XPC::Error) { signal->signal(); });
    method(proxy, [box, signal](std::int64_t value) {
        box->store(value);
        signal->signal();
    });
    if (signal->wait(timeout)) {
        auto value = box->stored();
        connection->invalidate();
        inFlightCalls.end(false);
        return value;
    }
    connection->invalidate();
    // Reported as a time-out, since the daemon may still be handling the request.
    inFlightCalls.end(true);
    return std::nullopt;
}

std::optional<HelperWakeResult> PrivilegedHelperClient::cancelWakeAndWait(double timeout) {
    return decoded<HelperWakeResult>(callAndWait(timeout, [](auto& p, auto r) { p.cancelWake(std::move(r)); }));
}

std::optional<HelperSettingResult> PrivilegedHelperClient::setSystemTouchIDUnlockAndWait(SystemTouchIDUnlockRequest request,
                                                                                      double timeout) {
    const auto sentAt = static_cast<std::int64_t>(std::trunc(env_.now().unixSeconds()));
    // The method runs inside callAndWait before it returns, so capturing the locals by reference
    // is enough here.
    return decoded<HelperSettingResult>(
        callAndWait(timeout, [&](auto& p, auto r) { p.systemTouchIDUnlock(wireValue(request), sentAt, std::move(r)); }));
}

std::optional<std::int64_t> PrivilegedHelperClient::restoreSessionSettingsAndWait(double timeout) {
    return callAndWait(timeout, [](auto& p, auto r) { p.restoreSessionSettings(std::move(r)); });
}

std::optional<std::int64_t> PrivilegedHelperClient::setBatteryLowPowerModeAndWait(BatteryLowPowerRequest request, double timeout) {
    return callAndWait(timeout, [&](auto& p, auto r) { p.batteryLowPowerMode(wireValue(request), std::move(r)); });
}

void PrivilegedHelperClient::batteryLowPowerMode(std::int64_t request, double timeout,
                                                 std::function<void(std::optional<std::int64_t>)> reply) {
    // The request and the reply stay raw numbers, and the caller chooses the timeout and
    // interprets the result.
    typed(timeout, [request](auto& p, auto r) { p.batteryLowPowerMode(request, std::move(r)); }, std::move(reply));
}

bool PrivilegedHelperClient::isUser(const std::string& user) const {
    const auto list = users();
    return std::find(list.begin(), list.end(), user) != list.end();
}

void PrivilegedHelperClient::holdConnection(const std::string& owner, const std::string& reason) {
    connectionHold()->hold(owner, reason, false);
}

void PrivilegedHelperClient::releaseConnection(const std::string& owner) { connectionHold()->release(owner); }

void PrivilegedHelperClient::warmUp(const std::string& reason) {
    if (registrationStatus() != HelperRegistrationStatus::enabled || warming) return;
    // A warm-up would count as a call in flight and could spoil the quiet moment that the waiting
    // re-registration needs.
    if (reregistration_ && reregistration_->phase() == HelperReregistration::Phase::waiting) return;
    // Only a successful warm-up sets lastWarm, so a failed one does not hold back the next
    // attempt.
    if (lastWarm && env_.uptime() - *lastWarm < warmUpInterval) return;
    // Set before the call, because without a connection the reply runs inside it and clears the
    // flag; setting it afterwards would block every later warm-up.
    warming = true;
    const double start = env_.uptime();
    auto box = std::make_shared<ReplyBox>();
    std::weak_ptr<PrivilegedHelperClient> weak = weak_from_this();
    call(
        versionTimeout,
        [box](QuillmoorHelperProtocol& proxy, Completion completion) {
            proxy.protocolVersion([box, completion](std::int64_t v) {
                box->store(v);
                completion(true, std::nullopt);
            });
        },
        [weak, box, start, reason](bool replied, std::optional<std::string>) {
            auto self = weak.lock();
            if (!self) return;
            self->warming = false;
            const double now = self->env_.uptime();
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%.1f", now - start);
            if (auto version = box->finish(replied)) {
                self->lastWarm = now;
                self->env_.log("privileged helper: ready in " + std::string(elapsed) + " s (protocol " + std::to_string(*version) +
                               ", " + reason + ")");
            } else {
                self->env_.log("privileged helper: no reply after " + std::string(elapsed) + " s (" + reason + ")");
            }
        });
}

// Blocks the quit for at most quitTimeout. The owner's own handing back is tried first, and when
// it reports success the daemon is not asked.
void PrivilegedHelperClient::restoreSessionSettingsOnQuit(const std::function<bool()>& handedBackItself) {
    if (handedBackItself && handedBackItself()) return;
    // Without lease writes in this run no connection is opened, so the quit is not delayed.
    if (!leaseWritesThisRun) return;
    const auto raw = restoreSessionSettingsAndWait(quitTimeout);
    std::optional<HelperSessionRestoreResult> result;
    // Only values below 65536 are unpacked into the two outcomes: 65535 is decoded, while 65536 is
    // logged as no reply, just like a missing answer.
    if (raw && *raw < 65536) result = HelperSessionRestoreResult::fromRaw(*raw);
    const std::string text = result ? "low power " + std::string(caseName(result->lowPower)) + ", SMC " + std::string(caseName(result->smc))
                                    : "no reply";
    env_.log("privileged helper: session restore on quit -> " + text);
}
