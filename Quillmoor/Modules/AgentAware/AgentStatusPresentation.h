#pragma once

// What the Agent Status row shows: its title from the counts of agents
// working and waiting on the user, and the sorted, filtered rows of its
// submenu with their texts. A pure value made from a list of threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentThread.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"

struct AgentStatusPresentation {
    // What an agent is doing, in one byte: waiting with its reason (0-3),
    // stopped with its reason (64-67), running 128, waiting on its own
    // subagents 129, running with only background work 130.
    class State {
    public:
        static constexpr State waiting(WaitReason r) { return State(static_cast<std::uint8_t>(r)); }
        static constexpr State stopped(StopReason r) { return State(static_cast<std::uint8_t>(64 + static_cast<int>(r))); }
        static constexpr State running() { return State(128); }
        static constexpr State subagents() { return State(129); }
        static constexpr State background() { return State(130); }

        constexpr std::uint8_t byte() const { return byte_; }
        constexpr bool isWaiting() const { return byte_ < 64; }
        constexpr bool isStopped() const { return byte_ >= 64 && byte_ < 128; }
        std::optional<WaitReason> waitReason() const;
        std::optional<StopReason> stopReason() const;
        constexpr bool operator==(const State&) const = default;

    private:
        constexpr explicit State(std::uint8_t byte) : byte_(byte) {}
        std::uint8_t byte_;
    };

    enum class Section { waitingOnYou, working, finished };

    struct Row {
        std::string threadId;
        std::string name;  // at most 48 characters
        AgentProvider provider = AgentProvider::claude;
        State state = State::running();
        double since = 0;  // seconds since 2001

        // The localized text of the row's state ("Needs approval", "Working", ...).
        std::string detailText() const;
        Section section() const;
        bool operator==(const Row&) const = default;
    };

    std::string title;
    std::vector<Row> rows;  // at most `maximumRows`, in display order

    static constexpr std::size_t maximumRows = 10;
    static constexpr std::size_t maximumNameLength = 48;
    // Stopped threads are listed for this long after they stopped.
    static constexpr double finishedWindow = 3600;

    // Subagents and threads of providers the choice leaves out neither show
    // nor count; stopped threads show for an hour and background ones show,
    // neither counting. Waiting first (longest waiting first), then working,
    // subagents and background (earliest first), then the most recently
    // stopped; the first ten rows.
    static AgentStatusPresentation make(const std::vector<AgentThread>& threads, double now,
                                        AgentStatusProviders providers = AgentStatusProviders::both);

    // The thread's project folder name: "~" for the home folder, the last
    // path component, the whole path for the root folder; without a working
    // directory, the provider's name.
    static std::string projectName(const AgentThread& thread);
    // "Waiting on You", "Working", "Finished", localized.
    static std::string sectionTitle(Section section);
    // "Claude", "Codex", "Grok", "OpenCode".
    static std::string providerName(AgentProvider provider);

    bool operator==(const AgentStatusPresentation&) const = default;
};
