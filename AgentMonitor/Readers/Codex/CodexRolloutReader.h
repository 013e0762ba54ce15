#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AgentMonitor/Limits/CodexRateLimits.h"
#include "AgentMonitor/Model/AgentLimit.h"
#include "AgentMonitor/Model/DisplayTools.h"
#include "AgentMonitor/Readers/Codex/CodexRolloutEvent.h"

namespace ReaderFiles {
class ReadOnlyFile;
}

// Follows one Codex rollout file. A plain file is read incrementally; a new
// reader jumps to the last turn boundary instead of parsing the history. A
// compressed file is decoded whole, and only when it changed. The fields are
// the session state the Codex tracker consults; only the reader changes them.
class CodexRolloutReader {
public:
    // A tool call of the current turn whose output has not been seen.
    struct PendingCall {
        std::string name;
        bool escalated = false;
        std::optional<double> at;
        std::optional<DisplayToolCall> display;
        bool runsCommand = false;
        bool operator==(const PendingCall&) const = default;
    };

    using Clock = std::function<double()>;

    // `clock` gives the current point in time (the clock facade's wall time when empty); it
    // dates display calls without a time and tells whether a compressed file
    // was written recently.
    explicit CodexRolloutReader(std::string path, Clock clock = {});

    // Reads what is new; returns the turn, context and tool events met, in
    // file order. Never throws; problems give an empty list.
    std::vector<CodexRolloutEvent> read();

    static bool isRolloutName(std::string_view fileName);
    // Whether Codex hands a patch to the user rather than applying it itself:
    // always under "untrusted", never under "never"; otherwise a sandbox that
    // cannot write ("read-only") sends every patch, one that writes anywhere
    // ("danger-full-access") none, and a workspace sandbox only a patch that
    // names a file outside its folders (relative names are taken from
    // `cwd`). With no sandbox known, every patch counts as sent.
    static bool patchReachesUser(const std::optional<std::string>& approvalPolicy,
                                 const std::optional<std::string>& sandboxPolicy,
                                 const std::vector<std::string>& writableRoots, const std::optional<std::string>& cwd,
                                 const std::vector<std::string>& patchPaths);
    static const std::set<std::string, std::less<>>& knownRecordKinds();

    bool isCompressed() const;
    // The screen use to show: the latest display call, with the newest pending
    // display call's kind and tool while one is pending.
    std::optional<DisplayToolActivity> displayActivity() const;
    // The expected shape keys that the counts show to be missing.
    std::vector<std::string> missingFields() const;
    // The usage limit on which the last turn ended, while it is still in force.
    std::optional<AgentLimit> limit(const std::string& threadId, double now) const;

    const std::string path;
    std::uint64_t offset = 0;
    std::optional<std::string> threadId;
    std::optional<std::string> originator;
    std::optional<std::string> source;
    std::optional<std::string> parentThreadId;
    std::optional<std::string> cwd;
    std::optional<CodexRolloutEvent> lastTurnEvent;
    std::optional<double> lastTurnEventAt;
    std::optional<std::string> approvalPolicy;
    std::optional<std::string> approvalsReviewer;
    // The latest turn context's sandbox (see CodexRolloutEvent::TurnContext).
    std::optional<std::string> sandboxPolicy;
    std::vector<std::string> writableRoots;
    std::optional<std::string> turnCwd;
    std::map<std::string, PendingCall> pendingCalls;
    std::optional<DisplayToolActivity> latestDisplay;
    std::optional<double> modifiedAt;
    std::optional<std::string> cliVersion;
    std::int64_t untypedLines = 0;
    std::set<std::string> unknownRecordKinds;
    std::int64_t outputWithoutBoundary = 0;
    std::optional<CodexRateLimits> latestRateLimits;
    std::optional<CodexRateLimits> turnReachedLimits;
    bool turnLimitError = false;
    std::int64_t unreadableLimitRecords = 0;
    std::map<std::string, std::int64_t> shapeCounts;
    // How often the reader started over (which empties `shapeCounts`; it only grows otherwise).
    std::uint64_t resets = 0;

private:
    using Identity = std::pair<std::uint64_t, std::uint64_t>;

    double now() const;
    void reset();
    void readHeader(ReaderFiles::ReadOnlyFile& file);
    std::optional<std::uint64_t> lastTurnBoundary(ReaderFiles::ReadOnlyFile& file, std::uint64_t size);
    void seedLimits(ReaderFiles::ReadOnlyFile& file, std::uint64_t boundary);
    std::uint64_t lastLineStart(ReaderFiles::ReadOnlyFile& file, std::uint64_t size);
    std::vector<CodexRolloutEvent> readAppended(ReaderFiles::ReadOnlyFile& file, std::uint64_t size);
    std::optional<CodexRolloutEvent> processLine(std::string_view line);
    std::vector<CodexRolloutEvent> readCompressed(std::uint64_t device, std::uint64_t inode, std::uint64_t size);

    void recordShape(std::string_view line);
    void apply(const CodexRolloutEvent& event);
    void clearTurnCalls();
    void noteDisplayCall(const DisplayToolCall& call, std::optional<double> at);
    void endDisplayCalls(const std::vector<std::string>& callIds, std::optional<double> at);

    Clock clock_;
    bool primed_ = false;
    std::optional<Identity> fileIdentity_;
    std::optional<std::pair<Identity, std::uint64_t>> failedCompressedRead_;
};
