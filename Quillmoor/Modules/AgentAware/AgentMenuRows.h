#pragma once
// The models of the status menu's rows the agent-aware modules fill (their
// places are ModuleMenuRowKind's): what a row shows and what its clicks do.
// The runtimes build them; the status menu only draws them and calls their
// closures.

#include <functional>
#include <string>
#include <vector>

#include "Quillmoor/Modules/AgentAware/AgentStatusPresentation.h"

// ModuleMenuRowKind::agentStatus: one fill of the agent row.
struct AgentStatusMenuModel {
    AgentStatusPresentation presentation;
    double now = 0;  // seconds since 2001
    // Brings the application that shows the thread forward.
    std::function<void(const std::string& threadId)> reveal;
};

// ModuleMenuRowKind::finishWork.
struct FinishWorkMenuModel {
    std::string statusLine;
    bool handedOff = false;
    // The row's click: hands the work off.
    std::function<void()> handOff;
};

// ModuleMenuRowKind::keepAwake: the submenu.
struct KeepAwakeMenuModel {
    enum class Session { none, timed, indefinitely, whileAgentsWork };
    Session session = Session::none;
    long long sessionMinutes = 0;      // timed sessions
    double secondsRemaining = 0;       // timed sessions
    bool canStart = true;              // nothing blocks a start
    std::vector<long long> choices = {60, 120, 240};  // timed lengths in minutes
    bool anyAgentWorking = false;
    // A choice's token: "60m", "indefinitely", "whileAgentsWork".
    std::function<void(const std::string& token)> start;
    std::function<void()> stop;
    // Each build of the submenu for an opening menu: the "While Agents Work"
    // choice follows the agents while the menu is open.
    std::function<void()> subscribeAgents;
};
