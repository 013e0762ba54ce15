#pragma once

// One module's own privileged connection to the helper daemon for SMC
// writes. The daemon ties the SMC claims to this connection and hands them
// back when it ends; an ended lease never reconnects.

#include "Platform/Time/Clock.h"
#include "Platform/XPC/XPC.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class HelperLease : public std::enable_shared_from_this<HelperLease> {
public:
    using Reply = std::function<void(std::optional<HelperSettingResult>)>;

    HelperLease(std::string user, std::shared_ptr<XPC::Connection> connection, std::function<void()> noteWrite,
                std::function<void()> noteClosed, std::function<void(const std::string&)> log)
        : user(std::move(user)), connection(std::move(connection)), noteWrite(std::move(noteWrite)),
          noteClosed(std::move(noteClosed)), log_(std::move(log)) {}

    const std::string user;
    std::shared_ptr<XPC::Connection> connection;
    std::function<void()> noteWrite;
    std::function<void()> noteClosed;
    std::function<void()> onDropped;

    // One write; `reply` runs once on the main queue (at once on the calling
    // thread when the lease has ended).
    void smcWrite(SMCWriteRequest request, std::int64_t argument, std::optional<Time::Date> sentAt, double timeout, Reply reply);
    // The owner's planned end.
    void close();
    // The connection was interrupted or invalidated without the owner's doing.
    void dropped();
    void reportError(XPC::Error error, const std::function<void(std::optional<std::int64_t>)>& deliver);

    // Delivery of one write's outcome: only the first one passes, on the main queue.
    static std::function<void(std::optional<std::int64_t>)> finishOnce(Reply reply);

private:
    std::function<void(const std::string&)> log_;
};
