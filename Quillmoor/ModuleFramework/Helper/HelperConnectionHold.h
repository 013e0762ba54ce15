#pragma once

// The one privileged connection the application keeps open while a module
// that needs the daemon up is armed: reopened with growing delays when it
// drops, given up after repeated drops until a new owner arrives.

#include "Platform/Time/Clock.h"
#include "Platform/XPC/XPC.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class HelperHoldLink {
public:
    virtual ~HelperHoldLink() = default;
    std::function<void()> onDropped;
    // The daemon's protocol version, once, on the main queue; absent after
    // an error or the time-out. The connection stays open.
    virtual void protocolVersion(double timeout, std::function<void(std::optional<std::int64_t>)> reply) = 0;
    virtual void close() = 0;
};

class HelperHoldConnection final : public HelperHoldLink, public std::enable_shared_from_this<HelperHoldConnection> {
public:
    // Installs the drop handler and resumes the connection.
    static std::shared_ptr<HelperHoldConnection> make(std::shared_ptr<XPC::Connection> connection);
    void protocolVersion(double timeout, std::function<void(std::optional<std::int64_t>)> reply) override;
    void close() override;
    std::shared_ptr<XPC::Connection> connection;
};

class HelperConnectionHold : public std::enable_shared_from_this<HelperConnectionHold> {
public:
    struct Environment {
        std::function<bool()> isReady;
        std::function<std::shared_ptr<HelperHoldLink>()> open;
        std::function<void(double seconds, std::function<void()> action)> after;
        std::function<Time::Date()> now;
        std::function<void(const std::string&)> log;
    };

    static constexpr double protocolCheckTimeout = 300.0;
    static constexpr double stableAfter = 600.0;
    static constexpr std::int64_t expectedProtocol = 6;

    explicit HelperConnectionHold(Environment env) : env_(std::move(env)) {}

    void hold(const std::string& owner, const std::string& reason, bool yielding);
    void release(const std::string& owner);
    std::vector<std::string> nonYieldingOwners() const;
    void endForReregistration();
    void reopenAfterReregistration();

    bool isOpen() const { return link_ != nullptr; }
    bool gaveUp() const { return gaveUp_; }
    int drops() const { return drops_; }

private:
    void ensureOpen();
    void protocolChecked(std::optional<std::int64_t> version, std::uint64_t generation, Time::Date openedAt, const std::string& reasons);
    void endOlderHelper(std::int64_t version);
    void connectionDropped();
    std::string reasonsText() const;

    Environment env_;
    std::map<std::string, std::string> owners_;
    std::set<std::string> yielding_;
    std::shared_ptr<HelperHoldLink> link_;
    std::optional<Time::Date> openedAt_;
    int drops_ = 0;
    bool isReopenPending_ = false;
    bool gaveUp_ = false;
    std::uint64_t generation_ = 0;
};
