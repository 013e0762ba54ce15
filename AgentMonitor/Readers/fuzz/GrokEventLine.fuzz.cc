// libFuzzer target: one Grok event-log line, applied to a reader's state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AgentMonitor/Readers/Grok/GrokEventReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = GrokEvent::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed) {
        GrokEventReader reader("/nonexistent/events.jsonl");
        reader.apply(parsed->first, parsed->second);
        (void)reader.activity();
    }
    return 0;
}
