#pragma once

#include <string>

// The Boolean side of a user-defaults store, as the coach needs it.
class InlineCoachDefaults {
 public:
  virtual ~InlineCoachDefaults() = default;
  // A missing key reads as false.
  virtual bool boolForKey(const std::string& key) const = 0;
  virtual void setBool(bool value, const std::string& key) = 0;
};

// Whether the one-time tip about editable sentence values has been shown.
struct InlineCoach {
  InlineCoach() = delete;

  static constexpr const char* seenKey = "inlineValuesCoachSeen";

  static bool shouldShow(const InlineCoachDefaults& store) { return !store.boolForKey(seenKey); }
  static void markSeen(InlineCoachDefaults& store) { store.setBool(true, seenKey); }
};
