#pragma once

// The display-services brightness library, loaded by path at run time, as
// the simulated Mac provides it. Status 0 is success; reading or setting a
// display that is not an online built-in panel (a closed lid takes it
// offline) answers a failure status.

#include <cstdint>
#include <memory>
#include <string>

namespace DisplayServices {

constexpr const char* libraryPath = "/System/Library/PrivateFrameworks/DisplayServices.framework/DisplayServices";

using GetBrightnessFn = int32_t (*)(uint32_t display, float* brightness);
using SetBrightnessFn = int32_t (*)(uint32_t display, float brightness);

struct Library;
using Handle = Library*;

// dlopen/dlsym/dlclose of the library. Opening fails for any other path and
// when the failure "displayServices.load" is injected; a symbol is missing
// when "displayServices.symbols" is injected.
Handle open(const std::string& path);
void* symbol(Handle handle, const std::string& name);
void close(Handle handle);

// Makes the brightness section known to the simulated Mac (status lines).
void registerWithSimulatedMac();

// The brightness the simulated panel shows now (for tests and the sim tool).
float currentBrightness(uint32_t display);
void setCurrentBrightness(uint32_t display, float brightness);

}  // namespace DisplayServices
