#pragma once
#include <bit>
#include <cstdint>

// Distance in units in the last place between two finite doubles of any sign.
inline double ulp_distance(double a, double b) {
  auto ordered = [](double v) -> __int128 {
    const int64_t i = std::bit_cast<int64_t>(v);
    return i < 0 ? static_cast<__int128>(INT64_MIN) - i : static_cast<__int128>(i);
  };
  const __int128 d = ordered(a) - ordered(b);
  return static_cast<double>(d < 0 ? -d : d);
}

inline uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
