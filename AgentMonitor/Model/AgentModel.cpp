/*
 * Turns providers and activities into text and checks stored activity bytes before they become
 * values.
 */
#include "AgentMonitor/Model/AgentModel.h"

std::string_view displayName(AgentProvider provider) {
    switch (provider) {
    case AgentProvider::claude: return "Claude Code";
    case AgentProvider::codex: return "Codex";
    case AgentProvider::grok: return "Grok";
    case AgentProvider::opencode: return "OpenCode";
    }
    return "";
}

// The top two bits pick the case and the low six the reason. Byte 66 is 64 + 2, so stopped as
// failed; 68 has reason 4, which doesn't exist, and gives none, as do 129 and everything from 192
// up.
std::optional<AgentActivity> AgentActivity::fromByte(std::uint8_t byte) {
    const int low = byte & 0x3f;
    switch (byte >> 6) {
    case 0: if (low <= 3) return waiting(static_cast<WaitReason>(low)); break;
    case 1: if (low <= 3) return stopped(static_cast<StopReason>(low)); break;
    case 2: if (low == 0) return running(); break;
    default: break;
    }
    return std::nullopt;
}

std::string_view AgentActivity::label() const {
    switch (kind()) {
    case Case::waiting: return "waiting";
    case Case::stopped: return "stopped";
    case Case::running: return "running";
    }
    return "";
}

std::optional<std::string_view> AgentActivity::reason() const {
    if (auto w = waitReason()) return rawValue(*w);
    if (auto s = stopReason()) return rawValue(*s);
    return std::nullopt;
}
