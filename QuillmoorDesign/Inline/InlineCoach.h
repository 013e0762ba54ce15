#pragma once

#include "Platform/Preferences/Preferences.h"

// Whether the one-time tip about editable sentence values has been shown, kept
// in the defaults store the sentence view is given.
struct InlineCoach {
  InlineCoach() = delete;

  static constexpr const char* seenKey = "inlineValuesCoachSeen";

  // A missing key (or one that reads as false) makes the tip due.
  static bool shouldShow(const Preferences::Defaults& store) { return !store.boolForKey(seenKey); }
  static void markSeen(Preferences::Defaults& store) { store.set(seenKey, true); }
};
