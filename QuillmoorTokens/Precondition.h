#pragma once

namespace Quill {

// Stops the program: a value type was built against its contract, which only
// code (never user input) can do.
[[noreturn]] void preconditionFailure(const char* message);

inline void precondition(bool condition, const char* message) {
  if (!condition) preconditionFailure(message);
}

}  // namespace Quill
