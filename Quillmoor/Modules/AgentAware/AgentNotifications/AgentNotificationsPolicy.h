#pragma once

// The decisions behind agent notifications: fed every snapshot of agent
// threads, it says when an agent starts to need the user, when one has
// finished a real turn of work, and when a standing notification has lost
// its reason. Events close together share one notification. It touches no
// system: whether an agent's application is in front is asked of the caller.
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentThread.h"

struct AgentNotificationsPolicy {
    // One byte: 0 to 3 waiting with the reasons in order, 4 finished.
    class Kind {
    public:
        static constexpr Kind waiting(WaitReason reason) { return Kind(static_cast<std::uint8_t>(reason)); }
        static constexpr Kind finished() { return Kind(4); }
        static std::optional<Kind> fromRaw(std::uint8_t raw);
        constexpr std::uint8_t raw() const { return raw_; }
        constexpr bool isFinished() const { return raw_ == 4; }
        constexpr std::optional<WaitReason> waitReason() const {
            if (isFinished()) return std::nullopt;
            return static_cast<WaitReason>(raw_);
        }
        bool operator==(const Kind&) const = default;

    private:
        constexpr explicit Kind(std::uint8_t raw) : raw_(raw) {}
        std::uint8_t raw_;
    };

    struct Member {
        std::string threadId;
        Kind kind = Kind::finished();
        bool operator==(const Member&) const = default;
    };

    struct Alert {
        std::string id;  // also the notification request's identifier
        std::vector<Member> members;
        double postedAt = 0;  // the snapshot that created it; merges keep it
        bool operator==(const Alert&) const = default;
    };

    struct Action {
        enum class Case : std::uint8_t { post, update, remove };
        Case kind = Case::post;
        Alert alert;     // post and update
        std::string id;  // remove
        static Action post(Alert alert) { return {Case::post, std::move(alert), {}}; }
        static Action update(Alert alert) { return {Case::update, std::move(alert), {}}; }
        static Action remove(std::string id) { return {Case::remove, {}, std::move(id)}; }
        bool operator==(const Action&) const = default;
    };

    // Whether the thread's own application is the frontmost one.
    using FrontTest = std::function<bool(const AgentThread&)>;

    static constexpr double minimumTurnSeconds = 20.0;
    static constexpr double burstSeconds = 4.0;

    explicit AgentNotificationsPolicy(std::string idPrefix = {}) : idPrefix(std::move(idPrefix)) {}

    // `threads` is the whole update, subagents included; `now` its time. The
    // result holds the removals first, then at most one post or update. No
    // front test counts as nothing in front.
    std::vector<Action> step(const std::vector<AgentThread>& threads, double now, const FrontTest& inFront = {});
    // Back to the fresh state (the prefix kept); a removal per standing alert.
    std::vector<Action> reset();

    std::vector<Alert> alerts;  // oldest first
    std::map<std::string, AgentThread> known;
    std::map<std::string, double> turnStart;
    bool primed = false;
    std::int64_t serial = 0;
    std::string idPrefix;
};
