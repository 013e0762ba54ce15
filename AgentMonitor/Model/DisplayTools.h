#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "AgentMonitor/Model/AgentModel.h"

// Tools that need the screen: desktop control, browsers, previews, browser
// automation, interactive scripting.
enum class DisplayToolKind : std::uint8_t { screen = 0, browser = 1, preview = 2, automation = 3, script = 4 };

template <> struct EnumRawTexts<DisplayToolKind> {
    static constexpr std::array<std::string_view, 5> texts{"screen", "browser", "preview", "automation", "script"};
};

struct DisplayToolCall {
    DisplayToolKind kind = DisplayToolKind::screen;
    std::string tool;  // full "mcp__server__tool" name
    bool operator==(const DisplayToolCall&) const = default;
};

// A thread's latest display tool call.
struct DisplayToolActivity {
    DisplayToolKind kind = DisplayToolKind::screen;
    std::string tool;
    bool inFlight = false;
    double lastCallAt = 0;
    std::optional<double> lastEndedAt;

    bool isActive(double now, double within) const;
    bool operator==(const DisplayToolActivity&) const = default;
};

namespace DisplayTools {

// The kind of a tool named "mcp__<server>__<tool>".
std::optional<DisplayToolKind> kind(std::string_view toolName);
// The kind from the server table, for a normalised server name.
std::optional<DisplayToolKind> kind(std::string_view server, std::string_view tool);
// The "mcp__" form of a Codex tool call recorded with a namespace.
std::string qualifiedName(std::string_view tool, std::optional<std::string_view> ns);
// One Codex tool call, classified directly or through the tools it calls from a script.
std::optional<DisplayToolCall> codexCall(std::string_view name, std::optional<std::string_view> type,
                                         std::optional<std::string_view> input);

}  // namespace DisplayTools
