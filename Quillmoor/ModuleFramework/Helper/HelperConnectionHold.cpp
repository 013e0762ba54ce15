#include "Quillmoor/ModuleFramework/Helper/HelperConnectionHold.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double reopenDelays[] = {30, 60, 120, 300, 600};

std::string oneDecimal(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- the link

std::shared_ptr<HelperHoldConnection> HelperHoldConnection::make(std::shared_ptr<XPC::Connection> c) {
    auto link = std::make_shared<HelperHoldConnection>();
    link->connection = c;
    std::weak_ptr<HelperHoldConnection> weak = link;
    auto ended = [weak] {
        Dispatch::Queue::main().async([weak] {
            auto self = weak.lock();
            if (!self || !self->connection) return;
            auto gone = std::move(self->connection);
            self->connection.reset();
            gone->invalidate();
            if (auto handler = self->onDropped) handler();
        });
    };
    c->setInterruptionHandler(ended);
    c->setInvalidationHandler(ended);
    c->resume();
    return link;
}

void HelperHoldConnection::protocolVersion(double timeout, std::function<void(std::optional<std::int64_t>)> reply) {
    if (!connection) {
        reply(std::nullopt);
        return;
    }
    auto delivered = std::make_shared<bool>(false);
    auto deliver = [delivered, reply](std::optional<std::int64_t> v) {
        Dispatch::Queue::main().async([delivered, reply, v] {
            if (*delivered) return;
            *delivered = true;
            reply(v);
        });
    };
    HelperProxy proxy(connection, [deliver](XPC::Error) { deliver(std::nullopt); });
    Dispatch::Queue::main().after(timeout, [deliver] { deliver(std::nullopt); });
    proxy.protocolVersion([deliver](std::int64_t v) { deliver(v); });
}

void HelperHoldConnection::close() {
    onDropped = nullptr;
    if (!connection) return;
    auto c = std::move(connection);
    connection.reset();
    c->invalidate();
}

// ---------------------------------------------------------------- the hold

std::string HelperConnectionHold::reasonsText() const {
    std::vector<std::string> reasons;
    for (const auto& [owner, reason] : owners_) reasons.push_back(reason);
    std::sort(reasons.begin(), reasons.end());
    std::string text;
    for (const auto& r : reasons) text += (text.empty() ? "" : ", ") + r;
    return text;
}

void HelperConnectionHold::hold(const std::string& owner, const std::string& reason, bool yielding) {
    if (!owners_.count(owner) && gaveUp_) {
        gaveUp_ = false;
        drops_ = 0;
    }
    owners_[owner] = reason;
    if (yielding) yielding_.insert(owner);
    else yielding_.erase(owner);
    ensureOpen();
}

void HelperConnectionHold::ensureOpen() {
    if (owners_.empty() || link_ || isReopenPending_ || gaveUp_ || !env_.isReady()) return;
    link_ = env_.open();
    if (!link_) return;
    const std::uint64_t g = ++generation_;
    const Time::Date opened = env_.now();
    openedAt_ = opened;
    const std::string reasons = reasonsText();
    env_.log("privileged helper: connection held (" + reasons + ")");
    std::weak_ptr<HelperConnectionHold> weak = weak_from_this();
    link_->onDropped = [weak, g] {
        if (auto self = weak.lock(); self && self->generation_ == g) self->connectionDropped();
    };
    link_->protocolVersion(protocolCheckTimeout, [weak, g, opened, reasons](std::optional<std::int64_t> version) {
        if (auto self = weak.lock()) self->protocolChecked(version, g, opened, reasons);
    });
}

void HelperConnectionHold::protocolChecked(std::optional<std::int64_t> version, std::uint64_t g, Time::Date openedAt,
                                           const std::string& reasons) {
    if (generation_ != g) return;
    const std::string elapsed = oneDecimal(env_.now() - openedAt);
    if (!version) {
        env_.log("privileged helper: no reply after " + elapsed + " s (" + reasons + ")");
        return;
    }
    env_.log("privileged helper: ready in " + elapsed + " s (protocol " + std::to_string(*version) + ", " + reasons + ")");
    if (*version != expectedProtocol) endOlderHelper(*version);
}

void HelperConnectionHold::endOlderHelper(std::int64_t version) {
    if (!link_) return;
    env_.log("privileged helper: held connection reached protocol " + std::to_string(version) + ", not " +
             std::to_string(expectedProtocol) + " (an older helper); ending it");
    link_->onDropped = nullptr;
    link_->close();
    connectionDropped();
}

void HelperConnectionHold::connectionDropped() {
    if (openedAt_ && env_.now() - *openedAt_ >= stableAfter) drops_ = 0;
    link_.reset();
    openedAt_.reset();
    const std::uint64_t g = ++generation_;
    if (owners_.empty()) return;
    if (drops_ > 4) {
        gaveUp_ = true;
        env_.log("privileged helper: held connection dropped " + std::to_string(drops_ + 1) + " times; not reopened until the next hold");
        return;
    }
    const double delay = reopenDelays[drops_];
    drops_ += 1;
    isReopenPending_ = true;
    env_.log("privileged helper: held connection dropped; reopening in " + std::to_string(static_cast<long long>(delay)) + " s");
    std::weak_ptr<HelperConnectionHold> weak = weak_from_this();
    env_.after(delay, [weak, g] {
        auto self = weak.lock();
        if (!self || self->generation_ != g) return;
        self->isReopenPending_ = false;
        self->ensureOpen();
    });
}

void HelperConnectionHold::release(const std::string& owner) {
    yielding_.erase(owner);
    const bool present = owners_.erase(owner) > 0;
    if (!present || !owners_.empty()) return;
    ++generation_;
    drops_ = 0;
    isReopenPending_ = false;
    gaveUp_ = false;
    if (link_) {
        auto link = std::move(link_);
        link_.reset();
        openedAt_.reset();
        link->close();
        env_.log("privileged helper: connection hold released");
    }
}

std::vector<std::string> HelperConnectionHold::nonYieldingOwners() const {
    std::vector<std::string> out;
    for (const auto& [owner, reason] : owners_)
        if (!yielding_.count(owner)) out.push_back(owner);
    return out;
}

void HelperConnectionHold::endForReregistration() {
    ++generation_;
    isReopenPending_ = false;
    if (!link_) return;
    auto link = std::move(link_);
    link_.reset();
    openedAt_.reset();
    link->close();
    env_.log("privileged helper: held connection ended for the re-registration");
}

void HelperConnectionHold::reopenAfterReregistration() {
    if (link_) return;
    gaveUp_ = false;
    drops_ = 0;
    isReopenPending_ = false;
    ensureOpen();
}

std::shared_ptr<HelperConnectionHold> PrivilegedHelperClient::connectionHold() {
    if (connectionHold_) return connectionHold_;
    std::weak_ptr<PrivilegedHelperClient> weak = weak_from_this();
    HelperConnectionHold::Environment env;
    env.isReady = [weak] {
        auto self = weak.lock();
        return self && self->registrationStatus() == HelperRegistrationStatus::enabled;
    };
    env.open = [weak]() -> std::shared_ptr<HelperHoldLink> {
        auto self = weak.lock();
        if (!self) return nullptr;
        auto c = self->makeConnection();
        if (!c) return nullptr;
        return HelperHoldConnection::make(c);
    };
    env.after = [](double seconds, std::function<void()> action) { Dispatch::Queue::main().after(seconds, std::move(action)); };
    env.now = [weak] {
        auto self = weak.lock();
        return self ? self->env_.now() : Time::now();
    };
    env.log = [weak](const std::string& line) {
        if (auto self = weak.lock()) self->env_.log(line);
    };
    connectionHold_ = std::make_shared<HelperConnectionHold>(std::move(env));
    return connectionHold_;
}
