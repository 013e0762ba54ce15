// libFuzzer target: arbitrary bytes as a compressed rollout, decoded through
// the zstd line stream (written to a private temporary file per input).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "AgentMonitor/Readers/Zstd/ZstdLineStreamer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/quill-zstd-fuzz-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    const ssize_t written = ::write(fd, data, size);
    ::close(fd);
    if (written == static_cast<ssize_t>(size)) {
        std::size_t total = 0;
        (void)ZstdLineStreamer::forEachLine(path, [&](std::string_view line) { total += line.size(); });
    }
    ::unlink(path);
    return 0;
}
