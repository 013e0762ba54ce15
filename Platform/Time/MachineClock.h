#pragma once

namespace Time {

// The machine's continuous clock (it runs through sleep), in seconds since
// its boot; the host's when the machine's state cannot be read.
double machineContinuousSeconds();

}  // namespace Time
