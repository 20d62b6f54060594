// Constants of the double format and of the numeric functions, defined once
// for the whole module.
#pragma once
#include <numbers>

inline constexpr double DBL_MAX_VALUE = 1.7976931348623157e308;      // the largest double
inline constexpr double DBL_MIN_NORMAL = 2.2250738585072014e-308;    // the smallest normal double
inline constexpr double DBL_EPS = 2.220446049250314e-16;             // 2^-52, the spacing of doubles at 1
inline constexpr double LN_DBL_MAX = 709.782712893384;               // ln DBL_MAX_VALUE: the largest finite exponent
inline constexpr double LN_DBL_MIN_NORMAL = -708.3964185322641;      // ln DBL_MIN_NORMAL
inline constexpr double PI = std::numbers::pi;
inline constexpr double LN_2 = 0.6931471805599453;
inline constexpr double LN_PI = 1.1447298858494002;
inline constexpr double LN_2PI = 1.8378770664093456;
inline constexpr double LN_SQRT_2PI = 0.9189385332046728;            // ln sqrt(2 pi) = ln Gamma(1/2) + ln 2 / 2
