#pragma once

#include <cstdint>

// The published SplitMix64 generator: small, seeded, repeatable.
struct SplitMix64 {
  std::uint64_t state = 0;

  constexpr explicit SplitMix64(std::uint64_t seed) : state(seed) {}

  constexpr std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // The top 53 bits over 2^53: [0, 1).
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};
