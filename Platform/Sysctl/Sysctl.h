#pragma once

// Kernel values read by name, as sysctlbyname does: the value is copied
// into the caller's buffer of `*length` bytes. The simulated Mac knows
// "kern.waketime", a time value of 16 bytes (seconds as a signed 64-bit
// integer, then microseconds as a 32-bit integer, padded): the wall time of
// the last wake from sleep, zero before the first one.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Sysctl {

struct TimeValue {
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
};
static_assert(sizeof(TimeValue) == 16);

// 0 on success; otherwise -1 with errno set (ENOENT for an unknown name or
// an injected failure, ENOMEM for a buffer that is too small).
[[nodiscard]] int sysctlbyname(const std::string& name, void* value, std::size_t* length);

}  // namespace Sysctl
