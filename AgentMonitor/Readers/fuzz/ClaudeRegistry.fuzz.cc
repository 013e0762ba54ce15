// libFuzzer target: a Claude Code registry file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AgentMonitor/Readers/Claude/ClaudeRegistryRecord.h"

// Feeds arbitrary bytes to the registry parser and calls two accessors on any parsed record; the
// results are discarded, so only crashes matter.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto record = ClaudeRegistryRecord::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (record) {
        (void)record->claimedActivity();
        (void)record->chosenName();
    }
    return 0;
}
