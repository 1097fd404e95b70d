// Constants the unit tests share, defined once: the test files of a folder
// are compiled as one unit, where two files' own copies would clash.
#pragma once

namespace qvtest {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kMu0 = 4e-7 * kPi;
inline constexpr double kDeg = kPi / 180.0;

}  // namespace qvtest
