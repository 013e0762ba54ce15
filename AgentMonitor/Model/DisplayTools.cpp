/*
 * Decides whether a tool call needs the screen, and of which kind, from its "mcp__server__tool"
 * name. The one-argument kind splits and normalises the name, then asks the server table;
 * codexCall uses it on the call's own name or on names found in a script's text.
 */
#include "AgentMonitor/Model/DisplayTools.h"

#include "AgentMonitor/Support/Text.h"

bool DisplayToolActivity::isActive(double now, double within) const {
    if (inFlight) return true;
    const double reference = lastEndedAt.value_or(lastCallAt);
    return now - reference < within;
}

namespace DisplayTools {

std::optional<DisplayToolKind> kind(std::string_view toolName) {
    constexpr std::string_view prefix = "mcp__";
    if (!toolName.starts_with(prefix)) return std::nullopt;
    std::string_view rest = toolName.substr(prefix.size());
    // The first "__" after the prefix ends the server name; later ones belong to the tool.
    const auto sep = rest.find("__");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string server = Text::asciiLowercased(rest.substr(0, sep));
    // Makes spellings agree with the table: "mcp__Claude-in-Chrome__open" gives the server
    // claude_in_chrome, hence browser. The tool part keeps its case.
    for (char& c : server)
        if (c == '-') c = '_';
    return kind(server, rest.substr(sep + 2));
}

std::optional<DisplayToolKind> kind(std::string_view server, std::string_view tool) {
    if (server == "computer_use" || server == "arc_cua") return DisplayToolKind::screen;
    if (server == "claude_in_chrome" || server == "chrome" || server == "claude_browser") return DisplayToolKind::browser;
    if (server == "node_repl" || server == "cua_repl") return DisplayToolKind::script;
    // The one server whose tools are told apart; its other tools don't count as display tools.
    if (server == "t3_code") {
        if (tool.starts_with("preview_") || tool.starts_with("device_") || tool.starts_with("html_"))
            return DisplayToolKind::preview;
        return std::nullopt;
    }
    // Matched anywhere in the server name, so "my_playwright" counts as automation too.
    for (std::string_view needle : {"playwright", "puppeteer", "chrome_devtools"})
        if (server.find(needle) != std::string_view::npos) return DisplayToolKind::automation;
    return std::nullopt;
}

std::string qualifiedName(std::string_view tool, std::optional<std::string_view> ns) {
    if (!ns || !ns->starts_with("mcp__")) return std::string(tool);
    // Trailing underscores go first so that exactly two join the parts: "mcp__chrome__" and
    // "click" give "mcp__chrome__click".
    std::string_view trimmed = *ns;
    while (!trimmed.empty() && trimmed.back() == '_') trimmed.remove_suffix(1);
    std::string out(trimmed);
    out += "__";
    out += tool;
    return out;
}

std::optional<DisplayToolCall> codexCall(std::string_view name, std::optional<std::string_view> type,
                                         std::optional<std::string_view> input) {
    // A name with the prefix but no known kind falls through and ends as none, since it isn't
    // "exec".
    if (name.starts_with("mcp__"))
        if (auto k = kind(name)) return DisplayToolCall{*k, std::string(name)};
    if (!type || *type != "custom_tool_call") return std::nullopt;
    if (name != "exec" || !input) return std::nullopt;
    static constexpr std::string_view needle = "tools.mcp__";
    const std::string_view text = *input;
    std::size_t from = 0;
    while (true) {
        const auto at = text.find(needle, from);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t end = at + needle.size();
        while (end < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            const bool ident = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '_' || c == '$';
            if (!ident) break;
            ++end;
        }
        // The offset 6 skips "tools.", leaving the name from "mcp__" up to the first character
        // that can't be part of an identifier.
        const std::string candidate = Text::repairUtf8(text.substr(at + 6, end - (at + 6)));
        if (auto k = kind(candidate)) return DisplayToolCall{*k, candidate};
        // An unrecognised tool doesn't end the search; the first recognised one in the script
        // decides the kind.
        from = end;
    }
}

}  // namespace DisplayTools
