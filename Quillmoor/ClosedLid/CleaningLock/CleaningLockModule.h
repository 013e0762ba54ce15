#pragma once

// The Cleaning Lock's face in the catalog: its icon, the readers of its two
// settings, its settings sentence and its one walkthrough page.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"
#include "QuillmoorTokens/PixelGlyph.h"

class InlineSentence;

inline constexpr const char* cleaningLockEnabledKey = "cleaningLockEnabled";
inline constexpr const char* cleaningLockSecondsKey = "cleaningLockSeconds";
inline constexpr const char* cleaningLockEscHoldSecondsKey = "cleaningLockEscHoldSeconds";

const PixelGlyph& cleaningLockIcon();
// 60 when absent, else the stored integer limited to 10...180.
double cleaningLockSeconds(const Preferences::Defaults& defaults);
// 3 when absent, else the stored integer limited to 2...10.
double cleaningLockEscHoldSeconds(const Preferences::Defaults& defaults);
std::shared_ptr<InlineSentence> cleaningLockSentence(Preferences::Defaults& defaults);
// One 108 × 72 frame; no time gives the still frame.
std::vector<std::uint32_t> cleaningLockPage(std::optional<double> time);

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const cleaningLockSummary;
ModuleDescriptor cleaningLockModule();
