// The program names of the MCP servers configured for Codex, so that the
// servers running under a Codex process never count as a command at work.

#include "AgentMonitor/Readers/Codex/CodexTracker.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Readers/Common/ReaderText.h"
#include "AgentMonitor/Support/Text.h"

namespace {

// Lines at every newline character TOML or Unicode knows, empty ones dropped.
std::vector<std::string_view> configLines(std::string_view text) {
    // The pieces are views into the text passed in, so that text must outlive the returned list.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Adds the bytes from start to end unless there are none, then moves start past the break. For
    // "a\r\nb" the call is cut(1, 2): it adds "a" and leaves start at 3.
    auto cut = [&](std::size_t end, std::size_t skip) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + skip;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            cut(i, 1);
            i += 1;
        } else if (c == '\r') {
            // A carriage return followed by a line feed is a single break of two bytes.
            const std::size_t skip = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            cut(i, skip);
            i += skip;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, 2);
            i += 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, 3);
            i += 3;
        } else {
            ++i;
        }
    }
    // The last line may have no break after it; without this call a command on it would be lost.
    cut(text.size(), 0);
    return lines;
}

std::string_view trimChars(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// Takes "mcp_servers.docs", which has two parts, but not "mcp_servers.docs.env" with three, so
// keys of a server's sub-tables are not read as its command.
bool isServerTableHeader(std::string_view header) {
    if (!header.starts_with("mcp_servers.")) return false;
    int parts = 0;
    for (std::string_view part : splitBytes(header, '.')) {
        (void)part;
        ++parts;
    }
    return parts == 2;
}

} // namespace

// Programs that merely start others. A server run through "node" would add a name that many
// ordinary commands share, so parseMCPServerNames leaves these out.
const std::set<std::string, std::less<>>& CodexTracker::launcherNames() {
    static const std::set<std::string, std::less<>> names{
        "node", "npx", "npm", "bun", "bunx", "deno", "python", "python3", "uv",
        "uvx",  "pipx", "ruby", "java", "docker", "env", "sh", "bash", "zsh"};
    return names;
}

// Goes through the text line by line without a TOML parser. The latest table header decides
// whether a command key belongs to a server.
std::set<std::string> CodexTracker::parseMCPServerNames(std::string_view text) {
    std::set<std::string> names;
    bool inServer = false;
    for (std::string_view line : configLines(text)) {
        const std::string t = Text::trimmed(line);
        if (t.starts_with("[")) {
            // Other headers switch this off again, so a command key further down in another table
            // is ignored.
            inServer = isServerTableHeader(trimChars(t, "[]"));
            continue;
        }
        if (!inServer || !t.starts_with("command")) continue;
        const std::size_t equals = t.find('=');
        if (equals == std::string::npos) continue;
        // Must stay a named string, as program is a view into it.
        const std::string value(trimChars(Text::trimmed(std::string_view(t).substr(equals + 1)), "\"'"));
        std::string_view program = value;
        while (!program.empty() && program.back() == '/') program.remove_suffix(1);
        // Keeps the last path component: "/opt/tools/docs-server" gives "docs-server", and a name
        // without a slash is kept whole.
        const std::size_t slash = program.rfind('/');
        const std::string name(slash == std::string_view::npos ? program : program.substr(slash + 1));
        if (name.empty() || launcherNames().contains(name)) continue;
        names.insert(name);
    }
    return names;
}

// Runs through the distinct Codex homes and parses a config file again only when its modification
// time has changed.
std::set<std::string> CodexTracker::mcpServerNames() {
    std::map<std::string, MCPConfig> fresh;
    std::set<std::string> result;
    const std::set<std::string> distinctHomes(homes_.begin(), homes_.end());
    for (const auto& home : distinctHomes) {
        const std::string path = home + "/config.toml";
        auto status = ReaderFiles::statPath(path);
        if (!status) continue;
        const std::int64_t modified = status->modifiedSeconds * 1000000000 + status->modifiedNanoseconds;
        MCPConfig config;
        config.modified = modified;
        auto cached = mcpConfigs_.find(path);
        if (cached != mcpConfigs_.end() && cached->second.modified == modified) {
            config.names = cached->second.names;
        } else {
            auto text = ReaderFiles::readWholeFile(path, 4 * 1024 * 1024);
            // When the text can't be read or isn't valid UTF-8, the names stay empty. That empty
            // result is cached as well and holds until the modification time changes.
            if (text && ReaderText::isValidUtf8(*text)) config.names = parseMCPServerNames(*text);
        }
        result.insert(config.names.begin(), config.names.end());
        fresh[path] = std::move(config);
    }
    // Replacing the whole cache drops the entries of homes no longer listed and of config files
    // that are gone.
    mcpConfigs_ = std::move(fresh);
    return result;
}
