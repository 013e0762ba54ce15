#include "Quillmoor/ModuleFramework/Helper/HelperLease.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"

#include <algorithm>
#include <cmath>

std::function<void(std::optional<std::int64_t>)> HelperLease::finishOnce(Reply reply) {
    auto delivered = std::make_shared<bool>(false);
    return [delivered, reply](std::optional<std::int64_t> value) {
        Dispatch::Queue::main().async([delivered, reply, value] {
            if (*delivered) return;
            *delivered = true;
            reply(value ? fromRaw<HelperSettingResult>(*value) : std::nullopt);
        });
    };
}

void HelperLease::smcWrite(SMCWriteRequest request, std::int64_t argument, std::optional<Time::Date> sentAt, double timeout, Reply reply) {
    if (!connection) {
        reply(std::nullopt);
        return;
    }
    if (noteWrite) noteWrite();
    auto deliver = finishOnce(std::move(reply));
    std::weak_ptr<HelperLease> weak = weak_from_this();
    HelperProxy proxy(connection, [weak, deliver](XPC::Error e) {
        Dispatch::Queue::main().async([weak, deliver, e] {
            if (auto self = weak.lock()) self->reportError(e, deliver);
            else deliver(std::nullopt);
        });
    });
    Dispatch::Queue::main().after(timeout, [deliver] { deliver(std::nullopt); });
    auto onReply = [deliver](std::int64_t value) { deliver(value); };
    if (sentAt) {
        proxy.smcWriteSent(wireValue(request), argument, static_cast<std::int64_t>(std::floor(sentAt->unixSeconds())), onReply);
    } else {
        proxy.smcWrite(wireValue(request), argument, onReply);
    }
}

void HelperLease::reportError(XPC::Error error, const std::function<void(std::optional<std::int64_t>)>& deliver) {
    const std::string text = error == XPC::Error::interrupted ? "The connection was interrupted." : "The connection was invalidated.";
    if (log_) log_("privileged helper: lease " + user + " error: " + text);
    deliver(std::nullopt);
}

void HelperLease::close() {
    onDropped = nullptr;
    if (!connection) return;
    auto c = std::move(connection);
    connection.reset();
    c->invalidate();
    if (noteClosed) noteClosed();
}

void HelperLease::dropped() {
    if (!connection) return;
    auto c = std::move(connection);
    connection.reset();
    c->invalidate();
    if (noteClosed) noteClosed();
    if (log_) log_("privileged helper: lease " + user + " dropped");
    if (auto handler = onDropped) handler();
}

std::shared_ptr<HelperLease> PrivilegedHelperClient::openLease(const std::string& user) {
    auto c = makeConnection();
    if (!c) return nullptr;
    openLeases += 1;
    std::weak_ptr<PrivilegedHelperClient> weak = weak_from_this();
    auto lease = std::make_shared<HelperLease>(
        user, c,
        [weak] {
            if (auto self = weak.lock()) self->leaseWritesThisRun = true;
        },
        [weak] {
            if (auto self = weak.lock()) self->openLeases = std::max(self->openLeases - 1, 0);
        },
        env_.log);
    std::weak_ptr<HelperLease> weakLease = lease;
    auto ended = [weakLease] {
        Dispatch::Queue::main().async([weakLease] {
            if (auto l = weakLease.lock()) l->dropped();
        });
    };
    c->setInterruptionHandler(ended);
    c->setInvalidationHandler(ended);
    c->resume();
    return lease;
}
