// libFuzzer target: one Claude Code transcript line through every recogniser
// the transcript tail applies to it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AgentMonitor/Readers/Claude/ClaudeToolTail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)ClaudeToolTail::toolEvents(line);
    (void)ClaudeToolTail::isUserInterrupt(line);
    (void)ClaudeToolTail::mainTurnState(line);
    (void)ClaudeToolTail::aiTitleValue(line);
    (void)ClaudeToolTail::stringValue("\"agentId\":\"", line);
    (void)ClaudeLimitRecord::parse(line);
    return 0;
}
