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

inline const Preferences::Key<bool> cleaningLockEnabledKey{"cleaningLockEnabled", false};
inline const Preferences::Key<std::int64_t> cleaningLockSecondsKey{"cleaningLockSeconds", 60};
inline const Preferences::Key<std::int64_t> cleaningLockEscHoldSecondsKey{"cleaningLockEscHoldSeconds", 3};

const PixelGlyph& cleaningLockIcon();
// The stored integer limited to 10...180; 60 when unset.
double cleaningLockSeconds(const Preferences::Defaults& defaults);
// The stored integer limited to 2...10; 3 when unset.
double cleaningLockEscHoldSeconds(const Preferences::Defaults& defaults);
std::shared_ptr<InlineSentence> cleaningLockSentence(Preferences::Defaults& defaults);
// One 108 × 72 frame; no time gives the still frame.
std::vector<std::uint32_t> cleaningLockPage(std::optional<double> time);

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const cleaningLockSummary;
ModuleDescriptor cleaningLockModule();
