// libFuzzer target: the text of a Codex config.toml through the MCP server parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AgentMonitor/Readers/Codex/CodexTracker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)CodexTracker::parseMCPServerNames(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
