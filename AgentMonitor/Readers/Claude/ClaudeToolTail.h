#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AgentMonitor/Limits/ClaudeLimitRecord.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "AgentMonitor/Model/DisplayTools.h"

struct ClaudeRegistryRecord;

// Follows the transcript of one live Claude Code session incrementally (the
// main transcript, its subagents' and its workflow agents'), keeping the
// facts the tracker merges into the session's thread.
class ClaudeToolTail {
public:
    struct FileState {
        std::uint64_t offset = 0;
        std::pair<std::uint64_t, std::uint64_t> identity;  // (device, inode)
    };
    struct PendingTool {
        std::string name;
        DisplayToolKind kind = DisplayToolKind::screen;
        double at = 0;
    };
    struct MetaEntry {
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool finished = false;
    };
    struct JournalEntry {
        std::uint64_t offset = 0;
        std::set<std::string> started;
        std::set<std::string> ended;
    };
    // One started tool call of a transcript line.
    struct ToolUse {
        std::string id;
        std::string name;
        std::optional<double> at;
        bool operator==(const ToolUse&) const = default;
    };

    explicit ClaudeToolTail(std::string sessionId);

    bool hasTranscript() const { return projectDir.has_value(); }
    // One update pass; `since` bounds which subagents may count as open.
    void refresh(const std::vector<std::string>& configDirs, double now, double since);
    void endPendingTools(double now);
    std::optional<DisplayToolActivity> displayActivity() const;
    void clearLimit();
    void applyLimit(AgentThread& thread, const ClaudeRegistryRecord& record, double now);

    // The file's modification time; none when stat fails.
    static std::optional<double> fileModificationDate(const std::string& path);

    // --- Transcript line recognisers ----------------------------------------
    static std::pair<std::vector<ToolUse>, std::vector<std::string>> toolEvents(std::string_view line);
    static bool isUserInterrupt(std::string_view line);
    static std::optional<bool> mainTurnState(std::string_view line);
    // A system record that ends the main turn: true, else absent.
    static std::optional<bool> systemTurnEnd(std::string_view line);
    static std::optional<std::string> aiTitleValue(std::string_view line);
    // The agent whose task a main-transcript line reports done: a tool result
    // whose "toolUseResult" names the agent and the status "completed".
    static std::optional<std::string> returnedAgentId(std::string_view line);
    // A subagent transcript line's say on whether the agent's run is over:
    // true for an answer (an assistant message with text and no tool call),
    // false for a tool call or a user record, absent for anything else.
    static std::optional<bool> agentTurnState(std::string_view line);
    static std::optional<std::string> stringValue(std::string_view pattern, std::string_view line);

    const std::string sessionId;
    std::optional<std::string> projectDir;
    std::optional<double> lastLookup;
    std::map<std::string, FileState> files;
    std::map<std::string, PendingTool> pending;
    std::optional<DisplayToolActivity> latest;
    std::optional<double> lastWrite;
    std::optional<std::string> configDir;
    std::optional<ClaudeLimitRecord> limit;
    std::optional<double> limitSeenAt;
    bool unreadableLimit = false;
    std::optional<bool> mainTurnEnded;
    bool mainTurnInterrupted = false;
    std::optional<double> updatedAt;
    std::int64_t openSubagents = 0;
    std::optional<std::string> aiTitle;
    std::map<std::string, MetaEntry> metaCache;
    std::map<std::string, JournalEntry> journals;
    // Subagents whose task result the main transcript holds, by agent id.
    std::set<std::string> returnedAgents;
    // Per subagent transcript: its last record was the agent's answer.
    std::map<std::string, bool> agentAnswered;
    // Folders listed, with their modification time when listed: a folder
    // gains or loses entries only with a new time, so one status call tells
    // whether to list it again.
    struct Listing {
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        double listedAt = 0;      // the scan time of the last listing
        int settledScans = 0;     // listings since the time last changed
        std::optional<std::vector<std::string>> names;  // sorted; none when it cannot be listed
    };
    std::map<std::string, Listing> listings;

private:
    // The transcript and subagent folder paths, for the project folder `pathsFor_`.
    std::optional<std::string> pathsFor_;
    std::string mainPath_, subagentsPath_;

    const std::optional<std::vector<std::string>>& listSorted(const std::string& dir, double now);
    bool locateProjectDirectory(const std::vector<std::string>& configDirs, double now);
    void readFile(const std::string& path, double now, bool isMain);
    void applyToolEvents(const std::vector<ToolUse>& uses, const std::vector<std::string>& resultIds, double now);
    void recordLimit(const ClaudeLimitRecord::Result& result, double now);
    std::int64_t countOpenSubagents(const std::vector<std::string>& metaPaths, double since, double now);
    std::int64_t countOpenWorkflowAgents(const std::vector<std::string>& journalPaths, double since);
};
