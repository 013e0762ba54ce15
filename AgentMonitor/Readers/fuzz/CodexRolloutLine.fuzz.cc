// libFuzzer target: one Codex rollout line through the event parser and the
// byte helpers the reader uses on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AgentMonitor/Readers/Codex/CodexRolloutEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)CodexRolloutEvent::parse(line);
    (void)rawTypeValues(line);
    (void)scanTimestamp(line);
    return 0;
}
