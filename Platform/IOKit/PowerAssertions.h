#pragma once

// Power assertions of the simulated Mac. An assertion belongs to the process
// that created it and is released when that process dies.

#include "Platform/IOKit/IOKitTypes.h"

#include <map>
#include <string>

namespace IOKit {

constexpr IOPMAssertionLevel kIOPMAssertionLevelOff = 0;
constexpr IOPMAssertionLevel kIOPMAssertionLevelOn = 255;

constexpr const char* kIOPMAssertionTypePreventUserIdleSystemSleep = "PreventUserIdleSystemSleep";
constexpr const char* kIOPMAssertionTypePreventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";
constexpr const char* kIOPMAssertionTypePreventSystemSleep = "PreventSystemSleep";
constexpr const char* kIOPMAssertionTypeNoIdleSleep = "NoIdleSleepAssertion";
constexpr const char* kIOPMAssertionTypeNoDisplaySleep = "NoDisplaySleepAssertion";

// Keys of an assertion's properties and of IOPMCopyAssertionsByProcess entries.
constexpr const char* kIOPMAssertionTypeKey = "AssertType";
constexpr const char* kIOPMAssertionTrueTypeKey = "AssertionTrueType";
constexpr const char* kIOPMAssertionNameKey = "AssertName";
constexpr const char* kIOPMAssertionLevelKey = "AssertLevel";
constexpr const char* kIOPMAssertionPIDKey = "AssertPID";
constexpr const char* kIOPMAssertionProcessNameKey = "Process Name";
constexpr const char* kIOPMAssertionAppliesToLimitedPowerKey = "AppliesToLimitedPower";
constexpr const char* kIOPMAssertionAppliesOnLidCloseKey = "AppliesOnLidClose";
constexpr const char* kIOPMAssertionProcessingHotPlugKey = "ProcessingHotPlug";
constexpr const char* kIOPMAssertionSensorsActiveKey = "SensorsActive";

[[nodiscard]] IOReturn IOPMAssertionCreateWithName(const std::string& type, IOPMAssertionLevel level, const std::string& name, IOPMAssertionID* assertionID);
// `properties` needs "AssertType" and "AssertName"; "AssertLevel" defaults to 255.
[[nodiscard]] IOReturn IOPMAssertionCreateWithProperties(const CFDictionary& properties, IOPMAssertionID* assertionID);
[[nodiscard]] IOReturn IOPMAssertionRelease(IOPMAssertionID assertionID);

// Every process's assertions: pid -> array of assertion dictionaries
// (the creator's properties plus "AssertPID" and "Process Name").
[[nodiscard]] IOReturn IOPMCopyAssertionsByProcess(std::map<int32_t, CFValue>* assertionsByPID);

}  // namespace IOKit
